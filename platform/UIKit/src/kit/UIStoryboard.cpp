/*
 * Keeps tables of storyboard definitions and nib builders by name, and turns them into live
 * controllers and views. Looking up a storyboard runs its definition, which fills in the scenes
 * and segues. performSegue finds a segue, makes its destination or, for an unwind, looks for an
 * existing one, lets the source prepare, and leaves the transition to UIStoryboardSegue::perform.
 * Names must be registered before they are looked up. A nib's builder makes its objects, which are
 * then told that they are awake.
 */
#include <UIKit/UIStoryboard.h>
#include <UIKit/UINavigationController.h>

#include "KitEngine.h"

#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>

namespace {
std::map<std::string, std::function<void(UIStoryboard&)>>& storyboards() {
    // A static inside the function is built on first use, so registrations made by static
    // initialisers in other files work in whatever order those run.
    static std::map<std::string, std::function<void(UIStoryboard&)>> r;
    return r;
}
std::map<std::string, UINib::Builder>& nibs() {
    static std::map<std::string, UINib::Builder> r;
    return r;
}

// Goes down the whole subview tree, a parent before its children.
void awake(UIView* v) {
    v->awakeFromNib();
    for (auto& s : v->subviews()) awake(s.get());
}
}  // namespace

// ---- segues ----

std::shared_ptr<UIStoryboardSegue> UIStoryboardSegue::segueWithIdentifier(const std::string& identifier,
                                                                          std::shared_ptr<UIViewController> source,
                                                                          std::shared_ptr<UIViewController> destination,
                                                                          std::function<void()> performHandler) {
    auto s = std::make_shared<UIStoryboardSegue>(identifier, std::move(source), std::move(destination));
    s->kind = UIStoryboardSegueKindCustom;
    s->performHandler = std::move(performHandler);
    return s;
}

void UIStoryboardSegue::perform() {
    // A handler replaces the built-in transition, whatever the kind.
    if (performHandler) {
        performHandler();
        return;
    }
    // These copies hold both controllers while the transition changes the stacks that may own
    // them.
    auto src = source_;
    auto dst = destination_;
    switch (kind) {
    case UIStoryboardSegueKindShow:
        // A source that is itself a navigation controller pushes onto its own stack, otherwise the
        // one around it is used. Without either, the destination is presented.
        if (auto* nav = dynamic_cast<UINavigationController*>(src.get()))
            nav->pushViewController(dst, animated);
        else if (auto* nav2 = src->navigationController())
            nav2->pushViewController(dst, animated);
        else
            src->presentViewController(dst, animated);
        break;
    case UIStoryboardSegueKindShowDetail:
        if (auto* nav = src->navigationController()) {
            // Replaces the top of the stack instead of growing it: A, B becomes A, D for a
            // destination D.
            auto vcs = nav->viewControllers();
            if (!vcs.empty()) vcs.back() = dst;
            nav->setViewControllers(vcs, animated);
        } else {
            src->presentViewController(dst, animated);
        }
        break;
    case UIStoryboardSegueKindPresent: src->presentViewController(dst, animated); break;
    case UIStoryboardSegueKindCustom: break;
    case UIStoryboardSegueKindUnwind: {
        // Close what lies between the source and the destination.
        UIViewController* target = dst.get();
        // Popping works for a direct child of the navigation controller. What the target presents
        // is then dismissed, or else what its parent presents.
        if (auto* nav = target->navigationController(); nav && target->parentViewController() == nav)
            nav->popToViewController(target, animated);
        if (target->presentedViewController())
            target->dismissViewControllerAnimated(animated);
        else if (auto* p = target->parentViewController(); p && p->presentedViewController())
            p->dismissViewControllerAnimated(animated);
        break;
    }
    }
}

// ---- storyboards ----

void UIStoryboard::registerStoryboard(const std::string& name, std::function<void(UIStoryboard&)> define) {
    // Registering a name again replaces the earlier definition.
    storyboards()[name] = std::move(define);
}

void UIStoryboard::unregisterStoryboard(const std::string& name) { storyboards().erase(name); }

// Each call makes a new storyboard and runs the definition on it, so scenes and segues are not
// shared between two results for one name. The iterator is used after the check, so NSRaise must
// not return.
std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name, const void*) {
    auto it = storyboards().find(name);
    if (it == storyboards().end())
        NSRaise(NSInvalidArgumentException, "Could not find a storyboard named '" + name + "'");
    auto sb = std::make_shared<UIStoryboard>();
    sb->name_ = name;
    it->second(*sb);
    return sb;
}

void UIStoryboard::addScene(const std::string& identifier, SceneFactory factory) {
    scenes_[identifier] = std::move(factory);
}

void UIStoryboard::addSegue(const std::string& sourceScene, const std::string& identifier,
                            const std::string& destinationScene, UIStoryboardSegueKind kind, SegueFactory custom) {
    segues_[sourceScene][identifier] = {destinationScene, kind, std::move(custom), ""};
}

void UIStoryboard::addUnwindSegue(const std::string& sourceScene, const std::string& identifier,
                                  const std::string& action) {
    segues_[sourceScene][identifier] = {"", UIStoryboardSegueKindUnwind, {}, action};
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() {
    // Without an initial scene the result is null; an unknown identifier raises instead.
    if (initial_.empty()) return nullptr;
    return instantiateViewControllerWithIdentifier(initial_);
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    auto it = scenes_.find(identifier);
    if (it == scenes_.end() || !it->second)
        NSRaise(NSInvalidArgumentException,
                "Storyboard '" + name_ + "' doesn't contain a view controller with identifier '" + identifier + "'");
    auto vc = it->second();
    if (!vc) return nullptr;
    // Set before awakeFromNib, so the controller can already reach its storyboard there.
    // shared_from_this needs a storyboard owned by a shared_ptr, as storyboardWithName makes it.
    vc->setStoryboard(shared_from_this(), identifier);
    vc->awakeFromNib();
    return vc;
}

void UIStoryboard::performSegue(UIViewController* source, const std::string& identifier,
                                const std::shared_ptr<void>& sender) {
    // A controller inside a container may use its container's segues.
    const SegueDef* def = nullptr;
    UIViewController* owner = source;
    // The search starts at the source and goes outwards, so a segue of the source's own scene
    // hides one of the same identifier in a container.
    for (UIViewController* c = source; c && !def; c = c->parentViewController()) {
        auto s = segues_.find(c->storyboardIdentifier());
        if (s != segues_.end()) {
            auto d = s->second.find(identifier);
            if (d != s->second.end()) def = &d->second, owner = c;
        }
    }
    if (!def) NSRaise(NSInvalidArgumentException, "Receiver has no segue with identifier '" + identifier + "'");
    auto src = source->sharedController();
    (void)owner;
    if (def->kind == UIStoryboardSegueKindUnwind) {
        // Walk up parents and presenters for a controller with the action.
        UIViewController* dest = nullptr;
        // A parent is preferred to a presenter, so the walk leaves a container before it crosses
        // to whoever presented it.
        for (UIViewController* c = source; c && !dest;) {
            UIViewController* next =
                c->parentViewController() ? c->parentViewController() : c->presentingViewController();
            // The source is not asked, as it is what gets closed. A controller comes before its
            // own stack, and in the stack the last match wins, the one nearest the top, because
            // that loop does not stop early.
            if (c != source && c->canPerformUnwindSegueAction(def->unwindAction, source, sender)) dest = c;
            // Controllers of a navigation stack below the source count too.
            if (!dest)
                if (auto* nav = dynamic_cast<UINavigationController*>(c))
                    for (auto& vc : nav->viewControllers())
                        if (vc.get() != source && vc->canPerformUnwindSegueAction(def->unwindAction, source, sender))
                            dest = vc.get();
            c = next;
        }
        // Nothing has been prepared or closed by this point, so a missing destination leaves the
        // screen as it was.
        if (!dest) {
            NSLog("Unwind segue %s found no destination for action %s", identifier.c_str(), def->unwindAction.c_str());
            return;
        }
        auto segue = std::make_shared<UIStoryboardSegue>(identifier, src, dest->sharedController());
        segue->kind = UIStoryboardSegueKindUnwind;
        segue->unwindAction = def->unwindAction;
        // The order matters: the source fills in the segue, the destination's action reads it, and
        // the transition that closes the source comes last.
        source->prepareForSegue(segue.get(), sender);
        dest->performUnwindAction(def->unwindAction, segue.get());
        segue->perform();
        return;
    }
    auto destination = instantiateViewControllerWithIdentifier(def->destination);
    UIStoryboardSegueRef segue;
    // The custom factory may be absent or return null; a plain segue is made in both cases.
    if (def->kind == UIStoryboardSegueKindCustom && def->custom) segue = def->custom(identifier, src, destination);
    if (!segue) {
        segue = std::make_shared<UIStoryboardSegue>(identifier, src, destination);
        // A custom segue without a handler would do nothing in perform, so it is presented
        // instead.
        segue->kind = def->kind == UIStoryboardSegueKindCustom ? UIStoryboardSegueKindPresent : def->kind;
    }
    source->prepareForSegue(segue.get(), sender);
    segue->perform();
}

// ---- nibs ----

void UINib::registerNib(const std::string& name, Builder builder) { nibs()[name] = std::move(builder); }
void UINib::unregisterNib(const std::string& name) { nibs().erase(name); }

std::shared_ptr<UINib> UINib::nibWithNibName(const std::string& name, const void*) {
    auto it = nibs().find(name);
    // An unknown name gives null here, while loadNibNamed raises for it.
    if (it == nibs().end()) return nullptr;
    auto nib = std::make_shared<UINib>();
    nib->name_ = name;
    nib->builder_ = it->second;
    return nib;
}

// Null entries stay in the result but are not awakened. A view passes the call on to its subviews;
// another responder gets it for itself alone.
std::vector<std::shared_ptr<UIResponder>> UINib::instantiateWithOwner(UIResponder* owner) {
    if (!builder_) return {};
    auto objects = builder_(owner);
    for (auto& o : objects) {
        if (!o) continue;
        if (auto v = std::dynamic_pointer_cast<UIView>(o))
            awake(v.get());
        else
            o->awakeFromNib();
    }
    return objects;
}

std::vector<std::shared_ptr<UIResponder>> UINib::loadNibNamed(const std::string& name, UIResponder* owner) {
    auto nib = nibWithNibName(name);
    if (!nib) NSRaise(NSInternalInconsistencyException, "Could not load NIB in bundle with name '" + name + "'");
    return nib->instantiateWithOwner(owner);
}

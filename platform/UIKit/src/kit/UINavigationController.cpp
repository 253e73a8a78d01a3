#include <UIKit/UINavigationController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>

#include "KitEngine.h"
#include "KitGlyphs.h"

#include <UIKit/UIVisualEffectView.h>

#include <Foundation/NSLog.h>

#include <algorithm>

const std::string UITransitionContextFromViewControllerKey = "UITransitionContextFromViewController",
                  UITransitionContextToViewControllerKey = "UITransitionContextToViewController",
                  UITransitionContextFromViewKey = "UITransitionContextFromView",
                  UITransitionContextToViewKey = "UITransitionContextToView";

namespace {

class TransitionContext : public UIViewControllerContextTransitioning {
public:
    UIView* container = nullptr;
    std::shared_ptr<UIViewController> from, to;
    CGRect fromInitial{}, toFinal{};
    bool animated = true, cancelled = false, completed = false;
    std::function<void(bool)> onComplete;

    UIView* containerView() const override { return container; }
    UIViewController* viewControllerForKey(const std::string& key) const override {
        if (key == UITransitionContextFromViewControllerKey) return from.get();
        if (key == UITransitionContextToViewControllerKey) return to.get();
        return nullptr;
    }
    std::shared_ptr<UIView> viewForKey(const std::string& key) const override {
        if (key == UITransitionContextFromViewKey && from) return from->view();
        if (key == UITransitionContextToViewKey && to) return to->view();
        return nullptr;
    }
    CGRect initialFrameForViewController(UIViewController* vc) const override {
        return vc == from.get() ? fromInitial : CGRectZero;
    }
    CGRect finalFrameForViewController(UIViewController* vc) const override {
        return vc == to.get() ? toFinal : CGRectZero;
    }
    bool isAnimated() const override { return animated; }
    bool transitionWasCancelled() const override { return cancelled; }
    void completeTransition(bool didComplete) override {
        if (completed) return;
        completed = true;
        cancelled = !didComplete;
        // Taken out first: the callback owns this context.
        auto callback = std::move(onComplete);
        onComplete = nullptr;
        if (callback) callback(didComplete);
    }
};

}  // namespace

UINavigationController::UINavigationController() = default;

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) {
    if (root) {
        stack_.push_back(root);
        addChildViewController(root);
        root->didMoveToParentViewController(this);
    }
}

void UINavigationController::loadView() {
    auto v = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->setBackgroundColor(UIColor::whiteColor());
    setView(v);
    navigationBar();
    if (!stack_.empty()) {
        auto& top = stack_.back()->view();
        top->setFrame(contentFrame());
        top->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        v->insertSubviewBelowSubview(top, bar_.get());
    }
    updateBar();
}

std::shared_ptr<UINavigationBar> UINavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<UINavigationBar>();
        bar_->setBackAction([this] { popViewControllerAnimated(true); });
        if (isViewLoaded()) view()->addSubview(bar_);
    }
    if (isViewLoaded() && !bar_->superview()) view()->addSubview(bar_);
    return bar_;
}

std::shared_ptr<UIToolbar> UINavigationController::toolbar() {
    if (!toolbar_) {
        toolbar_ = std::make_shared<UIToolbar>();
        toolbar_->setHidden(toolbarHidden_);
        if (isViewLoaded()) view()->addSubview(toolbar_);
    }
    return toolbar_;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

void UINavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    toolbar()->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

CGRect UINavigationController::contentFrame() const {
    return isViewLoaded() ? viewIfLoaded()->bounds() : UIScreen::mainScreen()->bounds();
}

void UINavigationController::viewDidLayoutSubviews() {
    if (!isViewLoaded()) return;
    CGRect b = view()->bounds();
    UIEdgeInsets safe = view()->safeAreaInsets();
    if (bar_) {
        bar_->setFrame(CGRectMake(0, safe.top, b.size.width, 44));
        view()->bringSubviewToFront(bar_.get());
    }
    if (toolbar_) {
        toolbar_->setFrame(CGRectMake(0, b.size.height - safe.bottom - 44, b.size.width, 44));
        view()->bringSubviewToFront(toolbar_.get());
    }
    // The children's content runs under the bars; their safe area ends at them.
    UIEdgeInsets bars{bar_ && !bar_->isHidden() ? 44.0 : 0.0, 0, toolbar_ && !toolbar_->isHidden() ? 44.0 : 0.0, 0};
    for (auto& vc : stack_) vc->setContainerSafeAreaInsets(bars);
}

UIViewController* UINavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p.get();
    return topViewController();
}

void UINavigationController::updateBar() {
    if (!bar_) return;
    std::vector<UINavigationItemRef> items;
    for (auto& vc : stack_) items.push_back(vc->navigationItem());
    bar_->setItems(items);
    if (toolbar_ && !stack_.empty()) toolbar_->setItems(stack_.back()->toolbarItems());
}

void UINavigationController::transition(const std::shared_ptr<UIViewController>& from,
                                        const std::shared_ptr<UIViewController>& to, UINavigationControllerOperation op,
                                        bool animated, std::function<void()> done) {
    auto self = std::static_pointer_cast<UINavigationController>(sharedController());
    bool live = isViewLoaded() && view()->window() && isAppeared();
    if (auto d = delegate()) d->willShowViewController(this, to.get(), animated);
    if (!isViewLoaded()) {
        if (done) done();
        return;
    }
    auto& container = view();
    auto& toView = to->view();
    toView->setFrame(contentFrame());
    toView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (live) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    if (bar_)
        container->insertSubviewBelowSubview(toView, bar_.get());
    else
        container->addSubview(toView);
    if (op == UINavigationControllerOperationPop && from)
        container->insertSubviewAboveSubview(from->view(), toView.get());
    updateBar();
    auto finish = [self, from, to, live, animated, done](bool) {
        if (from && from->isViewLoaded() && from != to) from->view()->removeFromSuperview();
        self->transitioning_ = false;
        if (live) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        if (done) done();
        if (auto d = self->delegate()) d->didShowViewController(self.get(), to.get(), animated);
    };
    if (!animated || !live || !from) {
        finish(true);
        return;
    }
    transitioning_ = true;
    UIAnimatedTransitioningRef animator;
    if (auto d = delegate()) animator = d->animationControllerForOperation(this, op, from.get(), to.get());
    if (animator) {
        auto ctx = std::make_shared<TransitionContext>();
        ctx->container = container.get();
        ctx->from = from;
        ctx->to = to;
        ctx->fromInitial = from->view()->frame();
        ctx->toFinal = contentFrame();
        ctx->onComplete = [finish, animator, ctx](bool ok) {
            finish(ok);
            animator->animationEnded(ok);
        };
        animator->animateTransition(ctx.get());
        return;
    }
    CGFloat w = contentFrame().size.width;
    auto fromView = from->view();
    CGRect base = contentFrame();
    UIView::performWithoutAnimation(
        [&] { toView->setFrame(CGRectOffset(base, op == UINavigationControllerOperationPush ? w : -w * 0.3, 0)); });
    UIView::animateWithDuration(
        kPushDuration, 0, UIViewAnimationOptionCurveEaseInOut,
        [toView, fromView, base, w, op] {
            toView->setFrame(base);
            fromView->setFrame(CGRectOffset(base, op == UINavigationControllerOperationPush ? -w * 0.3 : w, 0));
        },
        [finish, fromView, base](bool f) {
            UIView::performWithoutAnimation([&] { fromView->setFrame(base); });
            finish(f);
        });
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& vc, bool animated) {
    if (!vc) return;
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
        NSLog("Pushing the same view controller instance more than once is not supported");
        return;
    }
    if (dynamic_cast<UINavigationController*>(vc.get())) {
        NSLog("Pushing a navigation controller is not supported");
        return;
    }
    auto from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(vc);
    stack_.push_back(vc);
    transition(from, vc, UINavigationControllerOperationPush, animated,
               [vc, this] { vc->didMoveToParentViewController(this); });
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    auto to = stack_.back();
    from->willMoveToParentViewController(nullptr);
    transition(from, to, UINavigationControllerOperationPop, animated,
               [from] { from->removeFromParentViewController(); });
    return from;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(UIViewController* target,
                                                                                           bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& v) { return v.get() == target; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& p : popped) p->willMoveToParentViewController(nullptr);
    auto to = stack_.back();
    transition(from, to, UINavigationControllerOperationPop, animated, [popped] {
        for (auto& p : popped) p->removeFromParentViewController();
    });
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> vcs, bool animated) {
    auto from = stack_.empty() ? nullptr : stack_.back();
    for (auto& old : stack_)
        if (std::find(vcs.begin(), vcs.end(), old) == vcs.end() && old != from) {
            old->willMoveToParentViewController(nullptr);
            if (old->isViewLoaded()) old->view()->removeFromSuperview();
            old->removeFromParentViewController();
        }
    for (auto& v : vcs)
        if (v->parentViewController() != this) addChildViewController(v);
    bool fromRemoved = from && std::find(vcs.begin(), vcs.end(), from) == vcs.end();
    stack_ = std::move(vcs);
    if (stack_.empty()) return;
    auto to = stack_.back();
    if (to == from) {
        updateBar();
        return;
    }
    transition(from, to, UINavigationControllerOperationPush, animated, [this, from, fromRemoved, to] {
        if (fromRemoved) from->removeFromParentViewController();
        to->didMoveToParentViewController(this);
    });
}

// ---- bar items and bars ----

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                                Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->title_ = title;
    i->style_ = style;
    i->action_ = std::move(action);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithImage(std::shared_ptr<UIImage> image,
                                                                UIBarButtonItemStyle style, Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->image_ = std::move(image);
    i->style_ = style;
    i->action_ = std::move(action);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItem item, Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->systemItem_ = int(item);
    i->action_ = std::move(action);
    if (item == UIBarButtonSystemItemDone) i->style_ = UIBarButtonItemStyleDone;
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithCustomView(std::shared_ptr<UIView> view) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->customView_ = std::move(view);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::fixedSpaceItem(CGFloat width) {
    auto i = itemWithSystemItem(UIBarButtonSystemItemFixedSpace, {});
    i->width_ = width;
    return i;
}

std::string UIBarButtonItem::displayTitle() const {
    if (!title_.empty() || systemItem_ < 0) return title_;
    switch (systemItem_) {
    case UIBarButtonSystemItemDone: return "Done";
    case UIBarButtonSystemItemCancel: return "Cancel";
    case UIBarButtonSystemItemEdit: return "Edit";
    case UIBarButtonSystemItemSave: return "Save";
    case UIBarButtonSystemItemAdd: return "+";
    case UIBarButtonSystemItemClose: return "\u2715";
    case UIBarButtonSystemItemTrash: return "Delete";
    case UIBarButtonSystemItemAction: return "Share";
    case UIBarButtonSystemItemUndo: return "Undo";
    case UIBarButtonSystemItemRedo: return "Redo";
    case UIBarButtonSystemItemPlay: return "\u25B6";
    case UIBarButtonSystemItemPause: return "\u275A\u275A";
    case UIBarButtonSystemItemSearch: return "Search";
    case UIBarButtonSystemItemRefresh: return "\u21BB";
    case UIBarButtonSystemItemCamera: return "Camera";
    default: return "";
    }
}

void UIBarButtonItem::changed() {
    if (!barView_ || customView_) return;
    if (auto b = std::dynamic_pointer_cast<UIButton>(barView_)) {
        // System items with a picture (share, camera, trash, …) show it.
        std::string glyph =
            title_.empty() && !image_ && systemItem_ >= 0 ? kit::glyphNameForSystemItem(systemItem_) : "";
        if (!glyph.empty()) {
            CGFloat size = glyph == "play.fill" || glyph == "pause.fill" ? 17 : 20;
            b->setTitle("", UIControlStateNormal);
            b->setImage(kit::glyphImage(glyph, size, UIImageSymbolWeightRegular, tint_), UIControlStateNormal);
            b->setImage(kit::glyphImage(glyph, size, UIImageSymbolWeightRegular, UIColor::colorWithWhite(0.5, 0.5)),
                        UIControlStateDisabled);
            b->setEnabled(enabled_);
            b->sizeToFit();
            return;
        }
        b->setTitle(displayTitle(), UIControlStateNormal);
        b->setImage(image_, UIControlStateNormal);
        b->setEnabled(enabled_);
        if (tint_) b->setTintColor(tint_);
        b->sizeToFit();
    }
}

std::shared_ptr<UIView> UIBarButtonItem::barView() {
    if (customView_) return customView_;
    if (isSpace()) return nullptr;
    if (!barView_) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        std::weak_ptr<UIBarButtonItem> weak = weak_from_this();
        b->addTarget(
            this,
            [weak](UIControl*) {
                if (auto self = weak.lock()) self->performAction();
            },
            UIControlEventTouchUpInside);
        if (style_ == UIBarButtonItemStyleDone) b->setTitleFont(UIFont::boldSystemFontOfSize(17));
        barView_ = b;
        changed();
    }
    return barView_;
}

namespace {

// A bar's material: the blurred chrome material when translucent, else the
// tint colour (or an opaque light grey).
std::shared_ptr<UIView> barMaterial(bool translucent, const std::shared_ptr<UIColor>& tint) {
    std::shared_ptr<UIView> v;
    if (translucent && !tint) {
        v = std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemChromeMaterial));
    } else {
        v = std::make_shared<UIView>();
        v->setBackgroundColor(tint ? tint : UIColor::colorWithWhite(0.97, 1));
    }
    v->setUserInteractionEnabled(false);
    return v;
}

std::shared_ptr<UIView> hairline() {
    auto v = std::make_shared<UIView>();
    v->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    v->setUserInteractionEnabled(false);
    return v;
}

// Swaps the material under a bar's items for one of the current style.
void replaceMaterial(UIView& bar, std::shared_ptr<UIView>& backdrop, bool translucent,
                     const std::shared_ptr<UIColor>& tint) {
    auto fresh = barMaterial(translucent, tint);
    if (backdrop) {
        fresh->setFrame(backdrop->frame());
        backdrop->removeFromSuperview();
    }
    backdrop = fresh;
    bar.insertSubviewAtIndex(backdrop, 0);
    bar.setNeedsLayout();
}

}  // namespace

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {
    replaceMaterial(*this, backdrop_, translucent_, barTint_);
    hairline_ = hairline();
    insertSubviewAboveSubview(hairline_, backdrop_.get());
}

void UIToolbar::setBarTintColor(std::shared_ptr<UIColor> c) {
    barTint_ = c;
    replaceMaterial(*this, backdrop_, translucent_, barTint_);
}

void UIToolbar::setTranslucent(bool t) {
    translucent_ = t;
    replaceMaterial(*this, backdrop_, translucent_, barTint_);
}

void UIToolbar::setBackgroundImage(std::shared_ptr<UIImage> image) {
    background_ = std::move(image);
    setNeedsLayout();
    setNeedsDisplay();
}

void UIToolbar::setShadowImage(std::shared_ptr<UIImage> image) {
    shadow_ = std::move(image);
    setNeedsLayout();
}

void UIToolbar::drawRect(CGRect rect) {
    if (!background_) {
        UIView::drawRect(rect);
        return;
    }
    CGSize s = background_->size();
    if (s.width > 0 && s.height > 0) background_->drawInRect(bounds());
}

void UIToolbar::setItems(std::vector<UIBarButtonItemRef> items, bool) {
    for (auto& i : items_)
        if (auto v = i->barView()) v->removeFromSuperview();
    items_ = std::move(items);
    for (auto& i : items_)
        if (auto v = i->barView()) addSubview(v);
    setNeedsLayout();
}

void UIToolbar::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = bounds();
    // On the bottom safe-area edge the material runs on to the screen's edge.
    CGFloat down = 0;
    if (UIView* s = superview()) {
        CGFloat below = s->bounds().size.height - CGRectGetMaxY(frame());
        if (below > 0 && below <= s->safeAreaInsets().bottom + 0.5) down = below;
    }
    CGFloat hair = 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
    backdrop_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height + down));
    backdrop_->setHidden(background_ != nullptr);
    hairline_->setFrame(CGRectMake(0, -hair, b.size.width, hair));
    hairline_->setHidden(shadow_ != nullptr);
    const CGFloat margin = 16, gap = 8;
    CGFloat used = 0;
    int flexible = 0;
    std::vector<CGFloat> widths;
    for (auto& i : items_) {
        CGFloat w = 0;
        if (i->systemItem() == UIBarButtonSystemItemFlexibleSpace && i->isSystemItem()) {
            ++flexible;
        } else if (i->isSpace()) {
            w = i->width();
        } else if (auto v = i->barView()) {
            CGSize s = v->sizeThatFits(b.size);
            w = i->width() > 0 ? i->width() : (s.width > 0 ? s.width : v->frame().size.width);
        }
        widths.push_back(w);
        used += w;
    }
    CGFloat spare =
        std::max(0.0, b.size.width - 2 * margin - used - gap * double(items_.size() ? items_.size() - 1 : 0));
    CGFloat x = margin;
    for (size_t k = 0; k < items_.size(); ++k) {
        auto& i = items_[k];
        CGFloat w = widths[k];
        if (i->systemItem() == UIBarButtonSystemItemFlexibleSpace && i->isSystemItem())
            w = flexible ? spare / flexible : 0;
        if (auto v = i->barView()) {
            CGFloat h = std::min(b.size.height, std::max(v->frame().size.height, 30.0));
            v->setFrame(CGRectMake(x, (b.size.height - h) / 2, w, h));
        }
        x += w + gap;
    }
}

UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame) {
    replaceMaterial(*this, backdrop_, translucent_, barTint_);
    hairline_ = hairline();
    insertSubviewAboveSubview(hairline_, backdrop_.get());
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    backButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    backButton_->setTitle("Back", UIControlStateNormal);
    // The back chevron, and a gap between it and the title.
    backButton_->setImage(kit::glyphImage("chevron.backward", 20, UIImageSymbolWeightSemibold), UIControlStateNormal);
    backButton_->setTitleEdgeInsets({0, 6, 0, -6});
    backButton_->setContentEdgeInsets({0, 0, 0, 6});
    backButton_->addTarget(
        this,
        [this](UIControl*) {
            if (back_) back_();
        },
        UIControlEventTouchUpInside);
}

void UINavigationBar::setBarTintColor(std::shared_ptr<UIColor> c) {
    barTint_ = c;
    replaceMaterial(*this, backdrop_, translucent_, barTint_);
}

void UINavigationBar::setTranslucent(bool t) {
    translucent_ = t;
    replaceMaterial(*this, backdrop_, translucent_, barTint_);
}

void UINavigationBar::setItems(std::vector<UINavigationItemRef> items) {
    items_ = std::move(items);
    reload();
}

void UINavigationBar::reload() {
    for (auto& v : itemViews_) v->removeFromSuperview();
    itemViews_.clear();
    auto top = topItem();
    if (!titleLabel_->superview()) addSubview(titleLabel_);
    titleLabel_->setText(top ? top->title() : "");
    if (top && top->titleView()) {
        titleLabel_->setHidden(true);
        addSubview(top->titleView());
        itemViews_.push_back(top->titleView());
    } else {
        titleLabel_->setHidden(false);
    }
    bool showBack = items_.size() > 1 && top && !top->hidesBackButton() && top->leftBarButtonItems().empty();
    if (showBack) {
        auto& previous = items_[items_.size() - 2];
        std::string title = previous->backBarButtonItem() ? previous->backBarButtonItem()->title() : previous->title();
        backButton_->setTitle(title.empty() ? std::string("Back") : title, UIControlStateNormal);
        addSubview(backButton_);
    } else {
        backButton_->removeFromSuperview();
    }
    if (top) {
        for (auto& i : top->leftBarButtonItems())
            if (auto v = i->barView()) addSubview(v), itemViews_.push_back(v);
        for (auto& i : top->rightBarButtonItems())
            if (auto v = i->barView()) addSubview(v), itemViews_.push_back(v);
    }
    setNeedsLayout();
}

void UINavigationBar::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = bounds();
    // On the top safe-area edge the material runs up to the screen's edge.
    CGFloat up = 0;
    if (UIView* s = superview()) {
        CGFloat top = frame().origin.y;
        if (top > 0 && top <= s->safeAreaInsets().top + 0.5) up = top;
    }
    CGFloat hair = 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
    backdrop_->setFrame(CGRectMake(0, -up, b.size.width, b.size.height + up));
    hairline_->setFrame(CGRectMake(0, b.size.height, b.size.width, hair));
    auto top = topItem();
    CGFloat left = backButton_->superview() ? 8 : 16, right = b.size.width - 16;
    if (backButton_->superview()) {
        CGSize s = backButton_->intrinsicContentSize();
        backButton_->setFrame(CGRectMake(left, (b.size.height - s.height) / 2, s.width, s.height));
        left += s.width + 8;
    }
    if (top) {
        for (auto& i : top->leftBarButtonItems())
            if (auto v = i->barView()) {
                CGSize s = v->sizeThatFits(b.size);
                v->setFrame(CGRectMake(left, (b.size.height - s.height) / 2, s.width, s.height));
                left += s.width + 8;
            }
        for (auto& i : top->rightBarButtonItems())
            if (auto v = i->barView()) {
                CGSize s = v->sizeThatFits(b.size);
                right -= s.width;
                v->setFrame(CGRectMake(right, (b.size.height - s.height) / 2, s.width, s.height));
                right -= 8;
            }
    }
    CGFloat inset = std::max(left, b.size.width - right);
    CGRect titleRect = CGRectMake(inset, 0, std::max(0.0, b.size.width - 2 * inset), b.size.height);
    titleLabel_->setFrame(titleRect);
    if (top && top->titleView()) {
        CGSize s = top->titleView()->frame().size;
        top->titleView()->setFrame(
            CGRectMake((b.size.width - s.width) / 2, (b.size.height - s.height) / 2, s.width, s.height));
    }
}

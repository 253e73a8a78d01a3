/*
 * Turns layout constraints into subview frames by solving linear equations in priority order.
 * Activating a constraint puts it in a process-wide registry and marks the views involved for
 * layout; solveConstraints, given a superview, then reads that registry. It gives each subview
 * that does not use its autoresizing mask four unknowns, writes constraints and intrinsic sizes as
 * Rules, and offers them from highest to lowest priority to a System, which holds the equations
 * accepted so far. Unknowns that nothing settles keep their present value. Items are held weakly,
 * so constraints on vanished items drop out when the registry is next read.
 */
#include "LayoutSolver.h"

#include <UIKit/UIView.h>

#include <Foundation/NSLog.h>

#include <algorithm>
#include <cmath>
#include <map>

// ---- constraints and anchors ----

namespace {
// Holds a strong reference to each active constraint, so one stays in force even when its creator
// keeps no pointer. The order is that of activation, which later breaks ties between equal
// priorities.
std::vector<NSLayoutConstraintRef>& registry() {
    static std::vector<NSLayoutConstraintRef> r;
    return r;
}

// An item with no view of its own counts as the view that owns it.
UIView* itemView(const std::shared_ptr<UILayoutItem>& item) {
    if (!item) return nullptr;
    if (UIView* v = item->layoutItemView()) return v;
    return item->layoutOwnerView();
}
}  // namespace

NSLayoutConstraintRef NSLayoutConstraint::constraintWithItem(const std::shared_ptr<UILayoutItem>& item1,
                                                             NSLayoutAttribute attr1, NSLayoutRelation relation,
                                                             const std::shared_ptr<UILayoutItem>& item2,
                                                             NSLayoutAttribute attr2, CGFloat multiplier,
                                                             CGFloat constant) {
    if (!item1 || attr1 == NSLayoutAttributeNotAnAttribute) {
        NSLog("NSLayoutConstraint: a constraint needs a first item and attribute");
        return nullptr;
    }
    auto c = std::make_shared<NSLayoutConstraint>();
    c->first_ = item1;
    c->attr1_ = attr1;
    c->relation_ = relation;
    c->second_ = item2;
    // A second side needs both an item and an attribute. With either absent the constraint
    // compares against the constant alone, as in width = 100, and attr2_ is normalised so that
    // later code need test only the attribute.
    c->hasSecond_ = item2 != nullptr && attr2 != NSLayoutAttributeNotAnAttribute;
    c->attr2_ = c->hasSecond_ ? attr2 : NSLayoutAttributeNotAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

// Skips nulls, since constraintWithItem returns one when the first item or attribute is absent.
void NSLayoutConstraint::activateConstraints(const std::vector<NSLayoutConstraintRef>& cs) {
    for (auto& c : cs)
        if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<NSLayoutConstraintRef>& cs) {
    for (auto& c : cs)
        if (c) c->setActive(false);
}

std::vector<NSLayoutConstraintRef> NSLayoutConstraint::activeConstraints() {
    auto& r = registry();
    // Constraints whose items are gone are swept out here, not when the item dies. The caller gets
    // a copy, so it may activate or deactivate constraints while walking it.
    r.erase(std::remove_if(r.begin(), r.end(), [](auto& c) { return c->isDangling(); }), r.end());
    return r;
}

// An unset weak pointer also reports itself expired, so second_ counts only when there is a second
// side; without hasSecond_, a plain width = 100 would look dangling at once.
bool NSLayoutConstraint::isDangling() const { return first_.expired() || (hasSecond_ && second_.expired()); }

void NSLayoutConstraint::relayout() const {
    for (auto item : {first_.lock(), second_.lock()}) {
        if (UIView* v = itemView(item)) {
            // A view's frame is solved in its superview's pass, so the superview needs layout too;
            // the view itself may be the container in whose pass the other item is solved.
            v->setNeedsLayout();
            if (v->superview()) v->superview()->setNeedsLayout();
        }
    }
}

void NSLayoutConstraint::setActive(bool active) {
    // Keeps a constraint from entering the registry twice.
    if (active == active_) return;
    auto& r = registry();
    if (active) {
        // Activation with a vanished item is silently ignored and leaves active_ false. Below,
        // shared_from_this needs the constraint to be owned by a shared_ptr, as constraintWithItem
        // arranges.
        if (isDangling()) return;
        active_ = true;
        r.push_back(shared_from_this());
    } else {
        active_ = false;
        r.erase(std::remove(r.begin(), r.end(), shared_from_this()), r.end());
    }
    relayout();
}

void NSLayoutConstraint::setConstant(CGFloat c) {
    if (c == constant_) return;
    constant_ = c;
    if (active_) relayout();
}

void NSLayoutConstraint::setPriority(UILayoutPriority p) {
    // Out-of-range values are pulled in: 0 becomes 1 and 1200 becomes 1000.
    priority_ = std::clamp(p, 1.0f, 1000.0f);
    if (active_) relayout();
}

// A null anchor does not fail: it yields a constraint against c alone, as
// constraintEqualToConstant would. The other anchor-to-anchor methods do likewise.
NSLayoutConstraintRef NSLayoutAnchor::constraintEqualToAnchor(const NSLayoutAnchorRef& o, CGFloat c) const {
    return NSLayoutConstraint::constraintWithItem(item(), attribute_, NSLayoutRelationEqual, o ? o->item() : nullptr,
                                                  o ? o->attribute() : NSLayoutAttributeNotAnAttribute, 1, c);
}
NSLayoutConstraintRef NSLayoutAnchor::constraintGreaterThanOrEqualToAnchor(const NSLayoutAnchorRef& o,
                                                                           CGFloat c) const {
    return NSLayoutConstraint::constraintWithItem(item(), attribute_, NSLayoutRelationGreaterThanOrEqual,
                                                  o ? o->item() : nullptr,
                                                  o ? o->attribute() : NSLayoutAttributeNotAnAttribute, 1, c);
}
NSLayoutConstraintRef NSLayoutAnchor::constraintLessThanOrEqualToAnchor(const NSLayoutAnchorRef& o, CGFloat c) const {
    return NSLayoutConstraint::constraintWithItem(item(), attribute_, NSLayoutRelationLessThanOrEqual,
                                                  o ? o->item() : nullptr,
                                                  o ? o->attribute() : NSLayoutAttributeNotAnAttribute, 1, c);
}
NSLayoutConstraintRef NSLayoutAnchor::constraintEqualToConstant(CGFloat c) const {
    return NSLayoutConstraint::constraintWithItem(item(), attribute_, NSLayoutRelationEqual, nullptr,
                                                  NSLayoutAttributeNotAnAttribute, 1, c);
}
NSLayoutConstraintRef NSLayoutAnchor::constraintGreaterThanOrEqualToConstant(CGFloat c) const {
    return NSLayoutConstraint::constraintWithItem(item(), attribute_, NSLayoutRelationGreaterThanOrEqual, nullptr,
                                                  NSLayoutAttributeNotAnAttribute, 1, c);
}
NSLayoutConstraintRef NSLayoutAnchor::constraintLessThanOrEqualToConstant(CGFloat c) const {
    return NSLayoutConstraint::constraintWithItem(item(), attribute_, NSLayoutRelationLessThanOrEqual, nullptr,
                                                  NSLayoutAttributeNotAnAttribute, 1, c);
}
NSLayoutConstraintRef NSLayoutAnchor::constraintEqualToAnchorMultiplier(const NSLayoutAnchorRef& o, CGFloat m,
                                                                        CGFloat c) const {
    return NSLayoutConstraint::constraintWithItem(item(), attribute_, NSLayoutRelationEqual, o ? o->item() : nullptr,
                                                  o ? o->attribute() : NSLayoutAttributeNotAnAttribute, m, c);
}

// Worked out afresh on each call, in the owner's coordinates, so it follows the owner's bounds and
// insets. Margins lie inside the safe area: bounds of 400 x 800 with a top inset of 20 and margins
// of 8 give x 8, y 28, width 384, height 764.
CGRect UILayoutGuide::layoutFrame() const {
    if (!owner_) return frame_;
    switch (kind_) {
    case Kind::SafeArea: return UIEdgeInsetsInsetRect(owner_->bounds(), owner_->safeAreaInsets());
    case Kind::Margins:
        return UIEdgeInsetsInsetRect(UIEdgeInsetsInsetRect(owner_->bounds(), owner_->safeAreaInsets()),
                                     owner_->layoutMargins());
    case Kind::Custom: break;
    }
    return frame_;
}

// ---- the solver ----

namespace kit {

namespace {

// Coefficients this small count as zero when a pivot is sought, so rounding left over from
// elimination is never divided by.
constexpr double kEps = 1e-9;

struct Linear {
    std::vector<double> a;
    double c = 0;  // expression = a·x + c
};

// Keeps its equations in reduced form: each row's pivot has coefficient 1 and appears in no other
// row. add must preserve this, as solve reads each pivot straight from its own row.
class System {
public:
    explicit System(size_t n) : n_(n) {}
    // Adds a·x = b. False when it contradicts the rows already there.
    bool add(std::vector<double> a, double b) {
        // Removes the known pivots from the new equation, leaving it in terms of free unknowns.
        for (auto& r : rows_) {
            double f = a[r.pivot];
            if (f == 0) continue;
            for (size_t j = 0; j < n_; ++j) a[j] -= f * r.a[j];
            b -= f * r.b;
        }
        size_t p = n_;
        double best = 0;
        // The largest coefficient becomes the pivot, the lowest index on a tie. For x + w = 100
        // that is x, so the width keeps its default and the origin moves: with w at 50, x becomes
        // 50.
        for (size_t j = 0; j < n_; ++j)
            if (std::fabs(a[j]) > best + kEps) best = std::fabs(a[j]), p = j;
        // With no unknown left, the equation is either already implied (0 = 0, accepted without a
        // new row) or a contradiction (0 = 20). The stored rows are still untouched at this point.
        if (p == n_) return std::fabs(b) < 1e-6;
        double d = a[p];
        for (auto& v : a) v /= d;
        b /= d;
        // Clears the new pivot from the older rows too, which restores the reduced form.
        for (auto& r : rows_) {
            double f = r.a[p];
            if (f == 0) continue;
            for (size_t j = 0; j < n_; ++j) r.a[j] -= f * a[j];
            r.b -= f * b;
        }
        rows_.push_back({p, std::move(a), b});
        return true;
    }
    std::vector<double> solve(const std::vector<double>& defaults) const {
        std::vector<double> x = defaults;
        std::vector<bool> pivot(n_, false);
        for (auto& r : rows_) pivot[r.pivot] = true;
        for (auto& r : rows_) {
            double v = r.b;
            // Only free unknowns enter the sum, so the rows can be worked in any order.
            for (size_t j = 0; j < n_; ++j)
                if (!pivot[j] && r.a[j] != 0) v -= r.a[j] * x[j];
            x[r.pivot] = v;
        }
        return x;
    }

private:
    struct Row {
        size_t pivot;
        std::vector<double> a;
        double b;
    };
    size_t n_;
    std::vector<Row> rows_;
};

struct Rule {
    Linear expr;  // expr (relation) 0
    NSLayoutRelation relation;
    float priority;
    bool required;
    std::string what;
};

}  // namespace

void solveConstraints(UIView* superview) {
    if (!superview) return;
    auto all = NSLayoutConstraint::activeConstraints();
    std::map<const UIView*, size_t> index;
    std::vector<UIView*> views;
    for (auto& s : superview->subviews())
        if (!s->translatesAutoresizingMaskIntoConstraints()) {
            index[s.get()] = views.size();
            views.push_back(s.get());
        }
    if (views.empty()) return;
    // View i owns x, y, width and height at i * 4 to i * 4 + 3; other items enter the equations as
    // constants.
    size_t n = views.size() * 4;

    // Writes one attribute of an item as an expression over the unknowns, in the superview's
    // coordinates. It clears ok when that is impossible, and the constraint is then dropped.
    auto attributeExpr = [&](const std::shared_ptr<UILayoutItem>& item, NSLayoutAttribute attr, bool& ok) {
        Linear e;
        e.a.assign(n, 0);
        UIView* v = item ? item->layoutItemView() : nullptr;
        auto it = v ? index.find(v) : index.end();
        double coef[4] = {0, 0, 0, 0};  // x, y, w, h
        switch (attr) {
        case NSLayoutAttributeLeft:
        case NSLayoutAttributeLeading: coef[0] = 1; break;
        case NSLayoutAttributeRight:
        case NSLayoutAttributeTrailing: coef[0] = 1, coef[2] = 1; break;
        case NSLayoutAttributeTop: coef[1] = 1; break;
        case NSLayoutAttributeBottom:
        case NSLayoutAttributeLastBaseline: coef[1] = 1, coef[3] = 1; break;
        // The first baseline is taken as a share of the height, not measured from text: a view 20
        // high has it 16 below its top.
        case NSLayoutAttributeFirstBaseline: coef[1] = 1, coef[3] = 0.8; break;
        case NSLayoutAttributeWidth: coef[2] = 1; break;
        case NSLayoutAttributeHeight: coef[3] = 1; break;
        case NSLayoutAttributeCenterX: coef[0] = 1, coef[2] = 0.5; break;
        case NSLayoutAttributeCenterY: coef[1] = 1, coef[3] = 0.5; break;
        default: ok = false; return e;
        }
        if (it != index.end()) {
            for (int k = 0; k < 4; ++k) e.a[it->second * 4 + size_t(k)] = coef[k];
            return e;
        }
        if (!item) {
            ok = false;
            return e;
        }
        // A fixed item: its rect in the superview's coordinates.
        CGRect r;
        // Subview origins are measured within the superview's bounds, so its bounds are used here
        // and not its frame.
        if (v == superview) {
            r = superview->bounds();
        } else {
            UIView* owner = item->layoutOwnerView();
            if (!owner) {
                ok = false;
                return e;
            }
            r = owner->convertRectToView(item->layoutItemFrame(), superview);
        }
        e.c = coef[0] * r.origin.x + coef[1] * r.origin.y + coef[2] * r.size.width + coef[3] * r.size.height;
        return e;
    };

    std::vector<Rule> rules;
    for (auto& c : all) {
        auto i1 = c->firstItem(), i2 = c->secondItem();
        bool involved = (i1 && index.count(i1->layoutItemView())) || (i2 && index.count(i2->layoutItemView()));
        if (!involved) continue;
        // A constraint between a subview and one of its own descendants belongs
        // to that subview's pass (their nearest common ancestor), not to this one.
        auto insideASubview = [&](const std::shared_ptr<UILayoutItem>& item) {
            UIView* v = item ? item->layoutItemView() : nullptr;
            // A subview laid out by its autoresizing mask is a fixed item here.
            if (!v || v == superview || index.count(v) || v->superview() == superview) return false;
            for (UIView* up = v->superview(); up; up = up->superview())
                if (up == superview) return true;
            return false;
        };
        if (insideASubview(i1) || insideASubview(i2)) continue;
        bool ok = true;
        Linear e1 = attributeExpr(i1, c->firstAttribute(), ok);
        Linear e2;
        e2.a.assign(n, 0);
        if (c->secondAttribute() != NSLayoutAttributeNotAnAttribute) e2 = attributeExpr(i2, c->secondAttribute(), ok);
        if (!ok) continue;
        Rule r;
        r.expr.a.resize(n);
        // Moves everything to the left side. For width = 0.5 * container width + 10 and a
        // container 300 wide, e2.c is 300 and the rule becomes w - 160 = 0.
        for (size_t j = 0; j < n; ++j) r.expr.a[j] = e1.a[j] - c->multiplier() * e2.a[j];
        r.expr.c = e1.c - c->multiplier() * e2.c - c->constant();
        r.relation = c->relation();
        r.priority = c->priority();
        r.required = c->priority() >= UILayoutPriorityRequired;
        r.what = c->identifier();
        rules.push_back(std::move(r));
    }
    // Intrinsic sizes: hugging keeps a view from growing, compression
    // resistance from shrinking.
    for (size_t i = 0; i < views.size(); ++i) {
        CGSize s = views[i]->intrinsicContentSize();
        double dims[2] = {s.width, s.height};
        for (int axis = 0; axis < 2; ++axis) {
            // A negative size means the view has no intrinsic size on this axis.
            if (dims[axis] < 0) continue;
            Linear e;
            e.a.assign(n, 0);
            // Offset 2 is the width, 3 the height. An intrinsic width of 80 gives w - 80, held >=
            // 0 against compression and <= 0 for hugging. Neither is marked required, so breaking
            // one is not reported as a conflict.
            e.a[i * 4 + 2 + size_t(axis)] = 1;
            e.c = -dims[axis];
            auto ax = UILayoutConstraintAxis(axis);
            rules.push_back({e, NSLayoutRelationGreaterThanOrEqual,
                             views[i]->contentCompressionResistancePriorityForAxis(ax), false, "compression"});
            rules.push_back(
                {e, NSLayoutRelationLessThanOrEqual, views[i]->contentHuggingPriorityForAxis(ax), false, "hugging"});
        }
    }
    // Stronger rules go in first and later ones must fit around them. A stable sort keeps equal
    // priorities in the order added: constraints by activation, then intrinsic sizes.
    std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.priority > b.priority; });

    std::vector<double> defaults(n);
    for (size_t i = 0; i < views.size(); ++i) {
        CGRect f = views[i]->frame();
        defaults[i * 4] = f.origin.x;
        defaults[i * 4 + 1] = f.origin.y;
        defaults[i * 4 + 2] = f.size.width;
        defaults[i * 4 + 3] = f.size.height;
    }
    auto value = [](const Linear& e, const std::vector<double>& x) {
        double v = e.c;
        for (size_t j = 0; j < x.size(); ++j) v += e.a[j] * x[j];
        return v;
    };
    auto holds = [&](const Rule& r, const std::vector<double>& x) {
        double v = value(r.expr, x);
        if (r.relation == NSLayoutRelationGreaterThanOrEqual) return v >= -1e-6;
        if (r.relation == NSLayoutRelationLessThanOrEqual) return v <= 1e-6;
        return std::fabs(v) <= 1e-6;
    };

    System sys(n);
    std::vector<const Rule*> waiting;  // inequalities that hold without help
    bool conflict = false;
    for (auto& r : rules) {
        if (r.relation != NSLayoutRelationEqual) {
            // An inequality adds no equation while the current solution satisfies it. A broken one
            // is made tight: with w at 50, w >= 80 is entered as w = 80 and stays an equality for
            // the rest of the pass.
            if (holds(r, sys.solve(defaults))) {
                waiting.push_back(&r);
                continue;
            }
            System trial = sys;
            // The expression is a·x + c, so setting it to 0 means passing -c as the right-hand
            // side.
            if (trial.add(r.expr.a, -r.expr.c))
                sys = std::move(trial);
            else if (r.required)
                conflict = true;
            continue;
        }
        // Works on a copy, because an equation may fit the rows and still be turned down by the
        // inequalities below.
        System trial = sys;
        if (!trial.add(r.expr.a, -r.expr.c)) {
            if (r.required) conflict = true;
            continue;
        }
        // Inequalities of higher priority must keep holding.
        bool accepted = true;
        std::vector<const Rule*> pushedAgainst;
        // Solves again after each limit made tight, since that can push other unknowns past
        // theirs. Say first.w <= 100 is waiting and first.w = second.w arrives with second.w at
        // 130: both would be 130, so first.w = 100 is added and both become 100.
        for (bool changed = true; changed && accepted;) {
            changed = false;
            auto x = trial.solve(defaults);
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (holds(**it, x)) continue;
                pushedAgainst.push_back(*it);
                if (!trial.add((*it)->expr.a, -(*it)->expr.c)) {
                    accepted = false;
                    break;
                }
                // Erasing invalidates the iterator, so the scan starts afresh; each such round
                // shortens the list, so the loop ends.
                waiting.erase(it);
                changed = true;
                break;
            }
        }
        if (accepted) {
            sys = std::move(trial);
        } else if (r.required) {
            conflict = true;
        } else {
            // The optional equality cannot hold: get as near as the limits
            // it pushes against allow, by making those limits tight.
            for (const Rule* limit : pushedAgainst) {
                // With w <= 100 waiting and an optional w = 150, the loop above finds that w = 100
                // contradicts w = 150. Here w = 100 goes in without the equality, giving the
                // nearest width allowed.
                System bound = sys;
                if (bound.add(limit->expr.a, -limit->expr.c)) {
                    sys = std::move(bound);
                    waiting.erase(std::remove(waiting.begin(), waiting.end(), limit), waiting.end());
                }
            }
        }
    }
    // Logged once per pass however many rules were broken; the frames are still set from those
    // accepted.
    if (conflict)
        NSLog("Unable to simultaneously satisfy constraints: a required constraint was broken to lay out the view");
    auto x = sys.solve(defaults);
    for (size_t i = 0; i < views.size(); ++i) {
        double w = x[i * 4 + 2], h = x[i * 4 + 3];
        if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x[i * 4]) || !std::isfinite(x[i * 4 + 1]))
            continue;
        // A negative solved size becomes 0, while the origin stays as solved.
        CGRect f = CGRectMake(x[i * 4], x[i * 4 + 1], std::max(0.0, w), std::max(0.0, h));
        if (f != views[i]->frame()) views[i]->setFrame(f);
    }
}

// Climbs from the first item's view to the nearest one that contains the second's; for two
// siblings that is their parent. With no such view, common stays null and no view claims the
// constraint.
std::vector<NSLayoutConstraintRef> constraintsOwnedBy(const UIView* view) {
    std::vector<NSLayoutConstraintRef> out;
    for (auto& c : NSLayoutConstraint::activeConstraints()) {
        UIView* a = itemView(c->firstItem());
        UIView* b = itemView(c->secondItem());
        const UIView* common = a;
        if (b) {
            common = nullptr;
            for (const UIView* x = a; x && !common; x = x->superview())
                if (b->isDescendantOfView(x)) common = x;
        }
        // A constraint on a view's own size belongs to that view.
        if (common == view) out.push_back(c);
    }
    return out;
}

}  // namespace kit

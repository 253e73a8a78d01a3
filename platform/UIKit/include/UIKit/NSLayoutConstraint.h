#pragma once
// Auto Layout: constraints between attributes of views and layout guides,
// with relations, multipliers, constants and priorities. Active constraints
// are solved by each superview's layout pass: required constraints first,
// then the others by priority; a required constraint that cannot hold is
// logged and dropped, never a crash.

#include <CoreGraphics/CGGeometry.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class UIView;

enum NSLayoutAttribute {
    NSLayoutAttributeNotAnAttribute = 0,
    NSLayoutAttributeLeft = 1,
    NSLayoutAttributeRight,
    NSLayoutAttributeTop,
    NSLayoutAttributeBottom,
    NSLayoutAttributeLeading,
    NSLayoutAttributeTrailing,
    NSLayoutAttributeWidth,
    NSLayoutAttributeHeight,
    NSLayoutAttributeCenterX,
    NSLayoutAttributeCenterY,
    NSLayoutAttributeLastBaseline,
    NSLayoutAttributeFirstBaseline,
};

enum NSLayoutRelation {
    NSLayoutRelationLessThanOrEqual = -1,
    NSLayoutRelationEqual = 0,
    NSLayoutRelationGreaterThanOrEqual = 1,
};

enum UILayoutConstraintAxis { UILayoutConstraintAxisHorizontal = 0, UILayoutConstraintAxisVertical = 1 };

/// Options of visual-format constraints: align every view of the line by an
/// attribute (perpendicular to the line), and the direction of a horizontal line.
enum NSLayoutFormatOptions : unsigned {
    NSLayoutFormatAlignAllLeft = 1u << NSLayoutAttributeLeft,
    NSLayoutFormatAlignAllRight = 1u << NSLayoutAttributeRight,
    NSLayoutFormatAlignAllTop = 1u << NSLayoutAttributeTop,
    NSLayoutFormatAlignAllBottom = 1u << NSLayoutAttributeBottom,
    NSLayoutFormatAlignAllLeading = 1u << NSLayoutAttributeLeading,
    NSLayoutFormatAlignAllTrailing = 1u << NSLayoutAttributeTrailing,
    NSLayoutFormatAlignAllCenterX = 1u << NSLayoutAttributeCenterX,
    NSLayoutFormatAlignAllCenterY = 1u << NSLayoutAttributeCenterY,
    NSLayoutFormatAlignAllLastBaseline = 1u << NSLayoutAttributeLastBaseline,
    NSLayoutFormatAlignAllFirstBaseline = 1u << NSLayoutAttributeFirstBaseline,
    NSLayoutFormatAlignmentMask = 0xFFFFu,
    NSLayoutFormatDirectionLeadingToTrailing = 0u << 16,
    NSLayoutFormatDirectionLeftToRight = 1u << 16,
    NSLayoutFormatDirectionRightToLeft = 2u << 16,
    NSLayoutFormatDirectionMask = 3u << 16,
};

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

/// Something constraints can refer to: a view or a layout guide.
class UILayoutItem {
public:
    virtual ~UILayoutItem() = default;
    /// The view whose coordinate space the item's frame is given in.
    virtual UIView* layoutOwnerView() const = 0;
    /// The item's frame in layoutOwnerView()'s coordinates.
    virtual CGRect layoutItemFrame() const = 0;
    /// For views: the view itself; for guides: nullptr.
    virtual UIView* layoutItemView() { return nullptr; }
    virtual std::shared_ptr<UILayoutItem> layoutItemRef() = 0;
};

class NSLayoutConstraint;
using NSLayoutConstraintRef = std::shared_ptr<NSLayoutConstraint>;

class NSLayoutAnchor {
public:
    NSLayoutAnchor(std::weak_ptr<UILayoutItem> item, NSLayoutAttribute attribute)
        : item_(std::move(item)), attribute_(attribute) {}
    std::shared_ptr<UILayoutItem> item() const { return item_.lock(); }
    NSLayoutAttribute attribute() const { return attribute_; }

    NSLayoutConstraintRef constraintEqualToAnchor(const std::shared_ptr<NSLayoutAnchor>& other,
                                                  CGFloat constant = 0) const;
    NSLayoutConstraintRef constraintGreaterThanOrEqualToAnchor(const std::shared_ptr<NSLayoutAnchor>& other,
                                                               CGFloat constant = 0) const;
    NSLayoutConstraintRef constraintLessThanOrEqualToAnchor(const std::shared_ptr<NSLayoutAnchor>& other,
                                                            CGFloat constant = 0) const;
    // Dimensions (width, height) also have these.
    NSLayoutConstraintRef constraintEqualToConstant(CGFloat constant) const;
    NSLayoutConstraintRef constraintGreaterThanOrEqualToConstant(CGFloat constant) const;
    NSLayoutConstraintRef constraintLessThanOrEqualToConstant(CGFloat constant) const;
    NSLayoutConstraintRef constraintEqualToAnchorMultiplier(const std::shared_ptr<NSLayoutAnchor>& other,
                                                            CGFloat multiplier, CGFloat constant = 0) const;

private:
    std::weak_ptr<UILayoutItem> item_;
    NSLayoutAttribute attribute_;
};
using NSLayoutXAxisAnchor = NSLayoutAnchor;
using NSLayoutYAxisAnchor = NSLayoutAnchor;
using NSLayoutDimension = NSLayoutAnchor;
using NSLayoutAnchorRef = std::shared_ptr<NSLayoutAnchor>;

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    /// item2 may be nullptr (with NSLayoutAttributeNotAnAttribute) for a constant.
    static NSLayoutConstraintRef constraintWithItem(const std::shared_ptr<UILayoutItem>& item1, NSLayoutAttribute attr1,
                                                    NSLayoutRelation relation,
                                                    const std::shared_ptr<UILayoutItem>& item2, NSLayoutAttribute attr2,
                                                    CGFloat multiplier, CGFloat constant);
    /// The constraints a visual format describes ("H:|-[a]-(>=8)-[b(==a)]-|",
    /// "V:|[background]|"): "|" is the superview of the view beside it, "-"
    /// a standard space (8 between views, 20 to the superview), "-n-" or
    /// "-(>=n@750)-" a given one, "[a(>=50,==b)]" sizes; numbers or metric
    /// names. The constraints are returned inactive. A format that does not
    /// parse, or names a view or metric it was not given, raises
    /// NSInvalidArgumentException.
    static std::vector<NSLayoutConstraintRef> constraintsWithVisualFormat(
        const std::string& format, unsigned options, const std::map<std::string, CGFloat>& metrics,
        const std::map<std::string, std::shared_ptr<UIView>>& views);
    static void activateConstraints(const std::vector<NSLayoutConstraintRef>& constraints);
    static void deactivateConstraints(const std::vector<NSLayoutConstraintRef>& constraints);
    /// Every active constraint (the solver's input).
    static std::vector<NSLayoutConstraintRef> activeConstraints();

    bool isActive() const { return active_; }
    void setActive(bool active);
    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat c);
    UILayoutPriority priority() const { return priority_; }
    /// Changing a required constraint's priority while active is misuse on the
    /// platform; here it is allowed and takes effect at the next layout.
    void setPriority(UILayoutPriority p);
    CGFloat multiplier() const { return multiplier_; }
    NSLayoutRelation relation() const { return relation_; }
    std::shared_ptr<UILayoutItem> firstItem() const { return first_.lock(); }
    std::shared_ptr<UILayoutItem> secondItem() const { return second_.lock(); }
    NSLayoutAttribute firstAttribute() const { return attr1_; }
    NSLayoutAttribute secondAttribute() const { return attr2_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& i) { identifier_ = i; }
    /// Whether an item has gone away (the constraint is then ignored).
    bool isDangling() const;

private:
    void relayout() const;
    std::weak_ptr<UILayoutItem> first_, second_;
    NSLayoutAttribute attr1_ = NSLayoutAttributeNotAnAttribute, attr2_ = NSLayoutAttributeNotAnAttribute;
    NSLayoutRelation relation_ = NSLayoutRelationEqual;
    CGFloat multiplier_ = 1, constant_ = 0;
    UILayoutPriority priority_ = UILayoutPriorityRequired;
    bool active_ = false;
    bool hasSecond_ = false;
    std::string identifier_;
};

/// A rectangle in a view that constraints can refer to (safe area, margins,
/// or a guide added by code).
class UILayoutGuide : public UILayoutItem, public std::enable_shared_from_this<UILayoutGuide> {
public:
    enum class Kind { Custom, SafeArea, Margins };
    UILayoutGuide() = default;
    explicit UILayoutGuide(Kind kind) : kind_(kind) {}
    UIView* owningView() const { return owner_; }
    void setOwningView(UIView* v) { owner_ = v; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& i) { identifier_ = i; }
    /// The frame in the owning view: the safe area or margins for those
    /// guides; for custom guides the frame its constraints give (stored).
    CGRect layoutFrame() const;
    void setLayoutFrame(CGRect f) { frame_ = f; }

    NSLayoutAnchorRef leadingAnchor() { return anchor(NSLayoutAttributeLeading); }
    NSLayoutAnchorRef trailingAnchor() { return anchor(NSLayoutAttributeTrailing); }
    NSLayoutAnchorRef leftAnchor() { return anchor(NSLayoutAttributeLeft); }
    NSLayoutAnchorRef rightAnchor() { return anchor(NSLayoutAttributeRight); }
    NSLayoutAnchorRef topAnchor() { return anchor(NSLayoutAttributeTop); }
    NSLayoutAnchorRef bottomAnchor() { return anchor(NSLayoutAttributeBottom); }
    NSLayoutAnchorRef widthAnchor() { return anchor(NSLayoutAttributeWidth); }
    NSLayoutAnchorRef heightAnchor() { return anchor(NSLayoutAttributeHeight); }
    NSLayoutAnchorRef centerXAnchor() { return anchor(NSLayoutAttributeCenterX); }
    NSLayoutAnchorRef centerYAnchor() { return anchor(NSLayoutAttributeCenterY); }

    UIView* layoutOwnerView() const override { return owner_; }
    CGRect layoutItemFrame() const override { return layoutFrame(); }
    std::shared_ptr<UILayoutItem> layoutItemRef() override { return shared_from_this(); }

private:
    NSLayoutAnchorRef anchor(NSLayoutAttribute a) { return std::make_shared<NSLayoutAnchor>(weak_from_this(), a); }
    Kind kind_ = Kind::Custom;
    UIView* owner_ = nullptr;
    CGRect frame_{};
    std::string identifier_;
};

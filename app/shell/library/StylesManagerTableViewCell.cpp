/*
 * Builds a table row in code and fills it for one style. Construction has a fixed order: the views
 * are created first, then awakeFromNib rounds the icon, which must exist by then. After that the
 * same cell can be configured again for another style, because each call sets the texts, the
 * image, the alphas and the name's position anew. The name's vertical position depends on two
 * alternative constraints, swapped according to whether there is a collection title.
 */
#include "StylesManagerTableViewCell.h"

#include <UIKit/NSAttributedString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageSymbolConfiguration.h>

namespace {
constexpr CGFloat kIconSide = 56, kMarkSide = 24, kKern = 1.4;
}  // namespace

// The constructor alone leaves the outlets null, and configureWithStyleName uses them unchecked,
// so a usable cell comes from here.
std::shared_ptr<StylesManagerTableViewCell> StylesManagerTableViewCell::make() {
    auto cell = std::make_shared<StylesManagerTableViewCell>();
    cell->buildPrototype();
    cell->awakeFromNib();
    return cell;
}

StylesManagerTableViewCell::StylesManagerTableViewCell()
    : UITableViewCell(UITableViewCellStyleDefault, "ManagedStyle") {}

void StylesManagerTableViewCell::buildPrototype() {
    setSelectionStyle(UITableViewCellSelectionStyleNone);
    auto content = contentView();

    styleIcon_ = std::make_shared<UIImageView>();
    styleIcon_->setContentMode(UIViewContentModeScaleAspectFill);
    styleIcon_->setBackgroundColor(UIColor::systemGray5Color());
    styleName_ = std::make_shared<UILabel>();
    styleName_->setFont(UIFont::fontWithName("JosefinSans-SemiBold", 17));
    styleName_->setTextColor(UIColor::labelColor());
    collectionName_ = std::make_shared<UILabel>();
    collectionName_->setFont(UIFont::systemFontOfSize(11, UIFontWeightMedium));
    collectionName_->setTextColor(UIColor::secondaryLabelColor());
    auto markConfig = UIImageSymbolConfiguration::configurationWithPointSize(17, UIImageSymbolWeightBold);
    activityIndicator_ = std::make_shared<UIImageView>(UIImage::systemImageNamed("checkmark", markConfig));
    activityIndicator_->setContentMode(UIViewContentModeCenter);
    activityIndicator_->setTintColor(UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1));

    for (auto v :
         std::initializer_list<std::shared_ptr<UIView>>{styleIcon_, styleName_, collectionName_, activityIndicator_}) {
        // Otherwise the autoresizing mask would become constraints that clash with the ones below.
        // The views also have to be in the content view before constraints tie them to it.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(v);
    }
    // The name takes what the icon and mark leave: in a content view 375 wide it runs from 16 + 56
    // + 16 = 88 to 375 - 20 - 24 - 12 = 319.
    NSLayoutConstraint::activateConstraints({
        styleIcon_->leadingAnchor()->constraintEqualToAnchor(content->leadingAnchor(), 16),
        styleIcon_->centerYAnchor()->constraintEqualToAnchor(content->centerYAnchor()),
        styleIcon_->widthAnchor()->constraintEqualToConstant(kIconSide),
        styleIcon_->heightAnchor()->constraintEqualToConstant(kIconSide),
        activityIndicator_->trailingAnchor()->constraintEqualToAnchor(content->trailingAnchor(), -20),
        activityIndicator_->centerYAnchor()->constraintEqualToAnchor(content->centerYAnchor()),
        activityIndicator_->widthAnchor()->constraintEqualToConstant(kMarkSide),
        activityIndicator_->heightAnchor()->constraintEqualToConstant(kMarkSide),
        styleName_->leadingAnchor()->constraintEqualToAnchor(styleIcon_->trailingAnchor(), 16),
        styleName_->trailingAnchor()->constraintEqualToAnchor(activityIndicator_->leadingAnchor(), -12),
        collectionName_->leadingAnchor()->constraintEqualToAnchor(styleName_->leadingAnchor()),
        collectionName_->trailingAnchor()->constraintEqualToAnchor(styleName_->trailingAnchor()),
        collectionName_->topAnchor()->constraintEqualToAnchor(styleName_->bottomAnchor(), 2),
    });
    // Name at the top with the pack title beneath, or the name centred.
    topNameLabelSpaceConstraint_ = styleName_->topAnchor()->constraintEqualToAnchor(content->topAnchor(), 16);
    // Only the centred variant starts active, which suits a row without a collection title.
    topNameLabelCenterYConstraint_ = styleName_->centerYAnchor()->constraintEqualToAnchor(content->centerYAnchor());
    topNameLabelCenterYConstraint_->setActive(true);
}

void StylesManagerTableViewCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    styleIcon_->layer()->setCornerRadius(4);
    // Aspect fill can draw past the view's edges, and a corner radius alone does not cut the
    // image.
    styleIcon_->setClipsToBounds(true);
}

void StylesManagerTableViewCell::configureWithStyleName(const std::string& name, const std::string& collectionName,
                                                        const std::shared_ptr<UIImage>& styleIcon, bool styleActive) {
    styleName_->setText(name);
    if (!collectionName.empty()) {
        NSTextAttributes kern;
        kern.kern = kKern;
        collectionName_->setAttributedText(std::make_shared<NSAttributedString>(collectionName, kern));
        // The old constraint goes off before the other goes on, here and in the other branch. With
        // both active in a row 76 high, a top at 16 and a centre at 38 would stretch the name to
        // 44.
        topNameLabelCenterYConstraint_->setActive(false);
        topNameLabelSpaceConstraint_->setActive(true);
    } else {
        // Clears the title a reused cell may still carry.
        collectionName_->setText("");
        topNameLabelSpaceConstraint_->setActive(false);
        topNameLabelCenterYConstraint_->setActive(true);
    }
    styleIcon_->setImage(styleIcon);
    // A style that is off keeps its check mark, dimmed to 0.3 like the name and icon; the
    // collection title is not dimmed.
    CGFloat alpha = styleActive ? 1.0 : 0.3;
    activityIndicator_->setAlpha(alpha);
    styleName_->setAlpha(alpha);
    styleIcon_->setAlpha(alpha);
    setNeedsLayout();
}

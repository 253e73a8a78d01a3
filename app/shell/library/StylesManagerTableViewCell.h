#pragma once
// StylesManagerTableViewCell: one row of the styles manager — the style's
// icon, its name, the title of its style pack under the name (or the name
// centred when it belongs to no pack), and a check mark whose strength shows
// whether the style is on.
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UITableView.h>

#include <memory>
#include <string>

class UIImage;

class StylesManagerTableViewCell : public UITableViewCell {
public:
    /// The row prototype "ManagedStyle" with its outlets, awoken.
    static std::shared_ptr<StylesManagerTableViewCell> make();
    StylesManagerTableViewCell();

    void awakeFromNib() override;
    void configureWithStyleName(const std::string& name, const std::string& collectionName,
                                const std::shared_ptr<UIImage>& styleIcon, bool styleActive);

    const std::shared_ptr<UIImageView>& styleIcon() const { return styleIcon_; }
    const std::shared_ptr<UILabel>& styleName() const { return styleName_; }
    const std::shared_ptr<UIImageView>& activityIndicator() const { return activityIndicator_; }
    const std::shared_ptr<UILabel>& collectionName() const { return collectionName_; }
    const NSLayoutConstraintRef& topNameLabelSpaceConstraint() const { return topNameLabelSpaceConstraint_; }
    const NSLayoutConstraintRef& topNameLabelCenterYConstraint() const { return topNameLabelCenterYConstraint_; }

private:
    void buildPrototype();

    std::shared_ptr<UIImageView> styleIcon_;
    std::shared_ptr<UILabel> styleName_;
    std::shared_ptr<UIImageView> activityIndicator_;
    std::shared_ptr<UILabel> collectionName_;
    NSLayoutConstraintRef topNameLabelSpaceConstraint_;
    NSLayoutConstraintRef topNameLabelCenterYConstraint_;
};

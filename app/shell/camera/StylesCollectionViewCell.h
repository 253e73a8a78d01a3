#pragma once
// The cells of the style strip: a style cell (icon, name, new-style dot) and
// the settings cell at the end that opens the styles manager. Both share the
// rounded white backing with a faint shadow; only a style's icon turns with
// the device.
#include "app/rendering/StyleUIModel.h"

#include <UIKit/UICollectionView.h>

class UIImageView;
class UILabel;

/// The turn that keeps a button's icon upright for a device orientation: a half turn upside
/// down, a quarter turn either way on its sides, `upright` otherwise.
double iconTurnForOrientation(long orientation, double upright = 0);

class StylesAbstractCollectionViewCell : public UICollectionViewCell {
public:
    explicit StylesAbstractCollectionViewCell(CGRect frame = CGRectZero);
    std::shared_ptr<UIView> shadowLayer() const { return shadowLayer_.lock(); }
    std::shared_ptr<UIImageView> styleIcon() const { return styleIcon_.lock(); }
    std::shared_ptr<UILabel> styleTitle() const { return styleTitle_.lock(); }

    void awakeFromNib() override { setStandardStyle(); }
    void setStandardStyle();
    /// Turns the icon for the device orientation (1 to 4); the settings cell stays upright.
    void configureCellForOrientation(long orientation);
    void layoutSubviews() override;

protected:
    std::weak_ptr<UIView> shadowLayer_;
    std::weak_ptr<UIImageView> styleIcon_;
    std::weak_ptr<UILabel> styleTitle_;
};

class StylesCollectionViewCell : public StylesAbstractCollectionViewCell {
public:
    explicit StylesCollectionViewCell(CGRect frame = CGRectZero);
    std::shared_ptr<UIView> styleNewItemIndicator() const { return styleNewItemIndicator_.lock(); }
    void awakeFromNib() override;
    void configureStyleCellWith(const StyleUIModelRef& style, bool newItem, bool markedSelected);
    void layoutSubviews() override;

private:
    std::weak_ptr<UIView> styleNewItemIndicator_;
};

/// The last cell of the strip: a gear that opens the styles manager.
class StylesSettingsCollectionViewCell : public StylesAbstractCollectionViewCell {
public:
    explicit StylesSettingsCollectionViewCell(CGRect frame = CGRectZero);
};

#pragma once
// The settings table's cell (title, icon, and by style a detail text, a
// disclosure arrow or a switch; a dimming overlay when disabled; its own idle
// and pressed backgrounds) and the option screen's cell (title and check mark).

#include "MQSettingModel.h"

#include <UIKit/UITableView.h>

#include <memory>

class UIImageView;
class UILabel;
class UISwitch;

class MQSettingCellDelegate {
public:
    virtual ~MQSettingCellDelegate() = default;
    virtual void settingCellDidToggleSwitch(const std::shared_ptr<MQSettingRow>& row,
                                            const std::shared_ptr<UISwitch>& toggleSwitch) = 0;
};

class MQSettingCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;

    std::weak_ptr<UILabel> titleLabel, detailLabel;
    std::weak_ptr<UIView> iconImageContainerView;
    std::weak_ptr<UIImageView> iconImageView, checkMarkIconImageView, disclosureImageView;
    std::weak_ptr<UISwitch> toggleSwitch;
    std::weak_ptr<UIView> disabledLayerView;

    std::shared_ptr<MQSettingCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQSettingCellDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<MQSettingRow>& row() const { return row_; }
    MQSettingCellStyle cellStyle = MQSettingCellStyle::plain;
    bool isDisabled = false;
    const std::shared_ptr<UIColor>& iconColor() const { return iconColor_; }
    void setIconColor(std::shared_ptr<UIColor> color);

    void configure(const std::shared_ptr<MQSettingRow>& row);
    void showAccessories();
    /// The idle look by interface style.
    void applyColors();
    /// The pressed look (not for disabled or switch rows).
    void applyHighlight();
    /// The switch's action: reports the row and the switch 0.25 s later.
    void toggledSwitch();
    void toggleSwitchValueChanged();

    void awakeFromNib() override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;

private:
    std::weak_ptr<MQSettingCellDelegate> delegate_;
    std::shared_ptr<MQSettingRow> row_;
    std::shared_ptr<UIColor> iconColor_;
};

class MQSettingSelectCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;

    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UIImageView> selectionIconImageView;
    std::weak_ptr<UIView> separatorView;
    const std::shared_ptr<UIColor>& accentColor() const { return accentColor_; }
    void setAccentColor(std::shared_ptr<UIColor> color);

    void applyColors();
    void applyHighlight();
    void awakeFromNib() override;
    void layoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;

private:
    std::shared_ptr<UIColor> accentColor_;
};

/// Whether a cell's look is dark: its override first, else its trait collection.
bool MQSettingCellIsDark(const UIView& cell);

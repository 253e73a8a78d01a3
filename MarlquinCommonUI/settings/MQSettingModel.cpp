/*
 * Turns raw numbers into the model's enums and builds rows. The row factories stack: each one
 * passes the common parts to a simpler factory, then fills in the private fields that its kind of
 * row adds.
 */
#include "MQSettingModel.h"

std::optional<MQSettingCellStyle> MQSettingCellStyleFromRawValue(long raw) {
    // The bounds repeat the enum's first and last values, so 5 gives checkmark and 6 gives
    // nullopt. A style added to the enum needs the upper bound raised too, or its number is
    // refused.
    if (raw < 0 || raw > 5) return std::nullopt;
    return MQSettingCellStyle(raw);
}

std::optional<MQSettingCloseButtonType> MQSettingCloseButtonTypeFromRawValue(long raw) {
    if (raw < 0 || raw > 1) return std::nullopt;
    return MQSettingCloseButtonType(raw);
}

std::optional<MQSettingCloseButtonPlacementType> MQSettingCloseButtonPlacementTypeFromRawValue(long raw) {
    if (raw < 0 || raw > 1) return std::nullopt;
    return MQSettingCloseButtonPlacementType(raw);
}

std::shared_ptr<MQSettingRow> MQSettingRow::make(std::string id, std::string title, std::shared_ptr<UIImage> icon,
                                                 MQSettingCellStyle style) {
    // make_shared calls the constructor from outside the class, which is why that constructor has
    // to be public.
    return std::make_shared<MQSettingRow>(std::move(id), std::move(title), std::move(icon), style);
}

std::shared_ptr<MQSettingRow> MQSettingRow::makeWithDetail(std::string id, std::string title,
                                                           std::shared_ptr<UIImage> icon, std::string detail,
                                                           MQSettingCellStyle style) {
    auto row = make(std::move(id), std::move(title), std::move(icon), style);
    row->detail_ = std::move(detail);
    return row;
}

std::shared_ptr<MQSettingRow> MQSettingRow::makeWithSelection(std::string id, std::string title,
                                                              std::shared_ptr<UIImage> icon, std::string detail,
                                                              std::shared_ptr<MQSettingSelectionSectionsGroup> group,
                                                              MQSettingCellStyle style) {
    auto row = makeWithDetail(std::move(id), std::move(title), std::move(icon), std::move(detail), style);
    // The group is shared, not copied, so a choice made later in one of its selections is seen by
    // whoever else holds the group.
    row->group_ = std::move(group);
    return row;
}

std::shared_ptr<MQSettingRow> MQSettingRow::makeWithToggle(std::string id, std::string title,
                                                           std::shared_ptr<UIImage> icon,
                                                           std::optional<bool> toggleSwitchStatus,
                                                           MQSettingCellStyle style) {
    auto row = make(std::move(id), std::move(title), std::move(icon), style);
    // The optional is stored as it comes: empty means that no status was given, which configure in
    // the cell treats differently from false.
    row->toggleSwitchStatus_ = toggleSwitchStatus;
    return row;
}

std::shared_ptr<MQSettingRow> MQSettingRow::makeWithSelected(std::string id, std::string title,
                                                             std::shared_ptr<UIImage> icon,
                                                             std::optional<bool> isSelected, MQSettingCellStyle style) {
    auto row = make(std::move(id), std::move(title), std::move(icon), style);
    row->isSelected_ = isSelected;
    return row;
}

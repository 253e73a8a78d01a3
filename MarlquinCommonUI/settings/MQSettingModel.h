/*
 * Holds a settings screen as a tree of shared objects: a section owns rows, a row may own a group
 * of selections, and a selection owns its options. Pointers run only downwards, so the tree forms
 * no ownership cycles. Rows come from static factories that fill private fields, and callers then
 * read them through const getters; the few public fields are the parts that can change after
 * construction. The screen's options stand apart from this tree and refer to no row.
 */
#pragma once
// A host's description of a settings screen: sections of rows with styles,
// switches and single-choice selections, the custom views above and below the
// table, and the screen's options. The screens only read this data, except
// MQSettingSelection::selectedOption, which the option screen sets.

#include <CoreGraphics/CGGeometry.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Declarations are enough here because the model only stores shared pointers to these types. Code
// that calls their methods must include the real headers.
class UIColor;
class UIImage;
class UIView;

// The values are written out because numbers are converted to styles by
// MQSettingCellStyleFromRawValue. A new style needs a wider range there and a case in
// MQSettingCell::showAccessories.
enum class MQSettingCellStyle : long {
    plain = 0,
    detail = 1,
    disclosure = 2,
    detailDisclosure = 3,
    toggle = 4,
    checkmark = 5
};
std::optional<MQSettingCellStyle> MQSettingCellStyleFromRawValue(long raw);

// An option has no id, only a title, so a selection refers to it by object: two options with equal
// titles are still different choices.
class MQSettingSelectionOption {
public:
    explicit MQSettingSelectionOption(std::string title) : title_(std::move(title)) {}
    const std::string& title() const { return title_; }

private:
    std::string title_;
};

/// One single-choice list (one section of the option screen).
class MQSettingSelection {
public:
    // The chosen option is taken as given: it is not looked up in the list, and null is accepted.
    // In the initialisers the name inside the brackets is the parameter, which hides the field of
    // the same name.
    MQSettingSelection(std::optional<std::string> sectionId,
                       std::vector<std::shared_ptr<MQSettingSelectionOption>> options,
                       std::shared_ptr<MQSettingSelectionOption> selectedOption,
                       std::optional<std::string> headerTitle = std::nullopt,
                       std::optional<std::string> footerTitle = std::nullopt)
        : sectionId(std::move(sectionId)),
          selectedOption(std::move(selectedOption)),
          options_(std::move(options)),
          headerTitle_(std::move(headerTitle)),
          footerTitle_(std::move(footerTitle)) {}

    std::optional<std::string> sectionId;
    // The host sees a new choice through its own pointer to this selection, since the rows and
    // groups share the object instead of copying it.
    std::shared_ptr<MQSettingSelectionOption> selectedOption;
    // The list itself cannot be changed through this reference, which stays valid only as long as
    // the selection lives.
    const std::vector<std::shared_ptr<MQSettingSelectionOption>>& options() const { return options_; }
    const std::optional<std::string>& headerTitle() const { return headerTitle_; }
    const std::optional<std::string>& footerTitle() const { return footerTitle_; }

private:
    std::vector<std::shared_ptr<MQSettingSelectionOption>> options_;
    std::optional<std::string> headerTitle_, footerTitle_;
};

/// The content of one option screen.
class MQSettingSelectionSectionsGroup {
public:
    MQSettingSelectionSectionsGroup(std::vector<std::shared_ptr<MQSettingSelection>> sections,
                                    std::optional<std::string> title = std::nullopt)
        : sections_(std::move(sections)), title_(std::move(title)) {}
    const std::vector<std::shared_ptr<MQSettingSelection>>& sections() const { return sections_; }
    const std::optional<std::string>& title() const { return title_; }

private:
    std::vector<std::shared_ptr<MQSettingSelection>> sections_;
    std::optional<std::string> title_;
};

/// One row of the settings table; reports name it by its id.
class MQSettingRow {
public:
    // The factories do not derive the style from the data or check that they match. A row made by
    // makeWithToggle with the plain style keeps its status, but the cell hides the switch.
    static std::shared_ptr<MQSettingRow> make(std::string id, std::string title, std::shared_ptr<UIImage> icon,
                                              MQSettingCellStyle style = MQSettingCellStyle::plain);
    static std::shared_ptr<MQSettingRow> makeWithDetail(std::string id, std::string title,
                                                        std::shared_ptr<UIImage> icon, std::string detail,
                                                        MQSettingCellStyle style);
    static std::shared_ptr<MQSettingRow> makeWithSelection(std::string id, std::string title,
                                                           std::shared_ptr<UIImage> icon, std::string detail,
                                                           std::shared_ptr<MQSettingSelectionSectionsGroup> group,
                                                           MQSettingCellStyle style);
    static std::shared_ptr<MQSettingRow> makeWithToggle(std::string id, std::string title,
                                                        std::shared_ptr<UIImage> icon,
                                                        std::optional<bool> toggleSwitchStatus,
                                                        MQSettingCellStyle style);
    static std::shared_ptr<MQSettingRow> makeWithSelected(std::string id, std::string title,
                                                          std::shared_ptr<UIImage> icon, std::optional<bool> isSelected,
                                                          MQSettingCellStyle style);

    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::shared_ptr<UIImage>& icon() const { return icon_; }
    MQSettingCellStyle style() const { return style_; }
    // Empty unless the row came from makeWithDetail or makeWithSelection; the cell shows an empty
    // text in that case.
    const std::optional<std::string>& detail() const { return detail_; }
    // Three states: on, off and not given. Test that a value is present before reading it, because
    // a plain test of the optional is also true for a stored false.
    const std::optional<bool>& toggleSwitchStatus() const { return toggleSwitchStatus_; }
    const std::optional<bool>& isSelected() const { return isSelected_; }
    // Null for rows that were not made by makeWithSelection, so check it before use.
    const std::shared_ptr<MQSettingSelectionSectionsGroup>& selectionSectionsGroup() const { return group_; }

    /// Row height in points (44 when absent); the host may change it.
    std::optional<CGFloat> height;
    // Can be changed after construction, but a cell already on display updates its dimming only
    // when it is configured again.
    bool isDisabled = false;

    // Public so that make_shared can reach it. Called directly, it leaves the detail, status,
    // selected flag and group empty, with no setter to add them later.
    MQSettingRow(std::string id, std::string title, std::shared_ptr<UIImage> icon, MQSettingCellStyle style)
        : id_(std::move(id)), title_(std::move(title)), icon_(std::move(icon)), style_(style) {}

private:
    std::string id_, title_;
    std::shared_ptr<UIImage> icon_;
    MQSettingCellStyle style_;
    std::optional<std::string> detail_;
    std::optional<bool> toggleSwitchStatus_, isSelected_;
    std::shared_ptr<MQSettingSelectionSectionsGroup> group_;
};

// Which rows a section has, and their order, is fixed at construction. The row objects are shared,
// though, so a row's height or isDisabled can still be changed through the pointers.
class MQSettingSection {
public:
    MQSettingSection(std::vector<std::shared_ptr<MQSettingRow>> rows, std::optional<std::string> header = std::nullopt,
                     std::optional<std::string> footer = std::nullopt)
        : rows_(std::move(rows)), headerTitle_(std::move(header)), footerTitle_(std::move(footer)) {}
    const std::vector<std::shared_ptr<MQSettingRow>>& rows() const { return rows_; }
    const std::optional<std::string>& headerTitle() const { return headerTitle_; }
    const std::optional<std::string>& footerTitle() const { return footerTitle_; }

private:
    std::vector<std::shared_ptr<MQSettingRow>> rows_;
    std::optional<std::string> headerTitle_, footerTitle_;
};

/// A host view placed above or below the whole table.
class MQSettingRowCustomViewModel {
public:
    // The height is stored as passed in and is not read from the view, so the two can differ.
    MQSettingRowCustomViewModel(std::shared_ptr<UIView> view, CGFloat height)
        : view_(std::move(view)), height_(height) {}
    const std::shared_ptr<UIView>& view() const { return view_; }
    CGFloat height() const { return height_; }

private:
    std::shared_ptr<UIView> view_;
    CGFloat height_;
};

// The numbers 0 and 1 are what the two FromRawValue functions below accept; other values give
// nullopt.
enum class MQSettingCloseButtonType : long { close = 0, done = 1 };
enum class MQSettingCloseButtonPlacementType : long { left = 0, right = 1 };
std::optional<MQSettingCloseButtonType> MQSettingCloseButtonTypeFromRawValue(long raw);
std::optional<MQSettingCloseButtonPlacementType> MQSettingCloseButtonPlacementTypeFromRawValue(long raw);

/// Everything about the settings screen that is not row data.
class MQSettingsOptions {
public:
    // Header and footer are null by default, so a screen without custom views needs no
    // placeholder, and readers must test them first.
    std::shared_ptr<MQSettingRowCustomViewModel> header;
    std::shared_ptr<MQSettingRowCustomViewModel> footer;
    // Unspecified forces neither look. Cell colours then follow the trait collection, unless the
    // cell has an override of its own.
    UIUserInterfaceStyle userInterfaceStyle = UIUserInterfaceStyleUnspecified;
    bool isScrollBarsVisible = true;
    UIModalPresentationStyle presentationStyle = UIModalPresentationPageSheet;
    // The three colours are null until the host sets them, so code that reads them must allow for
    // a missing colour.
    std::shared_ptr<UIColor> iconColor;
    std::shared_ptr<UIColor> accentColor;
    std::shared_ptr<UIColor> viewBackgroundColor;
    MQSettingCloseButtonType closeButtonType = MQSettingCloseButtonType::close;
    MQSettingCloseButtonPlacementType closeButtonPlacement = MQSettingCloseButtonPlacementType::right;
};

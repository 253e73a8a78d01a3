/*
 * Colours, fills and lays out two kinds of table cell, and registers the nib builders that make
 * them in code. A builder creates the subviews, hands ownership to the view tree and leaves the
 * cell with weak pointers, so the methods lock a subview before they touch it. For a settings row,
 * configure copies the row's data into the subviews and lets showAccessories set the hidden flags;
 * layoutSubviews later reads those flags to share out the width. Colours are chosen when
 * applyColors or applyHighlight runs, so a change of interface style has to run applyColors again.
 */
#include "MQSettingCells.h"

#include "MQFrameworkNibs.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSLog.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UISwitch.h>

namespace {

// Shared by both cells, made once per process.
const std::shared_ptr<UIColor>& white() {
    static const auto c = UIColor::whiteColor();
    return c;
}

const std::shared_ptr<UIColor>& faintWhite() {
    static const auto c = UIColor::colorWithWhite(1, 0.05);
    return c;
}

/// Background of an idle row by interface style.
std::shared_ptr<UIColor> idleBackground(const UIView& cell) {
    return MQSettingCellIsDark(cell) ? faintWhite() : white();
}

/// The pressed background by interface style.
std::shared_ptr<UIColor> pressedBackground(const UIView& cell) {
    // A forced style gets a fixed colour: black at 5 percent for light, white at 10 percent for
    // dark. Without an override the system label colour is used, and only its alpha is picked from
    // the current traits.
    switch (cell.overrideUserInterfaceStyle()) {
    case UIUserInterfaceStyleLight: return UIColor::colorWithWhite(0, 0.05);
    case UIUserInterfaceStyleDark: return UIColor::colorWithWhite(1, 0.1);
    default:
        return UIColor::labelColor()->colorWithAlphaComponent(
            cell.traitCollection().userInterfaceStyle == UIUserInterfaceStyleDark ? 0.1 : 0.05);
    }
}

/// A secondary colour (detail text, arrows, separators) by interface style.
std::shared_ptr<UIColor> secondary(const UIView& cell, CGFloat alpha) {
    // The alpha stays the same in both styles and only the base colour flips: alpha 0.4 gives 40
    // percent black in a light cell and 40 percent white in a dark one.
    switch (cell.overrideUserInterfaceStyle()) {
    case UIUserInterfaceStyleLight: return UIColor::colorWithWhite(0, alpha);
    case UIUserInterfaceStyleDark: return UIColor::colorWithWhite(1, alpha);
    default: return UIColor::labelColor()->colorWithAlphaComponent(alpha);
    }
}

std::shared_ptr<UILabel> label(CGFloat size, std::shared_ptr<UIColor> color) {
    auto l = std::make_shared<UILabel>();
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(std::move(color));
    l->setNumberOfLines(1);
    return l;
}

}  // namespace

bool MQSettingCellIsDark(const UIView& cell) {
    switch (cell.overrideUserInterfaceStyle()) {
    case UIUserInterfaceStyleLight: return false;
    case UIUserInterfaceStyleDark: return true;
    default: return cell.traitCollection().userInterfaceStyle == UIUserInterfaceStyleDark;
    }
}

// The tint sits on the image view, not on the image, so it survives configure and prepareForReuse,
// which only swap the image.
void MQSettingCell::setIconColor(std::shared_ptr<UIColor> color) {
    iconColor_ = std::move(color);
    if (auto icon = iconImageView.lock()) icon->setTintColor(iconColor_);
}

// The row must not be null, since it is read without a test. It is also kept, because
// applyHighlight and toggledSwitch need it after this call.
void MQSettingCell::configure(const std::shared_ptr<MQSettingRow>& row) {
    row_ = row;
    // This is a copy taken now. If the host changes the row's flag later, the overlay follows only
    // at the next configure, while applyHighlight reads the row itself and sees the change at
    // once.
    isDisabled = row->isDisabled;
    if (auto overlay = disabledLayerView.lock()) overlay->setHidden(!isDisabled);
    setSelectionStyle(UITableViewCellSelectionStyleNone);
    if (auto t = titleLabel.lock()) t->setText(row->title());
    if (auto d = detailLabel.lock()) d->setText(row->detail().value_or(""));
    // The style has to be stored before showAccessories runs, because that method switches on
    // cellStyle and not on the row.
    cellStyle = row->style();
    showAccessories();
    // The test asks whether a status was given, not whether it is on: a stored false still gets in
    // and turns the switch off. The change is not animated, since the row is only being displayed.
    if (row->toggleSwitchStatus())
        if (auto s = toggleSwitch.lock()) s->setOn(*row->toggleSwitchStatus(), false);
    // A row without an icon skips this block and counts on prepareForReuse having removed the
    // previous row's image; layoutSubviews then hides the container.
    if (row->icon())
        if (auto icon = iconImageView.lock()) {
            icon->setImage(row->icon());
            icon->sizeToFit();
        }
    // The icon and the hidden flags may have changed, and both decide where the title starts and
    // ends.
    setNeedsLayout();
}

void MQSettingCell::showAccessories() {
    auto detail = detailLabel.lock();
    auto disclosure = disclosureImageView.lock();
    auto sw = toggleSwitch.lock();
    auto check = checkMarkIconImageView.lock();
    // Everything is hidden first so that a reused cell shows nothing left over from its last row.
    // The casts give the four pointers one common type for the list, and missing views are
    // skipped.
    for (UIView* v : {(UIView*)detail.get(), (UIView*)disclosure.get(), (UIView*)sw.get(), (UIView*)check.get()})
        if (v) v->setHidden(true);
    setSelectionStyle(UITableViewCellSelectionStyleDefault);
    switch (cellStyle) {
    case MQSettingCellStyle::detail:
        if (detail) detail->setHidden(false);
        break;
    case MQSettingCellStyle::disclosure:
        if (disclosure) disclosure->setHidden(false);
        break;
    case MQSettingCellStyle::detailDisclosure:
        if (detail) detail->setHidden(false);
        if (disclosure) disclosure->setHidden(false);
        break;
    case MQSettingCellStyle::toggle:
        if (sw) sw->setHidden(false);
        break;
    case MQSettingCellStyle::plain:
    case MQSettingCellStyle::checkmark: break;
    }
}

void MQSettingCell::applyColors() {
    setBackgroundColor(idleBackground(*this));
    if (auto d = detailLabel.lock()) d->setTextColor(secondary(*this, 0.4));
    if (auto a = disclosureImageView.lock()) a->setTintColor(secondary(*this, 0.4));
    if (auto t = titleLabel.lock())
        t->setTextColor(MQSettingCellIsDark(*this) ? white() : UIColor::colorWithWhite(0, 1));
    // An alpha of 0.6 in the background colour lets 40 percent of the row show through, which
    // makes a disabled row look dimmed but still readable.
    if (auto overlay = disabledLayerView.lock())
        overlay->setBackgroundColor(UIColor::systemBackgroundColor()->colorWithAlphaComponent(0.6));
}

void MQSettingCell::applyHighlight() {
    // A cell that was never configured has no row and stays idle. To end the pressed look, call
    // applyColors, which sets the idle background again.
    if (!row_ || row_->isDisabled || cellStyle == MQSettingCellStyle::toggle) return;
    setBackgroundColor(pressedBackground(*this));
}

void MQSettingCell::toggledSwitch() {
    if (!row_) return;
    // The row is captured now, so the report names the row that was switched even if the cell is
    // given another row during the delay. The cell is held weakly, so the wait does not keep it
    // alive.
    auto row = row_;
    std::weak_ptr<UIView> weak = sharedView();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.25 * 1e9)), dispatch_get_main_queue(), [weak, row] {
        auto cell = std::static_pointer_cast<MQSettingCell>(weak.lock());
        // If the cell is gone when the delay ends, the report is dropped.
        if (!cell) return;
        // The delegate is looked up when the delay ends, so one that was replaced or released
        // meanwhile is not called.
        if (auto d = cell->delegate()) d->settingCellDidToggleSwitch(row, cell->toggleSwitch.lock());
    });
}

void MQSettingCell::toggleSwitchValueChanged() { LogDebug("Value Changed"); }

void MQSettingCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    isDisabled = false;
    // The subview pointers must be set before this runs, as the nib builder does; otherwise the
    // locks yield null and the steps are skipped.
    if (auto overlay = disabledLayerView.lock()) overlay->setHidden(true);
    if (auto icon = iconImageView.lock()) icon->setImage(nullptr);
    applyColors();
}

void MQSettingCell::prepareForReuse() {
    if (auto t = titleLabel.lock()) t->setText("");
    if (auto d = detailLabel.lock()) d->setText("");
    if (auto icon = iconImageView.lock()) icon->setImage(nullptr);
}

void MQSettingCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGSize s = bounds().size;
    // Layout works from both edges: x moves right past the icon, right moves left past each
    // visible accessory, and the title gets what remains between them.
    CGFloat x = 16;
    if (auto container = iconImageContainerView.lock()) {
        auto icon = iconImageView.lock();
        const bool hasIcon = icon && icon->image();
        container->setHidden(!hasIcon);
        if (hasIcon) {
            // The 28-point container is centred vertically and the 24-point icon sits 2 points
            // inside it. The title then starts at 16 + 28 + 12 = 56 instead of 16.
            container->setFrame(CGRectMake(x, (s.height - 28) / 2, 28, 28));
            icon->setFrame(CGRectMake(2, 2, 24, 24));
            icon->layer()->layoutIfNeeded();
            icon->layoutIfNeeded();
            x += 28 + 12;
        }
    }
    // In a cell 375 wide right starts at 359. A visible switch takes x 308 to 359 and moves right
    // to 300, which leaves an 8-point gap; hidden accessories take no room.
    CGFloat right = s.width - 16;
    if (auto sw = toggleSwitch.lock(); sw && !sw->isHidden()) {
        sw->setFrame(CGRectMake(right - 51, (s.height - 31) / 2, 51, 31));
        right -= 51 + 8;
    }
    if (auto arrow = disclosureImageView.lock(); arrow && !arrow->isHidden()) {
        arrow->setFrame(CGRectMake(right - 10, (s.height - 16) / 2, 10, 16));
        right -= 10 + 8;
    }
    if (auto check = checkMarkIconImageView.lock(); check && !check->isHidden()) {
        check->setFrame(CGRectMake(right - 18, (s.height - 18) / 2, 18, 18));
        right -= 18 + 8;
    }
    CGFloat detailWidth = 0;
    if (auto d = detailLabel.lock(); d && !d->isHidden()) {
        // The detail text gets at most half of the free width so that the title keeps a share.
        // With an icon and an arrow in a 375-point cell, x is 56 and right is 341, so a text
        // needing 180 points is cut to 142.5 and the title is left 134.5.
        detailWidth = std::min(d->sizeThatFits(CGSizeMake(s.width / 2, s.height)).width, (right - x) * 0.5);
        d->setFrame(CGRectMake(right - detailWidth, 0, detailWidth, s.height));
        right -= detailWidth + 8;
    }
    // The width is held at zero or more, since in a very narrow cell the accessories can push
    // right below x.
    if (auto t = titleLabel.lock()) t->setFrame(CGRectMake(x, 0, std::max<CGFloat>(0, right - x), s.height));
    if (auto overlay = disabledLayerView.lock()) overlay->setFrame(bounds());
}

void MQSettingCell::traitCollectionDidChange(const UITraitCollection& previous) {
    UITableViewCell::traitCollectionDidChange(previous);
    // The idle background and the title colour are fixed colours picked for one style, so they
    // must be picked again here. This also replaces a pressed background with the idle one.
    applyColors();
}

void MQSettingSelectCell::setAccentColor(std::shared_ptr<UIColor> color) {
    accentColor_ = std::move(color);
    if (auto check = selectionIconImageView.lock()) check->setTintColor(accentColor_);
}

void MQSettingSelectCell::applyColors() {
    setBackgroundColor(idleBackground(*this));
    if (auto line = separatorView.lock()) line->setBackgroundColor(secondary(*this, 0.1));
}

// There is no guard as in MQSettingCell, because this cell holds no row that could be disabled or
// carry a switch.
void MQSettingSelectCell::applyHighlight() { setBackgroundColor(pressedBackground(*this)); }

void MQSettingSelectCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    // The cell starts unmarked. layoutSubviews places the check mark even while it is hidden, so
    // showing it later needs no new layout.
    if (auto check = selectionIconImageView.lock()) check->setHidden(true);
    setBackgroundColor(UIColor::clearColor());
    if (auto t = titleLabel.lock()) t->setTextColor(UIColor::labelColor());
    applyColors();
}

void MQSettingSelectCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGSize s = bounds().size;
    if (auto check = selectionIconImageView.lock())
        check->setFrame(CGRectMake(s.width - 16 - 20, (s.height - 20) / 2, 20, 20));
    // In a 375-point cell the title ends at 331 and the check mark starts at 339. The space is
    // kept free whether or not the mark shows, so titles do not shift when the choice changes.
    if (auto t = titleLabel.lock()) t->setFrame(CGRectMake(16, 0, s.width - 16 - 44, s.height));
    if (auto line = separatorView.lock()) line->setFrame(CGRectMake(16, s.height - 0.5, s.width - 16, 0.5));
}

void MQSettingSelectCell::traitCollectionDidChange(const UITraitCollection& previous) {
    UITableViewCell::traitCollectionDidChange(previous);
    applyColors();
}

// Both nibs must be registered before a table asks for them by name. Each builder run makes a
// fresh cell with its own subviews.
void MQFrameworkNibs::registerSettingsNibs() {
    UINib::registerNib("MQSettingCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQSettingCell>(UITableViewCellStyleDefault, "MQSettingCell");
        auto content = cell->contentView();
        auto container = std::make_shared<UIView>();
        auto icon = std::make_shared<UIImageView>();
        icon->setContentMode(UIViewContentModeScaleAspectFit);
        container->addSubview(icon);
        auto title = label(17, UIColor::labelColor());
        auto detail = label(17, UIColor::secondaryLabelColor());
        detail->setTextAlignment(NSTextAlignmentRight);
        auto check = std::make_shared<UIImageView>(UIImage::systemImageNamed("checkmark"));
        auto arrow = std::make_shared<UIImageView>(UIImage::systemImageNamed("chevron.right"));
        arrow->setContentMode(UIViewContentModeScaleAspectFit);
        auto sw = std::make_shared<UISwitch>();
        // The action captures a raw pointer on purpose: the cell owns the switch through its
        // content view, so a shared pointer stored in the switch's action would form a cycle and
        // keep the cell alive.
        MQSettingCell* raw = cell.get();
        sw->addTarget(
            raw,
            [raw](UIControl*) {
                raw->toggledSwitch();
                raw->toggleSwitchValueChanged();
            },
            UIControlEventValueChanged);
        auto overlay = std::make_shared<UIView>();
        for (auto& v : std::initializer_list<std::shared_ptr<UIView>>{container, title, detail, check, arrow, sw})
            content->addSubview(v);
        // The overlay goes on the cell itself and not on the content view, so it lies above all
        // the row's content and can be sized with the cell's bounds.
        cell->addSubview(overlay);
        // These fields are weak, so the views must already have a parent: once the local pointers
        // end with this function, only the view tree keeps them alive.
        cell->iconImageContainerView = container;
        cell->iconImageView = icon;
        cell->titleLabel = title;
        cell->detailLabel = detail;
        cell->checkMarkIconImageView = check;
        cell->disclosureImageView = arrow;
        cell->toggleSwitch = sw;
        cell->disabledLayerView = overlay;
        return {cell};
    });
    UINib::registerNib("MQSettingSelectCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQSettingSelectCell>(UITableViewCellStyleDefault, "MQSettingSelectCell");
        auto title = label(17, UIColor::labelColor());
        auto check = std::make_shared<UIImageView>(UIImage::systemImageNamed("checkmark"));
        check->setContentMode(UIViewContentModeScaleAspectFit);
        auto line = std::make_shared<UIView>();
        cell->contentView()->addSubview(title);
        cell->contentView()->addSubview(check);
        cell->contentView()->addSubview(line);
        cell->titleLabel = title;
        cell->selectionIconImageView = check;
        cell->separatorView = line;
        return {cell};
    });
}

/*
 * Lays out, measures and builds the rows of the about table. registerAboutNibs registers a factory
 * per cell kind, which creates the labels and images, adds them to the content view and stores
 * them in the cell's weak outlets. MQAboutVC fills those outlets, then asks preferredHeight for
 * the row height, while layoutSubviews places the same views. The two methods repeat the same
 * margins and gaps, so a change in one must be made in the other or text is cut off. Taps on
 * button and app rows end in openLink, unless a button row has its own action.
 */
#include "MQAboutCells.h"

#include "MQAlertHelper.h"
#include "MQFrameworkNibs.h"
#include "MQSquircleViews.h"
#include "MQViewStyling.h"

#include <Foundation/NSURL.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UITopMostController.h>

#include <algorithm>

namespace {

constexpr CGFloat kSide = 20;  // side margin of every row

// With lines at 0 the label wraps freely, so textHeight grows with the text; callers pass 1 where
// the text must stay on a single line.
std::shared_ptr<UILabel> makeLabel(CGFloat size, UIFontWeight weight, std::shared_ptr<UIColor> color, long lines = 0) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(size, weight));
    label->setTextColor(std::move(color));
    label->setNumberOfLines(lines);
    return label;
}

// A label that is gone or empty takes no height, though the callers still add their fixed gaps
// around it.
CGFloat textHeight(const std::weak_ptr<UILabel>& weak, CGFloat width) {
    auto label = weak.lock();
    if (!label || label->text().empty()) return 0;
    // The width is kept at 1 or more because callers subtract margins: a row 30 wide would
    // otherwise ask for 30 - 40 = -10. The height of 10000 merely leaves the text room to wrap.
    return label->sizeThatFits(CGSizeMake(std::max<CGFloat>(1, width), 10000)).height;
}

/// Opens the link with the desktop's handler for it; where nothing can open it, an alert over the
/// screen showing `from` says so and gives the address.
void openLink(UIView& from, const std::optional<std::string>& link) {
    if (!link) return;
    // The answer from openURL may come after the row has gone, so the view is held weakly. The
    // address is copied because prepareForReuse can reset the cell's link in the meantime.
    std::weak_ptr<UIView> weak = from.sharedView();
    auto told = [weak, address = *link](bool opened) {
        if (opened) return;
        auto view = weak.lock();
        // Prefers the top controller of the window the row is in; a row that has left its window
        // falls back to the general lookup, and with no controller at all the failure goes
        // unreported.
        auto presenter = view && view->window() ? UITopMostController(view->window()) : UITopMostController();
        if (!presenter) return;
        MQAlertModel alert;
        alert.title = "Cannot Open Link";
        alert.message = "Nothing on this computer can open " + address + ".";
        alert.action1 = {MQAlertHelper::Actions::ok, UIAlertActionStyleDefault};
        MQAlertHelper::showAlert(alert, presenter, nullptr, nullptr);
    };
    NSURL url = NSURL::URLWithString(*link);
    // An invalid address never reaches openURL; it takes the same failure path, so the user sees
    // the same alert either way.
    if (!url.isValid()) {
        told(false);
        return;
    }
    UIApplication::sharedApplication()->openURL(url, Plist::dictionary(), told);
}

// MQAboutVC turns row selection off, so this recognizer is what carries a tap to doTap. The
// callers capture a bare this: the recognizer is attached to the cell, and a strong reference
// would make the cell keep itself alive.
void addTap(UITableViewCell& cell, std::function<void()> action) {
    auto tap = std::make_shared<UITapGestureRecognizer>([action](UIGestureRecognizer*) { action(); });
    cell.addGestureRecognizer(tap);
}

}  // namespace

// Numbers outside the enum's range give nullopt instead of an enum value without a name: 2 gives
// macOS, 3 gives nothing.
std::optional<MQAppPlatformType> MQAppPlatformTypeFromRawValue(long raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return MQAppPlatformType(raw);
}

// Masthead: the icon centred at the top, the name and the version line below it.

void MQAboutTableViewMastheadCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGFloat w = bounds().size.width;
    if (auto icon = iconImageView.lock()) {
        // Centres the 88-point icon: in a row 320 wide it starts at (320 - 88) / 2 = 116. It ends
        // at 20 + 88 = 108, which leaves 12 points before the text at 120.
        icon->setFrame(CGRectMake((w - 88) / 2, 20, 88, 88));
        icon->layer()->setBorderWidth(0.5);
        icon->layer()->setBorderColor(UIColor::quaternaryLabelColor()->CGColor());
    }
    CGFloat y = 120;
    // Measured outside the lock because the version line is placed from it; with an empty name the
    // version moves up to 120 + 4 = 124.
    const CGFloat nameHeight = textHeight(appNameLabel, w - 2 * kSide);
    if (auto name = appNameLabel.lock()) name->setFrame(CGRectMake(kSide, y, w - 2 * kSide, nameHeight));
    y += nameHeight + 4;
    if (auto version = appVersionLabel.lock())
        version->setFrame(CGRectMake(kSide, y, w - 2 * kSide, textHeight(appVersionLabel, w - 2 * kSide)));
}

CGFloat MQAboutTableViewMastheadCell::preferredHeight(CGFloat width) const {
    return 120 + textHeight(appNameLabel, width - 2 * kSide) + 4 + textHeight(appVersionLabel, width - 2 * kSide) + 20;
}

// Text: one paragraph.

void MQAboutTableViewTextCell::prepareForReuse() {
    if (auto label = bodyText.lock()) label->setText("");
}

void MQAboutTableViewTextCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGFloat w = bounds().size.width;
    if (auto label = bodyText.lock())
        label->setFrame(CGRectMake(kSide, 12, w - 2 * kSide, textHeight(bodyText, w - 2 * kSide)));
}

CGFloat MQAboutTableViewTextCell::preferredHeight(CGFloat width) const {
    // The 24 is the 12 points above the paragraph in layoutSubviews plus the same below it.
    return textHeight(bodyText, width - 2 * kSide) + 24;
}

// Button: a symbol and a title in the screen's tint.

void MQAboutTableViewButtonCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    addTap(*this, [this] { doTap(); });
}

void MQAboutTableViewButtonCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGSize s = bounds().size;
    if (auto icon = buttonIcon.lock()) icon->setFrame(CGRectMake(kSide, (s.height - 24) / 2, 24, 24));
    if (auto label = buttonLabel.lock()) {
        // The tint is read at each layout, so the label takes the accent colour set on the
        // screen's view in place of the blue it was built with.
        label->setTextColor(tintColor());
        // The title starts 36 points after the margin, 24 for the icon and 12 for the gap; in a
        // row 320 wide it gets 320 - 40 - 36 = 244.
        label->setFrame(CGRectMake(kSide + 36, 0, s.width - kSide * 2 - 36, s.height));
    }
}

void MQAboutTableViewButtonCell::prepareForReuse() {
    if (auto label = buttonLabel.lock()) label->setText("");
    if (auto icon = buttonIcon.lock()) icon->setImage(nullptr);
    link.reset();
    // The action must go as well as the link: doTap prefers it, so one left over from an earlier
    // row would run in place of the new row's link.
    action = nullptr;
}

void MQAboutTableViewButtonCell::doTap() {
    if (action) {
        action();
        return;
    }
    openLink(*this, link);
}

CGFloat MQAboutTableViewButtonCell::preferredHeight(CGFloat) const { return 52; }

// Another app of the maker: icon, name, blurb and platform badges.

void MQAboutTableViewAppLinkCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    if (auto icon = iconImageView.lock()) icon->setBackgroundColor(UIColor::clearColor());
    addTap(*this, [this] { doTap(); });
    // No platforms are set yet at this point, so both badges start hidden until the row is
    // configured.
    updatePlatformBadges();
    const bool light = traitCollection().userInterfaceStyle == UIUserInterfaceStyleLight;
    // Any style other than light gets the stronger values: text at 0.6 over a background at 0.1,
    // against 0.4 over 0.05 in light.
    const auto text = UIColor::labelColor()->colorWithAlphaComponent(light ? 0.4 : 0.6);
    const auto background = UIColor::labelColor()->colorWithAlphaComponent(light ? 0.05 : 0.1);
    for (auto& badge : {iOSBadgeView.lock(), macOSBadgeView.lock()}) {
        if (!badge) continue;
        badge->setBackgroundColor(background);
        MQUIView::applyCornerType(*badge, CornerType::squircleRadius(3));
    }
    for (auto& label : {iOSBadgeLabel.lock(), macOSBadgeLabel.lock()})
        if (label) label->setTextColor(text);
}

void MQAboutTableViewAppLinkCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGFloat w = bounds().size.width;
    // The text column starts at 20 + 60 + 14 = 94, right of the icon; a row 320 wide leaves it 320
    // - 94 - 20 = 206.
    const CGFloat textX = kSide + 60 + 14, textW = w - textX - kSide;
    if (auto icon = iconImageView.lock()) icon->setFrame(CGRectMake(kSide, 14, 60, 60));
    CGFloat y = 14;
    const CGFloat nameHeight = textHeight(appNameLabel, textW);
    if (auto name = appNameLabel.lock()) name->setFrame(CGRectMake(textX, y, textW, nameHeight));
    y += nameHeight + 2;
    const CGFloat blurbHeight = textHeight(appDescriptionLabel, textW);
    if (auto blurb = appDescriptionLabel.lock()) blurb->setFrame(CGRectMake(textX, y, textW, blurbHeight));
    y += blurbHeight + 6;
    CGFloat x = textX;
    const std::pair<std::shared_ptr<UIView>, std::shared_ptr<UILabel>> badges[] = {
        {iOSBadgeView.lock(), iOSBadgeLabel.lock()}, {macOSBadgeView.lock(), macOSBadgeLabel.lock()}};
    for (const auto& [badge, label] : badges) {
        // A hidden badge does not advance x, so a macOS badge shown alone takes the first place.
        if (!badge || !label || badge->isHidden()) continue;
        const CGFloat labelWidth = label->sizeThatFits(CGSizeMake(200, 20)).width;
        badge->setFrame(CGRectMake(x, y, labelWidth + 10, 18));
        // The label is a subview of the badge, so its 5-point inset counts from the badge's edge.
        // A label 20 wide gives a badge 30 wide, and the next one starts 36 further on, after a
        // gap of 6.
        label->setFrame(CGRectMake(5, 0, labelWidth, 18));
        // Applied again after the frame is set, since the badge's width has just been fitted to
        // its label.
        MQUIView::applyCornerType(*badge, CornerType::squircleRadius(3));
        x += labelWidth + 16;
    }
}

void MQAboutTableViewAppLinkCell::prepareForReuse() {
    link.reset();
    if (auto name = appNameLabel.lock()) name->setText("");
    if (auto blurb = appDescriptionLabel.lock()) blurb->setText("");
    supportedPlatforms.clear();
    updatePlatformBadges();
}

// supportedPlatforms is a plain field, so whoever changes it has to call this afterwards. The
// value other has no badge and hides or shows nothing.
void MQAboutTableViewAppLinkCell::updatePlatformBadges() {
    auto has = [&](MQAppPlatformType p) {
        return std::find(supportedPlatforms.begin(), supportedPlatforms.end(), p) != supportedPlatforms.end();
    };
    if (auto badge = iOSBadgeView.lock()) badge->setHidden(!has(MQAppPlatformType::iOS));
    if (auto badge = macOSBadgeView.lock()) badge->setHidden(!has(MQAppPlatformType::macOS));
    // Showing or hiding one badge can move the other, so the row is laid out again.
    setNeedsLayout();
}

void MQAboutTableViewAppLinkCell::doTap() { openLink(*this, link); }

CGFloat MQAboutTableViewAppLinkCell::preferredHeight(CGFloat width) const {
    const CGFloat textW = width - (kSide + 60 + 14) - kSide;
    // Adds up the same gaps as layoutSubviews and counts the 18-point badge line even when both
    // badges are hidden.
    const CGFloat text = textHeight(appNameLabel, textW) + 2 + textHeight(appDescriptionLabel, textW) + 6 + 18;
    // The row is never lower than its icon: text of 46 gives 60 + 28 = 88, text of 78 gives 78 +
    // 28 = 106. The 28 is 14 above and 14 below.
    return std::max<CGFloat>(60, text) + 28;
}

// Footer: the legal text.

void MQAboutTableViewFooter::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGFloat w = bounds().size.width;
    if (auto label = legalStatement.lock())
        label->setFrame(CGRectMake(kSide, 12, w - 2 * kSide, textHeight(legalStatement, w - 2 * kSide)));
}

CGFloat MQAboutTableViewFooter::preferredHeight(CGFloat width) const {
    return textHeight(legalStatement, width - 2 * kSide) + 24;
}

// The names must match the identifiers MQAboutVC registers and dequeues with. Register before the
// screen loads its nibs.
void MQFrameworkNibs::registerAboutNibs() {
    UINib::registerNib("MQAboutTableViewMastheadCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell =
            std::make_shared<MQAboutTableViewMastheadCell>(UITableViewCellStyleDefault, "MQAboutTableViewMastheadCell");
        auto icon = std::make_shared<MQSquircleImageView>();
        icon->cornerRadius = 20;
        icon->setClipsToBounds(true);
        icon->setContentMode(UIViewContentModeScaleAspectFill);
        auto name = makeLabel(22, UIFontWeightBold, UIColor::labelColor());
        name->setTextAlignment(NSTextAlignmentCenter);
        auto version = makeLabel(13, UIFontWeightRegular, UIColor::secondaryLabelColor(), 1);
        version->setTextAlignment(NSTextAlignmentCenter);
        // The outlets are weak, so the content view is what keeps these views alive once the
        // factory returns; a view not added here would leave its outlet empty.
        for (auto& v : std::initializer_list<std::shared_ptr<UIView>>{icon, name, version})
            cell->contentView()->addSubview(v);
        cell->iconImageView = icon;
        cell->appNameLabel = name;
        cell->appVersionLabel = version;
        return {cell};
    });
    UINib::registerNib("MQAboutTableViewTextCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQAboutTableViewTextCell>(UITableViewCellStyleDefault, "MQAboutTableViewTextCell");
        auto body = makeLabel(15, UIFontWeightRegular, UIColor::labelColor());
        cell->contentView()->addSubview(body);
        cell->bodyText = body;
        return {cell};
    });
    UINib::registerNib("MQAboutTableViewButtonCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell =
            std::make_shared<MQAboutTableViewButtonCell>(UITableViewCellStyleDefault, "MQAboutTableViewButtonCell");
        auto icon = std::make_shared<UIImageView>();
        icon->setContentMode(UIViewContentModeScaleAspectFit);
        auto label = makeLabel(17, UIFontWeightMedium, UIColor::systemBlueColor(), 1);
        cell->contentView()->addSubview(icon);
        cell->contentView()->addSubview(label);
        cell->buttonIcon = icon;
        cell->buttonLabel = label;
        return {cell};
    });
    UINib::registerNib("MQAboutTableViewAppLinkCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell =
            std::make_shared<MQAboutTableViewAppLinkCell>(UITableViewCellStyleDefault, "MQAboutTableViewAppLinkCell");
        auto icon = std::make_shared<MQSquircleImageView>();
        icon->cornerRadius = 14;
        icon->setClipsToBounds(true);
        icon->setContentMode(UIViewContentModeScaleAspectFill);
        auto name = makeLabel(16, UIFontWeightSemibold, UIColor::labelColor(), 1);
        auto blurb = makeLabel(13, UIFontWeightRegular, UIColor::secondaryLabelColor());
        cell->contentView()->addSubview(icon);
        cell->contentView()->addSubview(name);
        cell->contentView()->addSubview(blurb);
        // Builds one badge and fills the two outlets passed by reference. The text is set just
        // here; prepareForReuse leaves it alone and only the badge's visibility changes.
        auto badge = [&](const char* text, std::weak_ptr<UIView>& view, std::weak_ptr<UILabel>& label) {
            auto b = std::make_shared<UIView>();
            auto l = makeLabel(11, UIFontWeightSemibold, UIColor::secondaryLabelColor(), 1);
            l->setText(text);
            b->addSubview(l);
            cell->contentView()->addSubview(b);
            view = b;
            label = l;
        };
        badge("iOS", cell->iOSBadgeView, cell->iOSBadgeLabel);
        badge("macOS", cell->macOSBadgeView, cell->macOSBadgeLabel);
        cell->iconImageView = icon;
        cell->appNameLabel = name;
        cell->appDescriptionLabel = blurb;
        return {cell};
    });
    UINib::registerNib("MQAboutTableViewFooter", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQAboutTableViewFooter>(UITableViewCellStyleDefault, "MQAboutTableViewFooter");
        auto legal = makeLabel(12, UIFontWeightRegular, UIColor::secondaryLabelColor());
        cell->contentView()->addSubview(legal);
        cell->legalStatement = legal;
        return {cell};
    });
}

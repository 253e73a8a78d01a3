/*
 * Builds the popovers in which the user picks a still's format and size or a movie's resolution.
 * The registered nib makers build the views in code, fill the controller's outlets and route
 * segment changes to its methods. viewDidLoad() then fills the segments from the host's choices
 * and selects the stored one, and viewDidLayoutSubviews() places the panels by frame. A pick goes
 * straight to MQStoringManager, where the next opening reads it back. registerExportSettingsNibs()
 * has to run before a controller loads its view, because the controllers find their nibs by name.
 */
#include "MQExportSettingsVCs.h"

#include "MQImageHelper.h"

#include "MarlquinCommonUI/helpers/MQFrameworkNibs.h"
#include "MarlquinCommonUI/media/MQStoringManager.h"
#include "MarlquinCommonUI/helpers/MQFrameworkBundle.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <UIKit/NSAttributedString.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UIVisualEffectView.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// kPanelTop stands in when the heading is gone, and equals the place below it: 16 above the
// heading, its height of 20 and the gap of 12 make 48.
constexpr CGFloat kPanelHeight = 135, kPanelTop = 48, kPanelGap = 12, kSide = 16;

// An unspecified appearance counts as light.
bool isLight(const UIViewController& vc) { return vc.traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark; }

std::shared_ptr<UILabel> makeLabel(CGFloat size, UIFontWeight weight, int lines = 1) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(size, weight));
    label->setNumberOfLines(lines);
    return label;
}

struct Panel {
    std::shared_ptr<UIView> container;
    std::shared_ptr<UILabel> title, info;
    std::shared_ptr<UISegmentedControl> control;
};

// The panel gets no frame here; layoutPanel() places it once the popover's width is known.
Panel makePanel(const std::shared_ptr<UIView>& root, const std::string& title) {
    Panel p;
    p.container = std::make_shared<UIView>();
    p.title = makeLabel(13, UIFontWeightSemibold);
    p.title->setText(title);
    p.control = std::make_shared<UISegmentedControl>();
    p.info = makeLabel(12, UIFontWeightRegular, 2);
    // layoutPanel() finds the parts by their place among the subviews, so the order title,
    // control, info must stay as it is.
    p.container->addSubview(p.title);
    p.container->addSubview(p.control);
    p.container->addSubview(p.info);
    root->addSubview(p.container);
    return p;
}

// `width` is that of the whole popover. The panel is inset by 16 on each side and its parts by
// another 16: at 375 the panel is 343 wide and its parts 311.
void layoutPanel(UIView& container, CGFloat y, CGFloat width) {
    container.setFrame(CGRectMake(kSide, y, width - 2 * kSide, kPanelHeight));
    const auto& parts = container.subviews();
    const CGFloat w = width - 4 * kSide;
    // The parts are reached by index, so a container with another number of subviews keeps their
    // frames untouched.
    if (parts.size() == 3) {
        parts[0]->setFrame(CGRectMake(kSide, 12, w, 18));
        parts[1]->setFrame(CGRectMake(kSide, 40, w, 32));
        parts[2]->setFrame(CGRectMake(kSide, 80, w, 44));
    }
}

// The heading is placed by constraints while the panels are placed by frames. The top constraint
// is handed back so that the controller can push the heading down later.
std::shared_ptr<NSLayoutConstraint> pinHeading(const std::shared_ptr<UIView>& root,
                                               const std::shared_ptr<UILabel>& heading) {
    // Otherwise UIKit would turn the label's frame into constraints of its own, which would
    // conflict with the ones below.
    heading->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The label has to be in the root before the constraints are activated, since both views of a
    // constraint need a common ancestor.
    root->addSubview(heading);
    auto top = NSLayoutConstraint::constraintWithItem(heading, NSLayoutAttributeTop, NSLayoutRelationEqual, root,
                                                      NSLayoutAttributeTop, 1, 16);
    NSLayoutConstraint::activateConstraints(
        {top,
         NSLayoutConstraint::constraintWithItem(heading, NSLayoutAttributeLeading, NSLayoutRelationEqual, root,
                                                NSLayoutAttributeLeading, 1, kSide),
         NSLayoutConstraint::constraintWithItem(heading, NSLayoutAttributeTrailing, NSLayoutRelationEqual, root,
                                                NSLayoutAttributeTrailing, 1, -kSide),
         NSLayoutConstraint::constraintWithItem(heading, NSLayoutAttributeHeight, NSLayoutRelationEqual, nullptr,
                                                NSLayoutAttributeNotAnAttribute, 1, 20)});
    return top;
}

// The text and the background are the label colour at different strengths. The selected segment is
// white in both appearances and needs its own strength for each, so this has to run again when the
// appearance changes. All four views must be there.
void colourPanel(const Panel& p, bool light) {
    auto L = UIColor::labelColor();
    p.container->setBackgroundColor(L->colorWithAlphaComponent(0.05));
    p.title->setTextColor(L->colorWithAlphaComponent(0.7));
    p.info->setTextColor(L->colorWithAlphaComponent(0.4));
    p.control->setSelectedSegmentTintColor(UIColor::whiteColor()->colorWithAlphaComponent(light ? 0.6 : 0.25));
    p.control->setTitleTextAttributes(NSTextAttributes::with(nullptr, L->colorWithAlphaComponent(0.7)),
                                      UIControlStateNormal);
    p.control->setTitleTextAttributes(NSTextAttributes::with(nullptr, L->colorWithAlphaComponent(0.9)),
                                      UIControlStateSelected);
}

/// The popover's own material: it is shown with a clear popover background,
/// so the content carries the blur that keeps it readable over the preview.
void addBacking(const std::shared_ptr<UIView>& root) {
    auto blur =
        std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemThickMaterial));
    // The frame is only a start: the mask makes the blur follow the root when the popover gives it
    // another size.
    blur->setFrame(root->bounds());
    blur->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    blur->layer()->setCornerRadius(13);
    blur->setClipsToBounds(true);
    root->addSubview(blur);
}

/// Sends the control's selected index to the controller's method when the user changes it.
template <class VC>
void onChange(const std::shared_ptr<UISegmentedControl>& control, VC* vc, void (VC::*method)(long)) {
    // The handler is kept by the control, which the controller's view owns. A strong pointer here
    // would close a ring, and the controller would never be freed.
    std::weak_ptr<UIViewController> weak = vc->sharedController();
    control->addTarget(
        vc,
        [weak, method](UIControl* c) {
            // A change that arrives after the controller is gone is dropped.
            if (auto self = std::dynamic_pointer_cast<VC>(weak.lock()))
                ((*self).*method)(static_cast<UISegmentedControl*>(c)->selectedSegmentIndex());
        },
        UIControlEventValueChanged);
}

/// The popover's material and its heading, pinned by the heading's top constraint.
template <class VC>
void addHeading(const std::shared_ptr<UIView>& root, VC& vc) {
    // The material goes in first, because later subviews are drawn over earlier ones; added after
    // the heading or the panels it would cover them.
    addBacking(root);
    auto heading = makeLabel(13, UIFontWeightSemibold);
    heading->setText("EXPORT SETTINGS");
    // The outlet is weak, so it is the root, through pinHeading(), that keeps the label alive.
    vc.settingsLabel = heading;
    vc.settingsTitleLabelTopConstraint = pinHeading(root, heading);
}

// An outlet whose view is gone comes back null, so callers test all four before they pass the
// panel to colourPanel().
Panel panelOf(const std::weak_ptr<UIView>& c, const std::weak_ptr<UILabel>& t, const std::weak_ptr<UILabel>& i,
              const std::weak_ptr<UISegmentedControl>& s) {
    return {c.lock(), t.lock(), i.lock(), s.lock()};
}

}  // namespace

// Works on a copy, so the host's list keeps its order. The sort is stable: with queue numbers 2,
// 1, 1 the two ones come first, in the order the host gave them, then the two.
template <typename T>
std::vector<T> MQSegmentOrder(const std::vector<T>& choices) {
    std::vector<T> ordered = choices;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const T& a, const T& b) { return a.queueNumber < b.queueNumber; });
    return ordered;
}
// The template's body is in this source alone, so each choice type used from elsewhere needs a
// line here, or linking fails.
template std::vector<MQExportImageSettings::Choice<MQImageFormatType>> MQSegmentOrder(
    const std::vector<MQExportImageSettings::Choice<MQImageFormatType>>&);
template std::vector<MQExportImageSettings::Choice<MQImageExportSizeType>> MQSegmentOrder(
    const std::vector<MQExportImageSettings::Choice<MQImageExportSizeType>>&);
template std::vector<MQExportVideoSettings::Choice> MQSegmentOrder(const std::vector<MQExportVideoSettings::Choice>&);

// ---- still settings ----

MQImageSettingsVC::MQImageSettingsVC(std::shared_ptr<MQExportImageSettings> s, CGSize size)
    : UIViewController("MQImageSettingsVC"),
      originalImageSize(size),
      settings(s ? std::move(s) : std::make_shared<MQExportImageSettings>()) {
    MQFrameworkBundle::bundle();
}

void MQImageSettingsVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // A device that cannot encode HEIC is not offered it; the host's list is
    // left as it is, so another device or a later probe still sees it.
    const bool heic = MQStoringManager::userDefaults().boolForKey(
        MQStoringManager::Device::key(MQStoringManager::Device::Keys::isHEICSupported));
    // Cleared first, so that loading the view again does not list the formats twice.
    formats_.clear();
    for (const auto& f : settings->supportedFormats)
        if (heic || f.type != MQImageFormatType::heic) formats_.push_back(f);
    // formats_ and sizes_ are in the order of the segments, and the change handlers use a
    // segment's index to look them up. Neither may be reordered once the controls are filled.
    formats_ = MQSegmentOrder(formats_);
    sizes_ = MQSegmentOrder(settings->supportedSizes);
    // A panel that is not wanted is hidden and its control left unfilled; viewDidLayoutSubviews()
    // then gives it no room.
    if (settings->showFormatSettings)
        setupFormatControl();
    else if (auto c = formatContainerView.lock())
        c->setHidden(true);
    if (settings->showSizeSettings)
        setupSizeControl();
    else if (auto c = sizeContainerView.lock())
        c->setHidden(true);
    for (auto& c : {sizeContainerView.lock(), formatContainerView.lock()})
        if (c) {
            c->layer()->setCornerRadius(12);
            c->setClipsToBounds(true);
        }
    updateColors();
}

std::string MQImageSettingsVC::sizeInfo(MQImageExportSizeType type) const {
    // The size the export is written at: the same rule the export screen encodes by.
    return type.exportInfo(MQImageHelper::exportPixelSize(originalImageSize, type.sizeLimit()));
}

void MQImageSettingsVC::setupSizeControl() {
    auto control = sizeSegmentedControl.lock();
    if (!control) return;
    // Starts from an empty control, so that each segment's index equals its place in sizes_.
    control->removeAllSegments();
    for (size_t i = 0; i < sizes_.size(); ++i)
        control->insertSegmentWithTitle(sizes_[i].type.localizedTitle(), long(i), false);
    const long stored = MQStoringManager::MediaExport::imageSize();
    // The stored value is looked up by raw value, not by place, as the host may offer other sizes
    // or another order. When it is not on offer, nothing is selected and nothing is stored until
    // the user picks.
    for (size_t i = 0; i < sizes_.size(); ++i)
        if (sizes_[i].type.rawValue() == stored) {
            // Selecting a segment in code sends no change event, so opening the popover neither
            // writes the setting nor calls the delegate.
            control->setSelectedSegmentIndex(long(i));
            if (auto info = sizeInfoLabel.lock()) info->setText(sizeInfo(sizes_[i].type));
            return;
        }
}

void MQImageSettingsVC::setupFormatControl() {
    auto control = formatSegmentedControl.lock();
    if (!control) return;
    control->removeAllSegments();
    for (size_t i = 0; i < formats_.size(); ++i)
        control->insertSegmentWithTitle(formats_[i].type.descriptiveName(), long(i), false);
    const long stored = MQStoringManager::MediaExport::imageFormat();
    // A stored HEIC on a device that is not offered it matches no segment: none is selected, and
    // the stored value stays as it was.
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i].type.rawValue() == stored) {
            control->setSelectedSegmentIndex(long(i));
            if (auto info = formatInfoLabel.lock()) info->setText(formats_[i].type.exportInfo());
            return;
        }
}

void MQImageSettingsVC::sizeSegmentControlChanged(long index) {
    // A control with nothing selected reports -1, which must not reach the list.
    if (index < 0 || size_t(index) >= sizes_.size()) return;
    const auto type = sizes_[size_t(index)].type;
    // Stored before the delegate is told, so that a delegate that reads the setting in its
    // callback gets the new size.
    MQStoringManager::MediaExport::setImageSize(type.rawValue());
    if (auto info = sizeInfoLabel.lock()) info->setText(sizeInfo(type));
    if (auto d = delegate.lock()) d->imageSettingsVCDidChange();
}

void MQImageSettingsVC::formatSegmentControlChanged(long index) {
    if (index < 0 || size_t(index) >= formats_.size()) return;
    const auto type = formats_[size_t(index)].type;
    if (auto info = formatInfoLabel.lock()) info->setText(type.exportInfo());
    // As with the size, the store comes before the delegate's call.
    MQStoringManager::MediaExport::setImageFormat(type.rawValue());
    if (auto d = delegate.lock()) d->imageSettingsVCDidChange();
}

// The panels go under the heading, whose frame is settled by the time this runs. With the heading
// at 16 to 36, the format panel takes 48 to 183 and the size panel 195 to 330; when the format is
// hidden, the size moves up to 48.
void MQImageSettingsVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    const CGFloat width = view()->bounds().size.width;
    auto heading = settingsLabel.lock();
    const CGFloat top = heading ? CGRectGetMaxY(heading->frame()) + kPanelGap : kPanelTop;
    CGFloat y = top;
    for (auto& c : {formatContainerView.lock(), sizeContainerView.lock()})
        if (c && !c->isHidden()) {
            layoutPanel(*c, y, width);
            y += kPanelHeight + kPanelGap;
        }
    if (isPresentedInPopover && !preferredLayoutSizeUpdatedOnce_) {
        // Set before the size and the constraint are touched. Both lead to further layout passes,
        // and each of those would add the safe area's inset to the heading again.
        preferredLayoutSizeUpdatedOnce_ = true;
        int shown = 0;
        for (auto& c : {formatContainerView.lock(), sizeContainerView.lock()})
            if (c && !c->isHidden()) ++shown;
        // 343 holds two panels, the lower ending at 330, and 208 holds one, ending at 183. With
        // neither shown the height asked for is 0.
        setPreferredContentSize(CGSizeMake(width, shown == 2 ? 343.0 : shown == 1 ? 208.0 : 0.0));
        if (auto c = settingsTitleLabelTopConstraint.lock())
            c->setConstant(c->constant() + view()->safeAreaInsets().top);
        // The panels were placed by the heading's old frame, so another pass is needed to move
        // them down with it.
        view()->setNeedsLayout();
    }
}

void MQImageSettingsVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    // The selected segment's tint is worked out for one appearance, so it would stay at the old
    // strength without this.
    updateColors();
}

void MQImageSettingsVC::updateColors() {
    if (auto l = settingsLabel.lock()) l->setTextColor(UIColor::labelColor()->colorWithAlphaComponent(0.4));
    const bool light = isLight(*this);
    // Hidden panels are coloured too; one that lacks any of its four views is passed over, since
    // colourPanel() uses them unchecked.
    for (const auto& p : {panelOf(sizeContainerView, sizeTitleLabel, sizeInfoLabel, sizeSegmentedControl),
                          panelOf(formatContainerView, formatTitleLabel, formatInfoLabel, formatSegmentedControl)})
        if (p.container && p.title && p.info && p.control) colourPanel(p, light);
}

// ---- movie settings ----

MQVideoSettingsVC::MQVideoSettingsVC(MQExportVideoSettings s, CGSize size)
    : UIViewController("MQVideoSettingsVC"), settings(std::move(s)), movieSize(size) {
    MQFrameworkBundle::bundle();
}

std::string MQVideoSettingsVC::resolutionInfo() const {
    // Without the size: the general line (the same for every resolution).
    if (movieSize.width <= 0 || movieSize.height <= 0)
        return MQVideoResolutionType(MQVideoResolutionType::res720).exportInfo();
    // Sizes are rounded to whole pixels for show: 1919.6 × 1080 reads as 1920 × 1080.
    return "The movie is written at its own size, " + std::to_string(std::lround(movieSize.width)) + " × " +
           std::to_string(std::lround(movieSize.height)) + " pixels.";
}

// The order matters: the choices are sorted and cut down to the movie's size before the segments
// are made, so a segment's index is also its place in resolutions_.
void MQVideoSettingsVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    resolutions_ = MQSegmentOrder(settings.supportedResolutions);
    // The movie goes out at its own size: a resolution above it would promise an enlargement.
    if (movieSize.width > 0 && movieSize.height > 0) {
        // The shorter side is compared, so upright and wide movies are treated alike: for 1280 ×
        // 720 and 720 × 1280 alike, a choice with raw value 720 stays and one with 1080 goes.
        // Rounding lets 719.6 still count as 720. With the movie's size unknown, every choice
        // stays.
        const double shorter = std::min(movieSize.width, movieSize.height);
        std::erase_if(resolutions_, [shorter](const auto& c) { return c.type.rawValue() > std::lround(shorter); });
    }
    if (auto control = resolutionSegmentedControl.lock()) {
        control->removeAllSegments();
        for (size_t i = 0; i < resolutions_.size(); ++i)
            control->insertSegmentWithTitle(resolutions_[i].type.descriptiveName(), long(i), false);
        // A movie smaller than every resolution offered goes out at its own size: that size is the one
        // choice shown, so the panel never stands empty.
        if (resolutions_.empty() && movieSize.width > 0 && movieSize.height > 0) {
            // This segment has no entry in resolutions_, so a change event for its index 0 fails
            // the range check in resolutionSegmentControlChanged() and stores nothing.
            control->insertSegmentWithTitle(
                std::to_string(std::lround(movieSize.width)) + " × " + std::to_string(std::lround(movieSize.height)), 0,
                false);
            control->setSelectedSegmentIndex(0);
        }
        // No segments are left only when the host offers no resolution and the movie's size is
        // unknown too.
        control->setHidden(control->numberOfSegments() == 0);
        const long stored = MQStoringManager::MediaExport::videoResolution();
        // A stored resolution above the movie's size was removed from the list, so it selects
        // nothing here; the stored value itself is not changed.
        for (size_t i = 0; i < resolutions_.size(); ++i)
            if (resolutions_[i].type.rawValue() == stored) {
                control->setSelectedSegmentIndex(long(i));
                if (auto info = resolutionInfoLabel.lock()) info->setText(resolutionInfo());
                break;
            }
    }
    // What is written is known whatever is selected.
    if (movieSize.width > 0 && movieSize.height > 0)
        if (auto info = resolutionInfoLabel.lock()) info->setText(resolutionInfo());
    if (auto c = resolutionContainerView.lock()) {
        c->layer()->setCornerRadius(12);
        c->setClipsToBounds(true);
    }
    updateColors();
}

// Only the choice is stored: unlike the still's handlers, this calls no delegate. The info line
// comes out the same for every index, as resolutionInfo() looks at the movie's size alone.
void MQVideoSettingsVC::resolutionSegmentControlChanged(long index) {
    if (index < 0 || size_t(index) >= resolutions_.size()) return;
    const auto type = resolutions_[size_t(index)].type;
    if (auto info = resolutionInfoLabel.lock()) info->setText(resolutionInfo());
    MQStoringManager::MediaExport::setVideoResolution(type.rawValue());
}

void MQVideoSettingsVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    const CGFloat width = view()->bounds().size.width;
    auto heading = settingsLabel.lock();
    if (auto c = resolutionContainerView.lock())
        layoutPanel(*c, heading ? CGRectGetMaxY(heading->frame()) + kPanelGap : kPanelTop, width);
    if (isPresentedInPopover && !preferredLayoutSizeUpdatedOnce_) {
        // Guards the constraint below against growing with each layout pass, as in the still's
        // controller.
        preferredLayoutSizeUpdatedOnce_ = true;
        // There is a single panel, from 48 to 183 under the heading's first place, so one fixed
        // height of 193 is enough.
        setPreferredContentSize(CGSizeMake(width, 193.0));
        if (auto c = settingsTitleLabelTopConstraint.lock())
            c->setConstant(c->constant() + view()->safeAreaInsets().top);
        // Brings the panel down after the heading, which has just been moved by the safe area's
        // inset.
        view()->setNeedsLayout();
    }
}

void MQVideoSettingsVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    updateColors();
}

void MQVideoSettingsVC::updateColors() {
    if (auto l = settingsLabel.lock()) l->setTextColor(UIColor::labelColor()->colorWithAlphaComponent(0.4));
    auto p = panelOf(resolutionContainerView, resolutionTitleLabel, resolutionInfoLabel, resolutionSegmentedControl);
    // All four views are tested because colourPanel() uses them unchecked.
    if (p.container && p.title && p.info && p.control)
        colourPanel(p, traitCollection().userInterfaceStyle != UIUserInterfaceStyleDark);
}

// ---- nibs ----

void MQFrameworkNibs::registerExportSettingsNibs() {
    // The name has to equal the one the controller's constructor passes to UIViewController. The
    // maker gets the controller as owner and fills its outlets; for an owner of another type it
    // returns just the bare root.
    UINib::registerNib("MQImageSettingsVC", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 343));
        auto* vc = dynamic_cast<MQImageSettingsVC*>(owner);
        if (!vc) return {root};
        addHeading(root, *vc);
        // Which panel stands on top is settled by viewDidLayoutSubviews(), not by the order they
        // are made in here.
        auto format = makePanel(root, "Format");
        // The outlets are weak: the root's subviews keep the panels alive after this function
        // returns.
        vc->formatContainerView = format.container;
        vc->formatTitleLabel = format.title;
        vc->formatInfoLabel = format.info;
        vc->formatSegmentedControl = format.control;
        auto size = makePanel(root, "Size");
        vc->sizeContainerView = size.container;
        vc->sizeTitleLabel = size.title;
        vc->sizeInfoLabel = size.info;
        vc->sizeSegmentedControl = size.control;
        // Connected after the outlets are set, so a handler finds its info label from the first
        // change on.
        onChange(format.control, vc, &MQImageSettingsVC::formatSegmentControlChanged);
        onChange(size.control, vc, &MQImageSettingsVC::sizeSegmentControlChanged);
        return {root};
    });
    // Built the same way with a single panel; the root's frame is a starting size, and the layout
    // later goes by the view's real width.
    UINib::registerNib("MQVideoSettingsVC", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 193));
        auto* vc = dynamic_cast<MQVideoSettingsVC*>(owner);
        if (!vc) return {root};
        addHeading(root, *vc);
        auto res = makePanel(root, "Resolution");
        vc->resolutionContainerView = res.container;
        vc->resolutionTitleLabel = res.title;
        vc->resolutionInfoLabel = res.info;
        vc->resolutionSegmentedControl = res.control;
        onChange(res.control, vc, &MQVideoSettingsVC::resolutionSegmentControlChanged);
        return {root};
    });
}

#pragma once
// The export sheet's settings popovers: MQImageSettingsVC (still size and
// format) and MQVideoSettingsVC (movie resolution). Each shows its choices in
// segmented controls, in the order of the choices' queue numbers, and stores
// the picked value at once in the export settings store.
#include "MarlquinCommonUI/media/MQExportSettingsTypes.h"
#include <UIKit/UIViewController.h>
#include <memory>
#include <vector>

class NSLayoutConstraint;
class UILabel;
class UISegmentedControl;

class MQImageSettingsVCDelegate {
public:
    virtual ~MQImageSettingsVCDelegate() = default;
    virtual void imageSettingsVCDidChange() {}
};

/// The segments of a choice list: the entries ordered by queue number (list
/// order among equal numbers), so position k shows and picks the k-th entry
/// even when the numbers have gaps.
template <typename T>
std::vector<T> MQSegmentOrder(const std::vector<T>& choices);

class MQImageSettingsVC : public UIViewController {
public:
    MQImageSettingsVC(std::shared_ptr<MQExportImageSettings> settings, CGSize originalImageSize);

    std::weak_ptr<UILabel> settingsLabel, sizeTitleLabel, sizeInfoLabel, formatTitleLabel, formatInfoLabel;
    std::weak_ptr<UIView> sizeContainerView, formatContainerView;
    std::weak_ptr<UISegmentedControl> sizeSegmentedControl, formatSegmentedControl;
    std::weak_ptr<NSLayoutConstraint> settingsTitleLabelTopConstraint;

    const CGSize originalImageSize;
    bool isPresentedInPopover = false;
    std::weak_ptr<MQImageSettingsVCDelegate> delegate;
    const std::shared_ptr<MQExportImageSettings> settings;

    /// The formats offered: the settings' list without HEIC when this device
    /// cannot encode it (the host's list itself is not changed).
    const std::vector<MQExportImageSettings::Choice<MQImageFormatType>>& offeredFormats() const { return formats_; }
    const std::vector<MQExportImageSettings::Choice<MQImageExportSizeType>>& offeredSizes() const { return sizes_; }
    /// The size line for a size type.
    std::string sizeInfo(MQImageExportSizeType type) const;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    void sizeSegmentControlChanged(long selectedIndex);
    void formatSegmentControlChanged(long selectedIndex);

private:
    void setupSizeControl();
    void setupFormatControl();
    void updateColors();
    std::vector<MQExportImageSettings::Choice<MQImageFormatType>> formats_;
    std::vector<MQExportImageSettings::Choice<MQImageExportSizeType>> sizes_;
    bool preferredLayoutSizeUpdatedOnce_ = false;
};

class MQVideoSettingsVC : public UIViewController {
public:
    /// `movieSize`: the movie's upright picture size (zero when not known). The sheet writes a
    /// movie at that size, so a resolution above it is not offered (a movie is never enlarged)
    /// and the line under the choices says the size written.
    explicit MQVideoSettingsVC(MQExportVideoSettings settings, CGSize movieSize = CGSizeZero);

    std::weak_ptr<UILabel> settingsLabel, resolutionTitleLabel, resolutionInfoLabel;
    std::weak_ptr<UIView> resolutionContainerView;
    std::weak_ptr<UISegmentedControl> resolutionSegmentedControl;
    std::weak_ptr<NSLayoutConstraint> settingsTitleLabelTopConstraint;

    const MQExportVideoSettings settings;
    const CGSize movieSize;
    bool isPresentedInPopover = false;

    /// The resolutions offered, in segment order: the settings' list without those above the
    /// movie's shorter side (all of them when the movie's size is not known).
    const std::vector<MQExportVideoSettings::Choice>& offeredResolutions() const { return resolutions_; }
    /// The line under the choices: the size the movie is written at (the general line when the
    /// size is not known).
    std::string resolutionInfo() const;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    void resolutionSegmentControlChanged(long selectedIndex);

private:
    void updateColors();
    std::vector<MQExportVideoSettings::Choice> resolutions_;
    bool preferredLayoutSizeUpdatedOnce_ = false;
};

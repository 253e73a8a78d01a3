#pragma once
// The export sheet's views as its nib "MQExportMediaVC" makes them (MQExportMediaNib.cpp): each
// outlet is filled when the nib loads and held weakly, the view hierarchy owning the views. The
// sheet reads them by these names; nothing else is kept here.

#include "MarlquinCommonUI/helpers/MQIconImageView.h"
#include "MarlquinCommonUI/helpers/MQLoadingProgressView.h"

#include <memory>

class NSLayoutConstraint;
class UIActivityIndicatorView;
class UIButton;
class UIImageView;
class UILabel;
class UISegmentedControl;
class UIStackView;
class UIView;
class UIVisualEffectView;

struct MQExportMediaOutlets {
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UIButton> settingsButton, closeButton, audioButton, trimButton;
    /// The brand's hashtag; a tap opens its menu (Copy).
    std::weak_ptr<UIButton> hashTagButton;
    std::weak_ptr<UIView> previewContainerView;
    std::weak_ptr<UIImageView> previewImageView;
    std::weak_ptr<UIView> shadowView;
    std::weak_ptr<UIVisualEffectView> visualEffectBGView, exportSuccessContainerView;
    std::weak_ptr<UIView> bottomControlsView;
    std::weak_ptr<UILabel> shareMediaActionsTitleLabel;
    std::weak_ptr<UIStackView> exportButtonsStackView;
    std::weak_ptr<MQIconImageView> saveToPhotoLibraryButton;
    std::weak_ptr<UISegmentedControl> videoExportTypeSegmentControl;
    std::weak_ptr<MQLoadingProgressView> exportLoadingProgressView;
    std::weak_ptr<UIActivityIndicatorView> previewActivityIndicatorView;
    std::weak_ptr<NSLayoutConstraint> previewImageViewTopConstraint, previewImageViewBottomConstraint,
        previewImageViewLeadingConstraint, previewImageViewTrailingConstraint, exportButtonsStackViewHeightConstraint,
        bottomControlsHeightConstraint;
};

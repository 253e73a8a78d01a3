#pragma once
// The rows of the about table: masthead, paragraph, button row, another app
// of the maker, and the legal footer. Each is laid out by the nib named like
// its class; the button and app rows react to taps themselves.

#include <UIKit/UITableView.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MQSquircleImageView;
class UIImageView;
class UILabel;
class UIView;

/// Platforms an app-link row shows badges for (raw values 0-2).
enum class MQAppPlatformType : long { iOS = 0, other = 1, macOS = 2 };
std::optional<MQAppPlatformType> MQAppPlatformTypeFromRawValue(long raw);

/// Rows that can say how tall they are at a width (the table sizes its rows with it).
class MQAboutSizingCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    virtual CGFloat preferredHeight(CGFloat width) const = 0;
};

class MQAboutTableViewMastheadCell : public MQAboutSizingCell {
public:
    using MQAboutSizingCell::MQAboutSizingCell;
    std::weak_ptr<MQSquircleImageView> iconImageView;
    std::weak_ptr<UILabel> appNameLabel;
    std::weak_ptr<UILabel> appVersionLabel;
    void layoutSubviews() override;
    CGFloat preferredHeight(CGFloat width) const override;
};

class MQAboutTableViewTextCell : public MQAboutSizingCell {
public:
    using MQAboutSizingCell::MQAboutSizingCell;
    std::weak_ptr<UILabel> bodyText;
    void prepareForReuse() override;
    void layoutSubviews() override;
    CGFloat preferredHeight(CGFloat width) const override;
};

class MQAboutTableViewButtonCell : public MQAboutSizingCell {
public:
    using MQAboutSizingCell::MQAboutSizingCell;
    std::weak_ptr<UILabel> buttonLabel;
    std::weak_ptr<UIImageView> buttonIcon;
    std::optional<std::string> link;
    std::function<void()> action;

    void awakeFromNib() override;
    void layoutSubviews() override;
    void prepareForReuse() override;
    /// The action when set; otherwise opens the link when it is a valid URL.
    void doTap();
    CGFloat preferredHeight(CGFloat width) const override;
};

class MQAboutTableViewAppLinkCell : public MQAboutSizingCell {
public:
    using MQAboutSizingCell::MQAboutSizingCell;
    std::weak_ptr<MQSquircleImageView> iconImageView;
    std::weak_ptr<UILabel> appNameLabel;
    std::weak_ptr<UILabel> appDescriptionLabel;
    std::optional<std::string> link;
    std::weak_ptr<UIView> iOSBadgeView, macOSBadgeView;
    std::weak_ptr<UILabel> iOSBadgeLabel, macOSBadgeLabel;
    std::vector<MQAppPlatformType> supportedPlatforms;

    void awakeFromNib() override;
    void layoutSubviews() override;
    void prepareForReuse() override;
    void updatePlatformBadges();
    void doTap();
    CGFloat preferredHeight(CGFloat width) const override;
};

class MQAboutTableViewFooter : public MQAboutSizingCell {
public:
    using MQAboutSizingCell::MQAboutSizingCell;
    std::weak_ptr<UILabel> legalStatement;
    void layoutSubviews() override;
    CGFloat preferredHeight(CGFloat width) const override;
};

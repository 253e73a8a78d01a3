#pragma once
// The export screen's share-target icon: an icon text view that knows its
// share target and reports a tap with it.

#include "MarlquinCommonUI/media/MQExportMediaTypes.h"
#include "MarlquinCommonUI/helpers/MQIconImageView.h"

#include <memory>
#include <optional>

class MQExportIconImageViewDelegate {
public:
    virtual ~MQExportIconImageViewDelegate() = default;
    virtual void exportOptionSelected(MQExportMediaOptionType type) = 0;
};

class MQExportIconImageView : public MQIconTextView {
public:
    static std::shared_ptr<MQExportIconImageView> make(CGRect frame = CGRectZero);
    explicit MQExportIconImageView(CGRect frame = CGRectZero) : MQIconTextView(frame) {}

    std::shared_ptr<MQExportIconImageViewDelegate> subDelegate() const { return subDelegate_.lock(); }
    void setSubDelegate(std::weak_ptr<MQExportIconImageViewDelegate> d) { subDelegate_ = std::move(d); }
    const std::optional<MQExportMediaOptionType>& exportMediaOptionType() const { return exportMediaOptionType_; }
    void setExportMediaOptionType(std::optional<MQExportMediaOptionType> t) { exportMediaOptionType_ = t; }
    CGFloat iconPadding = 12.0;

    /// The base tap handling, then the target to the sub-delegate when both are there.
    void buttonAction() override;
    /// The icon's tint; background and corners on the view and its image container, kept as the
    /// icon's own without redrawing; with a target, its symbol drawn again at the style's weight.
    void applyStyle(const MQViewStyle& style) override;

private:
    std::weak_ptr<MQExportIconImageViewDelegate> subDelegate_;
    std::optional<MQExportMediaOptionType> exportMediaOptionType_;
};

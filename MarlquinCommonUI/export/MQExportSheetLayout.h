#pragma once
// The export sheet's controls as views, in the views its nib made: the row of target icons and the
// save button built from the host's options, their colours for light and dark, the row's width and
// height, and the progress overlay and success panel that stand over the controls while a target
// runs. Which targets the row holds, and when the overlay shows, the sheet decides; the icons, the
// save button and the overlay report to the delegates it names.
#include "MQExportIconImageView.h"
#include "MQExportMediaOutlets.h"
#include "MQExportMediaViewOptions.h"
#include "MarlquinCommonUI/media/MQExportMediaTypes.h"

#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <vector>

class NSLayoutConstraint;

class MQExportSheetLayout : public std::enable_shared_from_this<MQExportSheetLayout> {
public:
    /// `views`: the sheet's outlets once its nib is loaded (kept as weak copies).
    MQExportSheetLayout(const MQExportMediaOutlets& views, std::shared_ptr<MQExportMediaViewOptions> options);

    // ---- building ----
    /// Fills the row with the targets' icons, in order, styled by the options, and fits its width.
    void addExportIcons(const std::vector<MQExportMediaOptionType>& types,
                        const std::shared_ptr<MQExportIconImageViewDelegate>& delegate);
    /// The overlay starts hidden, its spinner stopped.
    void setupExportProgressView(const std::shared_ptr<MQLoadingProgressViewDelegate>& delegate);
    /// The save button's title and colours (the host's, else the system's yellow with black).
    void setupSaveToPhotoLibraryButton(const std::shared_ptr<MQIconImageViewDelegate>& delegate, bool dark);
    /// The top row's, the title's, the icons' and the spinner's colours.
    void updateColors(bool light);

    // ---- sizes ----
    /// The row takes the options' icon height and is as wide as its icons and the gaps between them.
    void updateRowSize();
    /// Restyles the icons and rounds the success panel when the sheet's size changed since the last call.
    void sheetDidLayout(CGSize size);

    // ---- while a target runs ----
    void showExportProgress();
    void hideExportProgress();
    bool isExportProgressShown() const { return progressShown_; }
    /// Whether the success panel is up.
    bool isExportSuccessShown() const;
    /// Pops the success panel, which goes again after `hideAfter` seconds; false when it shows already.
    bool showExportSuccess(double hideAfter);

    const std::vector<std::shared_ptr<MQExportIconImageView>>& allShareIconViewsCollection() const {
        return allShareIconViews_;
    }
    /// The row's first icon of the target (nullptr when none).
    std::shared_ptr<MQExportIconImageView> firstIcon(MQExportMediaOptionType type) const;

private:
    void addExportIcon(MQExportMediaOptionType type, const std::shared_ptr<MQExportIconImageViewDelegate>& delegate);
    void updateRowWidth();

    MQExportMediaOutlets views_;
    std::shared_ptr<MQExportMediaViewOptions> options_;
    std::vector<std::shared_ptr<MQExportIconImageView>> allShareIconViews_;
    std::shared_ptr<NSLayoutConstraint> rowWidth_;
    CGSize styledSize_{-1, -1};
    bool progressShown_ = false;
};

#pragma once
// The export and share sheet for one still or one movie: a preview, a row of
// share targets, a save-to-Photos button, for movies a form selector, sound
// and play controls, settings popovers, a progress overlay and a success
// panel. The still's export bytes are prepared in the background in the
// stored format and size; each target ships bytes whose format, name and type
// agree with the settings at the moment it runs.
#include "MQExportBytesStore.h"
#include "MQExportIconImageView.h"
#include "MQExportMediaOutlets.h"
#include "MQExportSoundSwitch.h"
#include "MQMovieFormFiles.h"
#include "MarlquinCommonUI/media/MQExportMediaTypes.h"
#include "MQExportMediaViewOptions.h"
#include "MQExportSettingsVCs.h"
#include "MQExportTargets.h"
#include "MarlquinCommonUI/media/MQImageHelper.h"
#include "MarlquinCommonUI/helpers/MQHapticEngineHelper.h"
#include "MarlquinCommonUI/helpers/MQIconImageView.h"
#include "MarlquinCommonUI/helpers/MQLoopingMoviePlayer.h"
#include "MarlquinCommonUI/helpers/MQLoadingProgressView.h"
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AVAsset;
class AVPlayerLayer;
class AVQueuePlayer;
class NSLayoutConstraint;
class UIImage;

class MQExportMediaVCDelegate {
public:
    virtual ~MQExportMediaVCDelegate() = default;
    virtual void exportMediaVCDidDismiss() = 0;
    virtual CGSize exportMediaVCRequestsOriginalImageSize() = 0;
    /// Called on a background queue.
    virtual std::shared_ptr<UIImage> exportMediaVCRequestsExportImage(long size) = 0;
    virtual void exportMediaVCDidSelectExportOption(MQExportMediaOptionType type) = 0;
};

class MQExportMediaVC : public UIViewController,
                        public MQExportMediaOutlets,
                        public MQExportIconImageViewDelegate,
                        public MQIconImageViewDelegate,
                        public MQLoadingProgressViewDelegate,
                        public MQImageSettingsVCDelegate,
                        public UIAdaptivePresentationControllerDelegate {
public:
    enum class SheetSize { small, medium, large };

    MQExportMediaVC(const MQMediaData& mediaData, std::shared_ptr<MQExportMediaViewOptions> options);
    ~MQExportMediaVC() override;

    // State set by the exporter right after creation.
    std::weak_ptr<MQExportMediaVCDelegate> delegate;
    bool requiresCustomExportRender = false;
    std::optional<CGSize> originalImageSize;
    SheetSize sheetSize = SheetSize::small;

    const std::shared_ptr<MQExportMediaViewOptions>& exportOptions() const { return exportOptions_; }
    MQMediaType mediaType() const { return mediaType_; }
    const std::vector<std::shared_ptr<MQExportIconImageView>>& allShareIconViewsCollection() const {
        return allShareIconViews_;
    }
    std::vector<MQExportMediaOptionType> availableImageExportOptionTypes, availableVideoExportOptionTypes;
    /// The movie forms the selector offers; each is delivered as chosen (the
    /// GIF and the pair are made from the movie when a target runs).
    std::vector<MQVideoExportType> availableVideoExportTypes = MQVideoExportType::allCases();
    bool isPendingExportInProgress() const { return pending_; }

    /// The export bytes (shared, never changed) with the format and size they were made in.
    using EditedImage = MQExportBytesStore::Bytes;
    EditedImage editedImage() const { return edited_.current(); }
    std::optional<NSData> editedImageData() const;
    std::optional<NSData> imageData() const { return imageData_ ? std::optional<NSData>(*imageData_) : std::nullopt; }
    const std::shared_ptr<UIImage>& image() const { return image_; }
    const std::optional<NSURL>& videoURL() const { return videoURL_; }

    // ---- life cycle, the top row, the keys (MQExportMediaVC.cpp) ----
    void viewDidLoad() override;
    std::vector<std::shared_ptr<UIKeyCommand>> keyCommands() const override;
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    void closeButtonTapped();
    void closeExporter();
    void settingsButtonTapped();
    void audioButtonTapped();
    void trimButtonTapped();
    /// Opens the hashtag's menu: the hashtag as its title, Copy and Cancel.
    void hashTagButtonTapped();
    /// Puts the options' brand hashtag on the general pasteboard as text.
    void hashTagMenuCopyAction();
    void keyShortcutEsc();
    void didTapIconImageView(MQIconImageView* view) override;
    void loadingProgressViewDidTapCancel() override;

    // ---- views (MQExportMediaVCLayout.cpp) ----
    void setupExportIcons();
    void addExportIcon(MQExportMediaOptionType type);
    void setupExportProgressView();
    void setupSaveToPhotoLibraryButton();
    void updateColors();
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    void viewDidLayoutSubviews() override;
    void updateSheetLayout();
    void layoutPreview();
    void fitPreviewToAsset();
    void updatePreviewShadow();
    void showExportProgress();
    void hideExportProgress();
    void showExportSuccess(double hideAfter);

    // ---- choices: the movie's form and sound, the settings (MQExportMediaVCOptions.cpp) ----
    void setupVideoExportTypeSegments();
    /// The form the selector shows (the movie itself without a selector).
    std::optional<MQVideoExportType> selectedVideoExportType() const;
    void videoExportTypeChanged(long index);
    void toggleAudio();
    /// The sound switch: off, the preview is muted and every movie target ships the movie without sound.
    bool isAudioExportON() const { return sound_.isOn(); }
    void showImageSettings();
    void showVideoSettings();
    /// The popover on screen (nullptr when none).
    std::shared_ptr<UIViewController> presentedSettings() const { return settingsPopover_.lock(); }
    void imageSettingsVCDidChange() override;
    UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) override;
    void presentationControllerDidDismiss(UIPresentationController* controller) override;

    // ---- the preview (MQExportMediaVCPreview.cpp) ----
    void prepareImageData();
    void updateMedia(const MQMediaData& mediaData);
    void loadPreviewImage();
    void setPreviewImage(const std::shared_ptr<UIImage>& image);
    /// Pending background preparations (re-encodings and preview downscales).
    int pendingPreparations() const { return pendingPreparations_.load(); }
    /// Opens the movie and reads its tracks on a worker; the player, its looper and layer
    /// are made on the main queue once they are read (nothing when the screen is gone).
    void setupVideoPlayer(const NSURL& url);
    void playerAssetLoaded(const std::shared_ptr<AVAsset>& asset);
    void togglePlayback();
    void updatePlayerLayerFrame();
    /// The preview's player and its layer (none until the movie is open).
    std::shared_ptr<AVQueuePlayer> player() const;
    std::shared_ptr<AVPlayerLayer> playerLayer() const;

    // ---- a target chosen: the export bytes, the movie's forms, the file (MQExportMediaVCExporting.cpp) ----
    void prepareExportImageData(std::function<void()> completion, bool refreshPreview);
    void exportOptionSelected(MQExportMediaOptionType type) override;
    /// Runs the target with what it ships now (the host's PDF goes to the delegate).
    void performExport(MQExportMediaOptionType type);
    std::optional<std::pair<std::string, std::string>> exportFileNameAndExtension() const;
    /// What a target run now ships: the export bytes in the stored format, or the movie's form.
    MQExportShipment shipment() const;
    /// The files the last movie target shipped: the movie, its animated GIF,
    /// or the still and the movie of the pair.
    const std::vector<NSURL>& movieFormFiles() const { return movieForm_.files; }
    /// The targets, which show themselves over this sheet.
    MQExportTargets& targets();

private:
    // MQExportMediaVC.cpp
    std::weak_ptr<MQExportMediaVC> weakSelf();
    void appWillEnterForeground();
    void appDidEnterBackground();
    void sceneDidBecomeActive();
    // MQExportMediaVCLayout.cpp
    void updateRowWidth();
    // MQExportMediaVCOptions.cpp
    void presentSettingsPopover(const std::shared_ptr<UIViewController>& popover);
    // MQExportMediaVCExporting.cpp
    /// Whether the export bytes were made in the stored format and size.
    bool editedImageIsCurrent() const;
    /// Runs the target once the export bytes match the stored settings,
    /// re-encoding first (with the progress overlay) when they do not.
    void runWhenExportBytesAreCurrent(MQExportMediaOptionType type);
    /// Makes the export bytes, then runs the target when they match the stored settings (the
    /// export fails when they do not); the progress overlay is taken down first when asked.
    void exportOnceBytesAreMade(MQExportMediaOptionType type, bool hideProgress);
    /// Runs a movie target once the selected form's files exist, making them
    /// first (with the progress overlay) for a GIF, a still+movie pair or,
    /// with the sound switched off, a movie without its sound track.
    void runWhenMovieFormIsMade(MQExportMediaOptionType type);
    void endFailedExport();
    std::shared_ptr<MQExportIconImageView> firstIcon(MQExportMediaOptionType type) const;

    // What was handed in.
    std::shared_ptr<MQExportMediaViewOptions> exportOptions_;
    MQMediaType mediaType_ = MQMediaType::image;
    std::shared_ptr<UIImage> image_;
    std::optional<NSURL> imageURL_;
    std::shared_ptr<const NSData> imageData_;  // the host's bytes, shared with it
    std::optional<NSURL> videoURL_;
    std::vector<std::shared_ptr<void>> observers_;
    MQHapticEngineHelper hapticEngine_;

    // Views.
    std::vector<std::shared_ptr<MQExportIconImageView>> allShareIconViews_;
    std::shared_ptr<NSLayoutConstraint> rowWidth_;
    CGSize styledSize_{-1, -1};
    std::optional<CGSize> assetSize_;
    std::optional<CGSize> shadowFor_;
    bool shadowLight_ = true;
    bool progressShown_ = false;

    // Choices.
    bool formsOffered_ = false;  // the movie-form selector has a choice to offer
    MQExportSoundSwitch sound_;
    std::weak_ptr<UIViewController> settingsPopover_;

    // The movie's preview (made once the movie is open).
    std::unique_ptr<MQLoopingMoviePlayer> moviePlayer_;
    bool isVideoPlayerPlaying_ = false;  // whether it played when the app went to the background

    // A target chosen.
    bool pending_ = false;
    MQMovieFormFiles movieForm_;  // what the last movie target shipped
    MQExportBytesStore edited_;   // the still's export bytes
    std::atomic<int> pendingPreparations_{0};
    std::shared_ptr<MQExportTargets> targets_;  // made on first use
};

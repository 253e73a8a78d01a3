#pragma once
// The export and share sheet for one still or one movie: a preview, a row of
// share targets, a save-to-Photos button, for movies a form selector, sound
// and play controls, settings popovers, a progress overlay and a success
// panel. The still's export bytes are prepared in the background in the
// stored format and size; each target ships bytes whose format, name and type
// agree with the settings at the moment it runs.
//
// The sheet chooses and coordinates; four units it owns do the work, each
// readable alone:
//   MQExportSheetLayout  the controls as views: the row of targets, the save
//                        button, their colours and sizes, the progress overlay
//                        and the success panel
//   MQExportPreview      the preview: the still's picture or the movie's
//                        player, fitted to the media's shape with its shadow
//   MQExportStill        the still's bytes and its export bytes, made on a
//                        worker in the stored format and size
//   MQExportTargets      the places a target ships to, handed what it ships
// Its own files: MQExportMediaVC.cpp (its life, the top row, the keys, the
// sheet's height classes), MQExportMediaVCOptions.cpp (the movie's form and
// sound, the settings popovers), MQExportMediaVCExporting.cpp (a target
// chosen: the export bytes or the movie's form made first, then shipped).
#include "MQExportIconImageView.h"
#include "MQExportMediaOutlets.h"
#include "MQExportPreview.h"
#include "MQExportSheetLayout.h"
#include "MQExportSoundSwitch.h"
#include "MQExportStill.h"
#include "MQMovieFormFiles.h"
#include "MarlquinCommonUI/media/MQExportMediaTypes.h"
#include "MQExportMediaViewOptions.h"
#include "MQExportSettingsVCs.h"
#include "MQExportTargets.h"
#include "MarlquinCommonUI/helpers/MQHapticEngineHelper.h"
#include "MarlquinCommonUI/helpers/MQIconImageView.h"
#include "MarlquinCommonUI/helpers/MQLoadingProgressView.h"
#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    std::vector<MQExportMediaOptionType> availableImageExportOptionTypes, availableVideoExportOptionTypes;
    /// The movie forms the selector offers; each is delivered as chosen (the
    /// GIF and the pair are made from the movie when a target runs).
    std::vector<MQVideoExportType> availableVideoExportTypes = MQVideoExportType::allCases();
    bool isPendingExportInProgress() const { return pending_; }
    /// Pending background preparations (re-encodings, preview downscales, the movie being opened).
    int pendingPreparations() const;

    /// The units the sheet owns (the layout and the preview exist once the view is loaded).
    MQExportSheetLayout& layout() { return *layout_; }
    MQExportPreview& preview() { return *preview_; }
    const MQExportStill& still() const { return *still_; }
    /// The targets, which show themselves over this sheet (made on first use).
    MQExportTargets& targets();

    // ---- life cycle, the top row, the keys, the sheet's height (MQExportMediaVC.cpp) ----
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
    void traitCollectionDidChange(const UITraitCollection& previous) override;
    void viewDidLayoutSubviews() override;
    /// The sheet's height class from its height, and what each shows: the preview from medium up,
    /// the movie playing at large.
    void updateSheetLayout();
    /// Replaces the still and rebuilds its preview and export bytes.
    void updateMedia(const MQMediaData& mediaData);

    // ---- choices: the movie's form and sound, the settings (MQExportMediaVCOptions.cpp) ----
    void setupVideoExportTypeSegments();
    /// The form the selector shows (the movie itself without a selector).
    std::optional<MQVideoExportType> selectedVideoExportType() const;
    void videoExportTypeChanged(long index);
    /// The title over the targets and the sound button, for the media and the selected movie form.
    void showFormTitleAndSound();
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

    // ---- a target chosen: the export bytes, the movie's forms, the file (MQExportMediaVCExporting.cpp) ----
    /// Makes the export bytes in the stored format and size; `refreshPreview` shows them once made.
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

private:
    // MQExportMediaVC.cpp
    std::weak_ptr<MQExportMediaVC> weakSelf();
    void appWillEnterForeground();
    void appDidEnterBackground();
    void sceneDidBecomeActive();
    /// The targets offered for stills and movies, and their icons in the row.
    void setupExportIcons();
    void updateColors();
    /// Makes the still's bytes from what was handed in, then reloads the preview.
    void prepareImageData();
    // MQExportMediaVCOptions.cpp
    void presentSettingsPopover(const std::shared_ptr<UIViewController>& popover);
    // MQExportMediaVCExporting.cpp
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

    // What was handed in.
    std::shared_ptr<MQExportMediaViewOptions> exportOptions_;
    MQMediaType mediaType_ = MQMediaType::image;
    std::optional<NSURL> videoURL_;
    std::vector<std::shared_ptr<void>> observers_;
    MQHapticEngineHelper hapticEngine_;

    // The units.
    std::shared_ptr<MQExportStill> still_;
    std::shared_ptr<MQExportSheetLayout> layout_;  // made once the view is loaded
    std::shared_ptr<MQExportPreview> preview_;     // made once the view is loaded
    std::shared_ptr<MQExportTargets> targets_;     // made on first use

    // Choices.
    bool formsOffered_ = false;  // the movie-form selector has a choice to offer
    MQExportSoundSwitch sound_;
    std::weak_ptr<UIViewController> settingsPopover_;

    // A target chosen.
    bool pending_ = false;
    std::optional<MQExportMediaOptionType> lastTarget_;  // the last target run
    MQMovieFormFiles movieForm_;                         // what the last movie target shipped
};

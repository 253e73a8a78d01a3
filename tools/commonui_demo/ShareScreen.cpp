// The export sheet as a host app uses it: the still given with --share-still
// (or a photo or movie chosen in the picker, the movie given with
// --share-movie, or the movie last exported by the Edit screen) is shown (a movie plays
// in a loop, muted, and pauses while the sheet is up), and "Share…" opens the export
// sheet for it, with the settings popover, the movie forms, the app's album "Wemble
// Demo" and every target.
#include "DemoScreens.h"

#include "MarlquinCommonUI/export/MQExportMediaVC.h"
#include "MarlquinCommonUI/export/MQMediaExporter.h"
#include "MarlquinCommonUI/picker/MQImagePicker.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSData.h>
#include <Foundation/NSLog.h>
#include <QuartzCore/CALayer.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIVisualEffectView.h>

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace {

class DemoShareVC : public UIViewController, public ImagePickerDelegate, public MQMediaExporterDelegate {
public:
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        setTitle("Share");
        view()->setBackgroundColor(UIColor::systemBackgroundColor());
        preview_ = addDemoPreview(view());
        info_ = addDemoMessage(view(), "Choose a photo or movie to share");
        choose_ = button("Choose…", UIColor::systemGrayColor(), [](DemoShareVC& self) { self.choose(); });
        share_ = button("Share…", UIColor::systemBlueColor(), [](DemoShareVC& self) { self.share(); });
        const auto& options = DemoOptions::shared();
        if (!options.shareStill.empty()) {
            if (auto data = NSDataContentsOfFile(options.shareStill))
                show(MQMediaData::imageData(*data), options.shareStill);
        } else if (!options.shareMovie.empty()) {
            show(MQMediaData::videoURL(NSURL::fileURLWithPath(options.shareMovie)), options.shareMovie);
        } else if (!options.editedMovie.empty()) {
            show(MQMediaData::videoURL(NSURL::fileURLWithPath(options.editedMovie)), "the edited movie");
        }
    }

    void viewDidLayoutSubviews() override {
        UIViewController::viewDidLayoutSubviews();
        const DemoFrames frames = demoFrames(*view());
        preview_->setFrame(frames.preview);
        if (playerLayer_) playerLayer_->setFrame(preview_->bounds());
        info_->setFrame(frames.info);
        choose_->setFrame(frames.button(1));
        share_->setFrame(frames.button(0));
    }

    void imagePickerDidPickImage(const PHAssetRef&, const NSData& data) override {
        show(MQMediaData::imageData(data), "the picked photo");
    }
    void imagePickerDidPickVideo(const PHAssetRef&, const std::shared_ptr<AVURLAsset>& file,
                                 const std::shared_ptr<AVAsset>&) override {
        show(MQMediaData::videoURL(file->URL()), file->URL().lastPathComponent());
    }
    void imagePickerDidPasteImage(const std::shared_ptr<UIImage>& image) override {
        show(MQMediaData::imageUIImage(image), "the pasted image");
    }

    void didDismissMediaExporterWithExporter(MQMediaExporter*) override {
        if (player_) player_->play();
        NSLog("Share sheet closed; exports attempted %ld, succeeded %ld", MQMediaExporter::totalAttemptedExports(),
              MQMediaExporter::totalSuccessfulExports());
    }

private:
    using Tap = void (*)(DemoShareVC&);
    std::shared_ptr<UIButton> button(const std::string& title, std::shared_ptr<UIColor> colour, Tap tap) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->titleLabel()->setFont(UIFont::systemFontOfSize(18, UIFontWeightSemibold));
        b->setBackgroundColor(colour);
        b->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        b->layer()->setCornerRadius(12);
        std::weak_ptr<UIViewController> weak = sharedController();
        b->addTarget(
            this,
            [weak, tap](UIControl*) {
                if (auto self = std::static_pointer_cast<DemoShareVC>(weak.lock())) tap(*self);
            },
            UIControlEventTouchUpInside);
        view()->addSubview(b);
        return b;
    }

    void show(const MQMediaData& media, const std::string& what) {
        media_ = media;
        if (playerLayer_) playerLayer_->removeFromSuperlayer();
        playerLayer_.reset();
        looper_.reset();
        player_.reset();
        if (media.kind() == MQMediaData::Kind::videoURL) {
            preview_->setImage(nullptr);
            info_->setText("Movie: " + what);
            player_ = AVQueuePlayer::queuePlayerWithItems({});
            looper_ = AVPlayerLooper::playerLooperWithPlayer(player_, AVPlayerItem::playerItemWithURL(media.url()));
            playerLayer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
            playerLayer_->setVideoGravity(AVLayerVideoGravityResizeAspect);
            playerLayer_->setFrame(preview_->bounds());
            preview_->layer()->addSublayer(playerLayer_);
            player_->setMuted(true);
            player_->play();
        } else {
            preview_->setImage(media.kind() == MQMediaData::Kind::imageUIImage ? media.image()
                                                                               : UIImage::imageWithData(media.data()));
            info_->setText("Photo: " + what);
        }
        NSLog("Share screen holds %s", what.c_str());
    }

    void choose() {
        if (!picker_) {
            picker_ = makeDemoPicker(MQImagePickerMediaType::imageAndVideo, *this,
                                     std::static_pointer_cast<DemoShareVC>(sharedController()));
        }
        picker_->show();
    }

    void share() {
        if (!media_) {
            info_->setText("Choose a photo or movie first");
            return;
        }
        auto options = std::make_shared<MQExportMediaViewOptions>();
        options->appAlbumName = "Wemble Demo";
        options->isSettingsAvailable = true;
        options->isAudioMutingInVideoExportAvailable = true;
        options->exportFileName = "Wemble Demo";
        options->exportMailSubject = "A picture from the Wemble demo";
        auto presenter = navigationController() ? navigationController()->sharedController() : sharedController();
        exporter_ = MQMediaExporter::make(presenter, *media_, options);
        exporter_->delegate = std::static_pointer_cast<DemoShareVC>(sharedController());
        if (player_) player_->pause();  // the sheet plays the movie itself
        exporter_->show();
        NSLog("Share sheet shown");
        SheetWatch watch;
        watch.generation = ++sheetGeneration_;
        watchSheet(watch);
    }

    /// Whether a press on the sheet's controls reaches them now: the sheet is up and still, no export
    /// is starting, and neither the progress overlay nor the success panel stands over the controls.
    static bool takesPresses(MQExportMediaVC& sheet) {
        if (!sheet.presentingViewController() || sheet.isBeingPresented() || sheet.isBeingDismissed() ||
            sheet.presentedViewController() || sheet.isPendingExportInProgress())
            return false;
        auto shown = [](const auto& outlet) {
            auto view = outlet.lock();
            return view && !view->isHidden();
        };
        return !shown(sheet.exportLoadingProgressView) && !shown(sheet.exportSuccessContainerView);
    }

    /// Logs each time the sheet comes to take presses again, with the exports that succeeded so far, so
    /// that whoever drives the demo presses the next control only then. The sheet must have taken presses
    /// for a moment at the same count: a save's success panel comes a tenth of a second after the count
    /// goes up. The moment is measured to when a look is due, not to when it ran, so a main thread that
    /// ran late still runs the panel's timer, due earlier, first.
    struct SheetWatch {
        unsigned generation = 0;
        std::optional<std::chrono::steady_clock::time_point> readySince;
        long readyCount = -1;
        bool announced = false;
    };
    void watchSheet(SheetWatch watch) {
        static constexpr auto kLook = std::chrono::milliseconds(50), kStill = std::chrono::milliseconds(300);
        const auto due = std::chrono::steady_clock::now() + kLook;
        std::weak_ptr<UIViewController> weak = sharedController();
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(std::chrono::nanoseconds(kLook).count())),
                       dispatch_get_main_queue(), [weak, watch, due]() mutable {
                           auto self = std::static_pointer_cast<DemoShareVC>(weak.lock());
                           if (!self || watch.generation != self->sheetGeneration_ || !self->exporter_) return;
                           auto sheet = self->exporter_->exportMediaVC();
                           if (!sheet) return;  // closed
                           const long count = MQMediaExporter::totalSuccessfulExports();
                           if (!takesPresses(*sheet)) {
                               watch.readySince.reset();
                               watch.announced = false;
                           } else if (!watch.readySince || watch.readyCount != count) {
                               watch.readySince = std::chrono::steady_clock::now();
                               watch.readyCount = count;
                               watch.announced = false;
                           } else if (!watch.announced && due - *watch.readySince >= kStill) {
                               watch.announced = true;
                               NSLog("Share sheet takes presses; exports succeeded %ld", count);
                           }
                           self->watchSheet(watch);
                       });
    }

    std::optional<MQMediaData> media_;
    std::shared_ptr<MQImagePicker> picker_;
    std::shared_ptr<MQMediaExporter> exporter_;
    unsigned sheetGeneration_ = 0;
    std::shared_ptr<UIImageView> preview_;
    std::shared_ptr<AVQueuePlayer> player_;
    std::shared_ptr<AVPlayerLooper> looper_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    std::shared_ptr<UILabel> info_;
    std::shared_ptr<UIButton> choose_, share_;
};

}  // namespace

void openShareScreen(const std::shared_ptr<UIViewController>& home) {
    if (auto nav = home->navigationController()) nav->pushViewController(std::make_shared<DemoShareVC>(), true);
}

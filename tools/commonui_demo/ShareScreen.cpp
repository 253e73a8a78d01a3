// The export sheet as a host app uses it: the still given with --share-still
// (or a photo or movie chosen in the picker, the movie given with
// --share-movie, or the movie last exported by the Edit screen) is shown (a movie plays
// in a loop, muted, and pauses while the sheet is up), and "Share…" opens the export
// sheet for it, with the settings popover, the movie forms, the app's album "Wemble
// Demo" and every target.
#include "DemoScreens.h"

#include "MarlquinCommonUI/export/MQMediaExporter.h"
#include "MarlquinCommonUI/picker/MQImagePicker.h"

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

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>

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
        const CGRect b = view()->bounds();
        const UIEdgeInsets safe = view()->safeAreaInsets();
        const CGFloat w = b.size.width - 40;
        const CGRect area = CGRectMake(20, safe.top + 20, w, w * 1.1);
        preview_->setFrame(area);
        if (playerLayer_) playerLayer_->setFrame(preview_->bounds());
        info_->setFrame(CGRectMake(20, CGRectGetMaxY(area) + 12, w, 60));
        choose_->setFrame(CGRectMake(20, b.size.height - safe.bottom - 136, w, 52));
        share_->setFrame(CGRectMake(20, b.size.height - safe.bottom - 76, w, 52));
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
            picker_ = MQImagePicker::make(MQImagePickerMediaType::imageAndVideo);
            picker_->delegate = std::static_pointer_cast<DemoShareVC>(sharedController());
            picker_->presentingController =
                navigationController() ? navigationController()->sharedController() : sharedController();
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
    }

    std::optional<MQMediaData> media_;
    std::shared_ptr<MQImagePicker> picker_;
    std::shared_ptr<MQMediaExporter> exporter_;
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

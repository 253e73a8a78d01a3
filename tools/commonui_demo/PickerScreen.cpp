// The photo picker as a host app uses it: "Choose…" shows the picker; a
// picked still is shown, a picked movie plays in a loop.
#include "DemoScreens.h"

#include "MarlquinCommonUI/picker/MQImagePicker.h"
#include "MarlquinCommonUI/media/MQPhotosHelper.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVPlayerLayer.h>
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

#include <filesystem>

namespace {

// Picks arrive through the ImagePickerDelegate callbacks. Each callback that brings a picture or
// movie first calls stopMovie(), so at most one player exists at a time, then fills either
// preview_ or the movie_ view. Picked photos and movies also go through keep(), which can write a
// copy to a folder. The views are made in viewDidLoad(), so the layout, the callbacks and
// stopMovie() rely on it having run.
class DemoPickerVC : public UIViewController, public ImagePickerDelegate {
public:
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        setTitle("Picker");
        view()->setBackgroundColor(UIColor::systemBackgroundColor());
        preview_ = addDemoPreview(view());
        // Added after preview_ and given the same frame, so it lies above the still; it stays
        // hidden until a movie plays.
        movie_ = std::make_shared<UIView>();
        movie_->setHidden(true);
        view()->addSubview(movie_);
        info_ = addDemoMessage(view(), "Nothing picked yet");
        choose_ = UIButton::buttonWithType(UIButtonTypeSystem);
        choose_->setTitle("Choose…", UIControlStateNormal);
        choose_->titleLabel()->setFont(UIFont::systemFontOfSize(18, UIFontWeightSemibold));
        choose_->setBackgroundColor(UIColor::systemBlueColor());
        choose_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        choose_->layer()->setCornerRadius(12);
        // This controller holds the button, so a strong pointer in the handler would form a cycle
        // and keep both alive. Once the controller is gone, lock() gives null and the tap does
        // nothing.
        std::weak_ptr<UIViewController> weak = sharedController();
        choose_->addTarget(
            this,
            [weak](UIControl*) {
                if (auto self = std::static_pointer_cast<DemoPickerVC>(weak.lock())) self->choose();
            },
            UIControlEventTouchUpInside);
        view()->addSubview(choose_);
    }

    void viewDidLayoutSubviews() override {
        UIViewController::viewDidLayoutSubviews();
        const DemoFrames frames = demoFrames(*view());
        preview_->setFrame(frames.preview);
        movie_->setFrame(frames.preview);
        // A sublayer doesn't follow its view's size by itself, so it is resized here, after movie_
        // has its new frame. Before a movie is picked there is no layer.
        if (playerLayer_) playerLayer_->setFrame(movie_->bounds());
        info_->setFrame(frames.info);
        choose_->setFrame(frames.button(0));
    }

    void choose() {
        // Built on the first tap and then reused, so the album list is set once and later taps
        // only show the picker again.
        if (!picker_) {
            picker_ = makeDemoPicker(MQImagePickerMediaType::imageAndVideo, *this,
                                     std::static_pointer_cast<DemoPickerVC>(sharedController()));
            picker_->options.albumCollectionsToLoad = {
                MQImagePickerAlbumCollectionType::recents,   MQImagePickerAlbumCollectionType::recentVideos,
                MQImagePickerAlbumCollectionType::favorites, MQImagePickerAlbumCollectionType::slowMotion,
                MQImagePickerAlbumCollectionType::raw,       MQImagePickerAlbumCollectionType::userAlbums};
        }
        picker_->show();
    }

    void imagePickerDidPickImage(const PHAssetRef& asset, const NSData& data) override {
        stopMovie();
        const auto name = MQAssetHelper::getAssetFileName(asset).value_or("photo");
        preview_->setImage(UIImage::imageWithData(data));
        info_->setText(name + " · " + std::to_string(data.size()) + " bytes");
        NSLog("Picked photo %s: %zu bytes", name.c_str(), data.size());
        // The lambda captures locals by reference, which holds because keep() calls it before
        // returning and doesn't store it.
        keep(name, [&](const std::string& path) { NSDataWriteToFile(data, path); });
    }

    void imagePickerDidPickVideo(const PHAssetRef& asset, const std::shared_ptr<AVURLAsset>& file,
                                 const std::shared_ptr<AVAsset>& movie) override {
        stopMovie();
        preview_->setImage(nullptr);
        const auto name = MQAssetHelper::getAssetFileName(asset).value_or("movie");
        // The queue starts empty because the looper fills it with copies of the item. The looper
        // is kept in a member since looping ends when it is destroyed.
        player_ = AVQueuePlayer::queuePlayerWithItems({});
        looper_ = AVPlayerLooper::playerLooperWithPlayer(player_, AVPlayerItem::playerItemWithAsset(movie));
        playerLayer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
        playerLayer_->setFrame(movie_->bounds());
        movie_->layer()->addSublayer(playerLayer_);
        movie_->setHidden(false);
        player_->play();
        // The label, the log and the kept copy use file, while the player uses movie.
        info_->setText(name + " · " + file->URL().lastPathComponent());
        NSLog("Picked movie %s: %s", name.c_str(), file->URL().path().c_str());
        keep(name, [&](const std::string& path) {
            std::error_code ec;
            // With an error_code, a failed copy doesn't throw out of the delegate callback, and
            // the movie plays on.
            std::filesystem::copy_file(file->URL().path(), path, ec);
        });
    }

    // No asset or encoded bytes come with a pasted image, so the label is fixed text and keep()
    // isn't called.
    void imagePickerDidPasteImage(const std::shared_ptr<UIImage>& image) override {
        stopMovie();
        preview_->setImage(image);
        info_->setText("Pasted image");
    }
    void imagePickerDidDismiss() override { NSLog("Picker closed"); }
    void imagePickerDidFailPhotoAccess() override { info_->setText("No access to the photo library"); }
    void imagePickerHasNoAlbums() override { info_->setText("The library has no albums to show"); }

private:
    // Also works when no movie was loaded, as the pointers are tested first. The layer must be
    // taken out of its parent, which holds its own reference; resetting playerLayer_ alone would
    // leave it in the tree.
    void stopMovie() {
        if (player_) player_->pause();
        if (playerLayer_) playerLayer_->removeFromSuperlayer();
        looper_.reset();
        player_.reset();
        playerLayer_.reset();
        movie_->setHidden(true);
    }
    // Calls write with the target path, or not at all when keepPicksFolder is empty. With the
    // folder "/tmp/picks", a second kept pick named "a.jpg" goes to "/tmp/picks/2-a.jpg".
    template <class Write>
    void keep(const std::string& name, Write write) {
        const auto& folder = DemoOptions::shared().keepPicksFolder;
        if (folder.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // The count goes up before use, so numbering starts at 1 and picking the same asset twice
        // on this screen gives two names.
        write(folder + "/" + std::to_string(++picks_) + "-" + name);
    }

    std::shared_ptr<MQImagePicker> picker_;
    std::shared_ptr<UIImageView> preview_;
    std::shared_ptr<UIView> movie_;
    std::shared_ptr<UILabel> info_;
    std::shared_ptr<UIButton> choose_;
    std::shared_ptr<AVQueuePlayer> player_;
    std::shared_ptr<AVPlayerLooper> looper_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    int picks_ = 0;
};

}  // namespace

// Does nothing when home isn't inside a navigation controller. Each call pushes a new screen, with
// its own picker and a count starting from zero.
void openPickerScreen(const std::shared_ptr<UIViewController>& home) {
    if (auto nav = home->navigationController()) nav->pushViewController(std::make_shared<DemoPickerVC>(), true);
}

/*
 * Configures a camera preview from tables of filters, frame sizes and capture presets, and lets
 * three wheels choose among them. The tables are filled when the view loads and their names become
 * the wheels' labels; a turned wheel hands its label text back to valueChanged, which looks up the
 * entry and applies it to the session or the preview. The tables are guarded by one mutex. Frames
 * leave through captureFrame, which passes the last processed image through authorization and
 * album lookup into the photo library.
 */
#include "MQVideoAppViewController.h"

#include "MQVideoAbstractFilterWrapper.h"
#include "MQVideoSessionManager.h"
#include "MQVideoView.h"
#include "MarlquinCommonLibrary/iOS/Controls/MQWheelPicker/MQWheelPickerList.h"
#include "PhotosHelper.h"

#include <AVFoundation/AVCaptureSession.h>
#include <CoreImage/CIFilter.h>
#include <Photos/PHAssetChangeRequest.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHPhotoLibrary.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>

namespace {

// Returns a pointer into the list, or null when the key is absent. It stays valid only while the
// list is unchanged, so the caller holds templateMutex_ for as long as it uses the result.
template <class T>
const T* find(const std::vector<std::pair<std::string, T>>& list, const std::string& key) {
    for (auto& [name, value] : list)
        if (name == key) return &value;
    return nullptr;
}

}  // namespace

void MQVideoAppViewController::viewDidLoad() {
    MQAppViewController::viewDidLoad();
    templateDidLoad();
}

void MQVideoAppViewController::viewWillAppear(bool animated) {
    MQAppViewController::viewWillAppear(animated);
    templateWillAppear();
}

void MQVideoAppViewController::templateDidLoad() {
    if (!previewVideoView) return;
    auto wrapper = std::make_shared<MQVideoFilterWrapper>();
    auto session = previewVideoView->sessionManager();
    session->setMaxVideoSize(CGSizeMake(1000, 750));
    session->setDevicePosition(AVCaptureDevicePositionFront);
    {
        // The lock ends with this block on purpose: capturePresets(), resolutions() and filters()
        // below take the same mutex, which is not recursive, and would deadlock if it were still
        // held.
        std::lock_guard<std::mutex> lock(templateMutex_);
        filters_ = {{"Video", FilterEntry{std::make_shared<MQVideoNullFilter>(), nullptr}}};
        wrapper->setFilter(filters_.front().second.filter);
        // The first entry's label names the size it holds.
        resolutions_ = {{"100✕100", {100, 100}},  {"320✕320", {320, 320}}, {"480✕480", {480, 480}},
                        {"640✕480", {640, 480}},  {"512✕512", {512, 512}}, {"750✕750", {750, 750}},
                        {"1000✕750", {1000, 750}}};
        // Keyed by the same labels as resolutions_, and the two must match letter for letter. The
        // square sizes fill their frame; 640✕480 and 1000✕750 do not.
        aspectFills_ = {{"100✕100", true}, {"320✕320", true}, {"480✕480", true},  {"640✕480", false},
                        {"512✕512", true}, {"750✕750", true}, {"1000✕750", false}};
        capturePresets_ = {{"Photo", AVCaptureSessionPresetPhoto}, {"VGA", AVCaptureSessionPreset640x480}};
    }
    previewVideoView->setFilterWrapper(wrapper);  // once its filter is set: the view relays what the filter uses
    if (!wheelPicker) return;
    wheelPicker->setDefaultRowHeight(25);
    wheelPicker->setDefaultTextSize(16);
    auto tint = view()->tintColor();
    std::vector<std::string> presets, sizes, names;
    for (auto& p : capturePresets()) presets.push_back(p.first);
    for (auto& r : resolutions()) sizes.push_back(r.first);
    for (auto& f : filters()) names.push_back(f.first);
    // The lists are numbered 0, 1 and 2 in the next-to-last argument but one position earlier than
    // the final zero, the same numbers that valueChanged switches on: presets, sizes, filters.
    wheelPicker->appendPickList(presets, {}, 10, 70, true, 25, tint, "", "", false, 0, 0);
    wheelPicker->appendPickList(sizes, {}, 70, 120, true, 25, tint, "", "", false, 1, 0);
    wheelPicker->appendPickList(names, {}, 190, 250, true, 25, tint, "", "", false, 2, 0);
}

void MQVideoAppViewController::templateWillAppear() {
    // A function static, so the start below happens once per process and not once per controller.
    // It stays false while there is no preview, which leaves a later appearance free to do the
    // work.
    static bool once = false;
    if (once || !previewVideoView) return;
    once = true;
    if (wheelPicker) {
        wheelPicker->setIndex(0, 0);
        // Row 4 of the size list is 512✕512 with the table from templateDidLoad. Reordering that
        // table changes the size chosen at the start.
        wheelPicker->setIndex(4, 1);
        wheelPicker->setIndex(0, 2);
    }
    previewVideoView->start();
    previewVideoView->rotatePreview(true);
}

void MQVideoAppViewController::valueChanged(long, MQWheelPickerList* wheel, MQWheelPicker*) {
    if (!wheel || !previewVideoView) return;
    const long index = wheel->currentIndex();
    const auto& labels = wheel->listLabels();
    if (index < 0 || size_t(index) >= labels.size()) return;
    const std::string key = labels[size_t(index)]->text();
    auto session = previewVideoView->sessionManager();
    // Held until the method returns, since the pointers from find refer to the tables. Code called
    // from here must not use the locking accessors such as filters().
    std::lock_guard<std::mutex> lock(templateMutex_);
    switch (wheel->listId()) {
    case 0:
        if (auto* preset = find(capturePresets_, key)) session->setCaptureSessionPreset(*preset);
        break;
    case 1:
        if (auto* size = find(resolutions_, key)) {
            session->setMaxVideoSize(*size);
            // The size and its fill mode belong together: 480✕480 turns filling on, 640✕480 turns
            // it off again.
            session->setAspectFillToMaxVideoSize(aspectFills_[key]);
        }
        break;
    case 2:
        if (auto* entry = find(filters_, key)) {
            // A filter takes precedence over a wrapper. The wrapper in use is kept if it can carry
            // a filter, otherwise a new one replaces it; an entry with neither leaves the preview
            // as it is.
            if (entry->filter) {
                auto wrapper = std::dynamic_pointer_cast<MQVideoFilterWrapper>(previewVideoView->filterWrapper());
                if (!wrapper) {
                    wrapper = std::make_shared<MQVideoFilterWrapper>();
                    previewVideoView->setFilterWrapper(wrapper);
                }
                wrapper->setFilter(entry->filter);
                previewVideoView->setFilterWrapper(wrapper);  // the view relays what this filter uses
            } else if (entry->wrapper) {
                previewVideoView->setFilterWrapper(entry->wrapper);
            }
        }
        break;
    default: break;
    }
}

void MQVideoAppViewController::switchCameras() {
    if (!previewVideoView) return;
    previewVideoView->switchCameras();
    // Asked after the switch, so that the flip matches the camera now in use. Other kinds of
    // wrapper are left untouched.
    if (auto buffer = std::dynamic_pointer_cast<MQVideoBufferFilter>(previewVideoView->filterWrapper()))
        buffer->setNeedsFlip(previewVideoView->sessionManager()->isFrontCameraInput());
}

void MQVideoAppViewController::captureFrame() {
    if (!previewVideoView) return;
    saveToPhotoLibrary(previewVideoView->lastProcessedImageAsUIImage(), templatePhotoAlbumName(), 0);
}

void MQVideoAppViewController::saveToPhotoLibrary(const std::shared_ptr<UIImage>& image, const std::string& album,
                                                  int format, std::function<void(bool)> completion) {
    auto done = [completion](bool ok) {
        if (completion) completion(ok);
    };
    // This failure and the one after decoding are reported at once, on the caller's own thread,
    // before the photo library is involved.
    if (!image) return done(false);
    const NSData data = format != 0 ? UIImageJPEGRepresentation(image, 1.0) : UIImagePNGRepresentation(image);
    // What gets saved is the image after encoding and decoding, so with JPEG any loss is already
    // in its pixels.
    auto decoded = UIImage::imageWithData(data);
    if (!decoded) return done(false);
    PhotosHelper::performAuthorizedPhotoLibraryOperation([decoded, album, done](bool granted) {
        if (!granted) return done(false);
        PhotosHelper::assetCollectionForName(album, [decoded, done](std::shared_ptr<PHAssetCollection> collection) {
            if (!collection) return done(false);
            PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
                [decoded, collection] {
                    // The asset does not exist until the change is committed, so its placeholder
                    // is what goes into the album. Both requests sit in one change block and are
                    // therefore committed together.
                    auto request = PHAssetChangeRequest::creationRequestForAssetFromImage(decoded);
                    auto albumRequest = PHAssetCollectionChangeRequest::changeRequestForAssetCollection(collection);
                    if (request && albumRequest)
                        albumRequest->addAssets({PHObjectRef(request->placeholderForCreatedAsset())});
                },
                [done](bool success, NSErrorPtr) { done(success); });
        });
    });
}

std::vector<std::pair<std::string, MQVideoAppViewController::FilterEntry>> MQVideoAppViewController::filters() const {
    // The accessors return copies made under the lock, so a caller can walk through them without
    // holding it.
    std::lock_guard<std::mutex> lock(templateMutex_);
    return filters_;
}

std::vector<std::pair<std::string, CGSize>> MQVideoAppViewController::resolutions() const {
    std::lock_guard<std::mutex> lock(templateMutex_);
    return resolutions_;
}

std::map<std::string, bool> MQVideoAppViewController::aspectFills() const {
    std::lock_guard<std::mutex> lock(templateMutex_);
    return aspectFills_;
}

std::vector<std::pair<std::string, std::string>> MQVideoAppViewController::capturePresets() const {
    std::lock_guard<std::mutex> lock(templateMutex_);
    return capturePresets_;
}

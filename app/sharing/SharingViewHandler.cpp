/*
 * Holds the still or clip behind the sharing screen, renders its previews, applies style and
 * adjustment changes, and looks after the temporary files its exports leave. A preview goes from a
 * clip frame through the preview filter into a JPEG cache bounded by bytes, which a memory warning
 * or an invalidate request empties. Style and adjustment changes are written to both the export
 * and the preview filter, so that an export matches what was previewed. stateMutex_ guards the
 * still source, the image and the press stamp, while the preview and URL caches have no lock and
 * rely on the main thread. A handler must be owned by a shared_ptr before it takes a clip or
 * adopts a file, because both register observers through shared_from_this.
 */
#include "SharingViewHandler.h"

#include <Foundation/NSFileManager.h>

#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoLineoFilterAbstract.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"
#include "PhotosHelper.h"
#include "ShareProperties.h"
#include "SharingViewController.h"
#include "SharingViewHandlerVideo.h"
#include "StyleManager.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace {

std::shared_ptr<MQLineoFilterManager> manager() { return MQLineoFilterManager::sharedFilterManager(); }

// Without a main bundle, or with one that has an empty identifier, a fixed identifier takes its
// place, so the label never consists of the suffix alone.
std::string queueLabel(const std::string& suffix) {
    auto bundle = NSBundle::mainBundle();
    std::string id = bundle ? bundle->bundleIdentifier() : std::string();
    if (id.empty()) id = "com.wemble.app";
    return id + suffix;
}

}  // namespace

const std::string& SharingViewHandler::albumName() {
    static const std::string name = "Wemble by Marlquin";
    return name;
}

const std::string& SharingViewHandler::hashtagText() {
    static const std::string text = "#wemblebymarlquin ";
    return text;
}

std::shared_ptr<SharingViewHandler> SharingViewHandler::make() { return std::make_shared<SharingViewHandler>(); }

// The clip is adopted after make_shared has returned, not in a constructor: adoptVideo calls
// shared_from_this, which works only once a shared_ptr owns the object.
std::shared_ptr<SharingViewHandler> SharingViewHandler::initWithVideo(
    const std::shared_ptr<SharingViewHandlerVideo>& video) {
    auto handler = std::make_shared<SharingViewHandler>();
    handler->adoptVideo(video);
    return handler;
}

void SharingViewHandler::adoptVideo(const std::shared_ptr<SharingViewHandlerVideo>& video) {
    sharingVideo_ = video;
    // A later clip replaces the earlier one but keeps the observer already registered, so one
    // memory warning does not call the handler twice.
    if (memoryWarningToken_) return;
    // The notification centre keeps the block for as long as the observer is registered. A strong
    // pointer in it would keep the handler alive, and the destructor that removes the observer
    // would never run.
    std::weak_ptr<SharingViewHandler> weak = shared_from_this();
    memoryWarningToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidReceiveMemoryWarningNotification, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->memoryWarningReceived();
        });
}

SharingViewHandler::SharingViewHandler() = default;

// Retires with `all` set because urlCaches_ still has its entries here; without it the cached
// files would be kept and nothing would be left to remove them.
SharingViewHandler::~SharingViewHandler() {
    if (memoryWarningToken_) NSNotificationCenter::defaultCenter().removeObserver(memoryWarningToken_);
    if (terminateToken_) NSNotificationCenter::defaultCenter().removeObserver(terminateToken_);
    retireTemporaryExports(true);
}

namespace {
/// The copies waiting for the photo library's saves to end before they go.
struct WaitingRemovals {
    // Guards only the set; files are removed after the lock has been released.
    std::mutex mutex;
    std::set<std::string> paths;
};
WaitingRemovals& waitingRemovals() {
    static auto* waiting = new WaitingRemovals;  // never destroyed: read while the program ends
    return *waiting;
}

/// Removes a copy in the temporary folder once the photo library has taken in every save under way
/// (a save reads the file it was given); looked at again every half second, at most two minutes.
/// A file it cannot wait for stays until the program ends (or, when a save still runs then, until
/// the next start empties the folder).
void removeTemporaryExport(const std::string& path, int looksLeft = 240) {
    auto& waiting = waitingRemovals();
    if (PhotosHelper::librarySavesInProgress() > 0) {
        {
            // Each look inserts the path again, which changes nothing in a set. When the looks run
            // out the path stays listed with no timer behind it, so removeWaitingTemporaryExports
            // can still take it.
            std::lock_guard<std::mutex> lock(waiting.mutex);
            waiting.paths.insert(path);
        }
        if (looksLeft > 0)
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.5 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                           [path, looksLeft] { removeTemporaryExport(path, looksLeft - 1); });
        return;
    }
    {
        // The path leaves the set before the file goes, so the sweep at the end of the program
        // does not try to remove it a second time.
        std::lock_guard<std::mutex> lock(waiting.mutex);
        waiting.paths.erase(path);
    }
    NSFileManager::defaultManager().removeItemAtPath(path);
}
/// Only the program's own copies are ever removed: never a file a person picked.
bool isTemporaryCopy(const NSURL& url) {
    // The path must begin with the temporary folder: rfind with position 0 matches at the start or
    // not at all. An empty folder name would match every path, so it is refused first.
    const std::string folder = NSTemporaryDirectory();
    return url.isFileURL() && !folder.empty() && url.path().rfind(folder, 0) == 0;
}
}  // namespace

// For a copy that was never adopted: it goes straight to the deferred removal without passing
// through temporaryExports_.
void SharingViewHandler::discardTemporaryExport(const NSURL& url) {
    if (isTemporaryCopy(url)) removeTemporaryExport(url.path());
}

void SharingViewHandler::adoptTemporaryExport(const NSURL& url) {
    if (!isTemporaryCopy(url)) return;
    // Compared by path, so a file adopted a second time is listed, and later removed, only once.
    for (const auto& known : temporaryExports_)
        if (known.path() == url.path()) return;
    temporaryExports_.push_back(url);
    // Quitting closes the screen these copies were made for: they go as they do when it closes.
    if (!terminateToken_) {
        std::weak_ptr<SharingViewHandler> weak = shared_from_this();
        terminateToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
            UIApplicationWillTerminateNotification, nullptr, [weak](const NSNotification&) {
                // Clearing the URL cache first leaves no file counted as cached, so the retirement
                // that follows lets go of the whole list.
                if (auto self = weak.lock()) self->clearCachedURLs();
            });
    }
}

// While a save is running nothing is touched and the set stays as it is. Otherwise the set is
// swapped out under the lock and the files are removed outside it, so slow disk work does not hold
// up other users of the set.
void SharingViewHandler::removeWaitingTemporaryExports() {
    if (PhotosHelper::librarySavesInProgress() > 0) return;
    std::set<std::string> paths;
    {
        auto& waiting = waitingRemovals();
        std::lock_guard<std::mutex> lock(waiting.mutex);
        paths.swap(waiting.paths);
    }
    for (const auto& path : paths) NSFileManager::defaultManager().removeItemAtPath(path);
}

// Splits the list in two: files that a cached URL still names stay, unless `all` is set, and the
// rest go to removeTemporaryExport. Those leave the list at once even if their removal has to wait
// for a library save, because the waiting set follows them from then on.
void SharingViewHandler::retireTemporaryExports(bool all) {
    std::vector<NSURL> kept;
    for (const auto& url : temporaryExports_) {
        bool cached = false;
        for (const auto& [key, cachedURL] : urlCaches_) cached = cached || cachedURL.path() == url.path();
        if (cached && !all)
            kept.push_back(url);
        else
            removeTemporaryExport(url.path());
    }
    temporaryExports_ = std::move(kept);
}

// The order matters: the cache is changed first, then the new file is adopted, then whatever no
// key names is retired. If "Video" moves from a.mov to b.mov, the list holds both, the cache names
// only b.mov, and a.mov goes. Retiring before the cache changed would keep a.mov. Adopted files
// that were never cached go in the same pass.
void SharingViewHandler::setCachedURL(const std::string& key, const NSURL& url) {
    auto it = urlCaches_.find(key);
    if (url.isValid())
        urlCaches_[key] = url;
    else if (it != urlCaches_.end())
        urlCaches_.erase(it);
    adoptTemporaryExport(url);
    retireTemporaryExports(false);
}

void SharingViewHandler::clearCachedURLs() {
    urlCaches_.clear();
    retireTemporaryExports(false);
}

// Returns a shared_ptr copied under the lock, so the frame stays alive for the caller even if
// another still replaces it straight afterwards.
SharingViewHandler::FrameRef SharingViewHandler::stillImageSource() const {
    std::lock_guard lock(stateMutex_);
    return stillImageSource_;
}

SharingViewHandler::UIImageRef SharingViewHandler::image() const {
    std::lock_guard lock(stateMutex_);
    return image_;
}

void SharingViewHandler::setImage(const UIImageRef& image) {
    std::lock_guard lock(stateMutex_);
    image_ = image;
}

NSURL SharingViewHandler::cachedURL(const std::string& key) const {
    auto it = urlCaches_.find(key);
    return it == urlCaches_.end() ? NSURL() : it->second;
}

size_t SharingViewHandler::imageCacheCount() const { return imageCache_.size(); }
size_t SharingViewHandler::imageCacheBytes() const { return imageCacheBytes_; }

// Created at the first request. The queue is serial, so stills are worked on one after another in
// the order they were handed in.
dispatch_queue_t SharingViewHandler::saveImageQueue() {
    if (!saveImageQueue_)
        saveImageQueue_ = dispatch_queue_create(queueLabel(".imagequeue").c_str(), DISPATCH_QUEUE_SERIAL);
    return saveImageQueue_;
}

// ---- the camera screen's calls ----

void SharingViewHandler::setStillFrameForProcessing(const FrameRef& frame, bool ignoreISO) {
    // The state is copied before low light is switched off, so that nothing carried over by the
    // copy can switch it on again.
    auto m = manager();
    m->copyLiveFilterStateToExportFilter();
    if (ignoreISO) {
        m->filterWrapperForExport()->setLowLight(false);
        m->filterWrapperForPreview()->setLowLight(false);
    }
    std::lock_guard lock(stateMutex_);
    stillImageSource_ = frame;
    pressStamp_.clear();  // not a capture: what it makes is named when it is made
}

// A clip uses its own press time and, when it has none, the current time; it never looks at
// pressStamp_. Without a clip, the captured still's stamp is used if there is one, and otherwise
// the current time.
std::string SharingViewHandler::fileStamp() const {
    if (sharingVideo_) {
        if (auto pressed = sharingVideo_->pressTime()) return MarlquinUtilities::generateFileNameAt(*pressed);
    } else {
        std::lock_guard lock(stateMutex_);
        if (!pressStamp_.empty()) return pressStamp_;
    }
    return MarlquinUtilities::generateFileName();
}

void SharingViewHandler::resetPostAdjustments() {
    auto m = manager();
    for (const auto& filter : {m->filterWrapperForExport(), m->filterWrapperForPreview()}) {
        filter->setPostEnhancementShadowsFactor(0);
        filter->setPostEnhancementBrightnessFactor(0);
        filter->setPostEnhancementContrastFactor(0);
        filter->setPostEnhancementDetailFactor(0);
        filter->setPostEnhancementLineWeight(0);
    }
    showSavePhoto_ = false;
}

// Repeats a short clip until it lasts at least three seconds. A clip of 1.2 s gives 3 / 1.2 = 2.5,
// rounded up to 3 loops; one of 4 s gives 0.75, rounded up to 1.
uint64_t SharingViewHandler::loopCountForProperties(const ShareProperties& properties) const {
    if (properties.sharingMethod != ShareProperties::MethodInstagram &&
        properties.sharingMethod != ShareProperties::MethodOther)
        return 1;
    const double d = sharingVideo_ ? sharingVideo_->videoDuration() : 0;
    // Written as a negated comparison so that NaN is caught along with zero and negative
    // durations; the division below then never sees them. A handler without a clip also ends here.
    if (!(d > 0)) return 1;
    return std::max<uint64_t>(uint64_t(std::ceil(3.0 / d)), 1);
}

// Start 3 and end 5 give 3, 4, 5; a start beyond the end gives an empty list.
std::vector<double> SharingViewHandler::frameListForProperties(const ShareProperties& properties) {
    std::vector<double> list;
    for (uint64_t i = properties.startIndex; i <= properties.endIndex; ++i) list.push_back(double(i));
    return list;
}

// ---- previews ----

std::shared_ptr<AVAsset> SharingViewHandler::audioURLForShareViewController(SharingViewController*) {
    return sharingVideo_ ? sharingVideo_->audioAsset() : nullptr;
}

SharingViewHandler::UIImageRef SharingViewHandler::sharingViewControllerImageForPreview(SharingViewController* screen,
                                                                                        uint64_t index, bool low) {
    // Only low resolution requests look in the cache first. A full resolution request renders
    // anew, as the cached pictures may be smaller.
    auto hit = low ? imageCache_.find(index) : imageCache_.end();
    if (screen) {
        // Progress is reported before this frame is rendered, so a frame not yet cached is counted
        // from the next request on.
        const uint64_t start = screen->startFrame(), end = screen->endFrame();
        screen->showPreviewProgressPieWithCurrentFrameIndex(countOfFramesInRangeInclusive(start, end),
                                                            screen->totalCurrentFrames());
    }
    if (hit == imageCache_.end() && sharingVideo_) {
        auto frame = sharingVideo_->videoFrameAtIndex(index, low);
        UIImageRef styled;
        // A frame without pixel data is not handed to the filter; it counts as a failed render and
        // falls through to the cache below.
        if (frame && frame->frameAsImageCV()) styled = manager()->processFrameForPreviewAsUIImage(frame);
        if (styled) {
            if (low) {
                NSData jpeg = UIImageJPEGRepresentation(styled, 1.0);
                if (!jpeg.empty()) {
                    // Reached only when the index was not in the cache, so nothing is overwritten:
                    // each index stands once in the order list, and the byte total remains the sum
                    // of the stored JPEG sizes.
                    imageCacheBytes_ += jpeg.size();
                    imageCache_[index] = std::move(jpeg);
                    imageCacheOrder_.push_back(index);
                    // Oldest previews leave first once the cache passes its byte budget.
                    while (imageCacheBytes_ > imageCacheByteLimit_ && imageCacheOrder_.size() > 1) {
                        // The loop stops at one remaining entry, which is the picture just added.
                        // A single preview larger than the whole budget is therefore still kept.
                        const uint64_t old = imageCacheOrder_.front();
                        imageCacheOrder_.pop_front();
                        auto it = imageCache_.find(old);
                        if (it != imageCache_.end()) {
                            imageCacheBytes_ -= it->second.size();
                            imageCache_.erase(it);
                        }
                    }
                }
            }
            // The fresh render goes back as it is, without a trip through JPEG; later requests for
            // the index get the decoded copy.
            return styled;
        }
        // When rendering failed, a full resolution request may still be answered with the low
        // resolution picture cached earlier. With none cached, the result is nullptr.
        hit = imageCache_.find(index);
    }
    if (hit == imageCache_.end()) return nullptr;
    return UIImage::imageWithData(hit->second, 1.0);
}

SharingViewHandler::UIImageRef SharingViewHandler::sharingViewControllerThumbnailForPreview(SharingViewController*,
                                                                                            uint64_t index) {
    if (!sharingVideo_) return nullptr;
    auto source = sharingVideo_->videoFrameAtIndex(index, true);
    IplImage* src = source ? source->frameAsImageCV() : nullptr;
    if (!src) return nullptr;
    // A third of each side, rounded down to an even number: 1000 gives 333, then 166 pairs, so
    // 332. A side shorter than 6 pixels comes out as 0, and there is no thumbnail.
    const int w = 2 * ((src->width / 3) / 2), h = 2 * ((src->height / 3) / 2);
    if (w <= 0 || h <= 0) return nullptr;
    auto small = MQVideoBufferFrame::frameOfType(0, CGSizeMake(w, h), 8, 4);
    IplImage* dst = small ? small->frameAsImageCV() : nullptr;
    if (!dst) return nullptr;
    // cvarrToMat wraps the existing pixels without copying them, so the resize writes straight
    // into the small frame. Both frames need the same depth and channel count for this; with
    // another type OpenCV would give `to` a new buffer and the small frame would stay unfilled.
    cv::Mat from = cv::cvarrToMat(src), to = cv::cvarrToMat(dst);
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
    // The small frame has to carry the source's orientation and flip, or the thumbnail could come
    // out turned differently from the preview. The enlargement shrinks by the same ratio as the
    // width, so it still relates to the original picture.
    small->setOrientation(source->orientation());
    small->setNeedsFlip(source->needsFlip());
    small->setSourceEnlargement(source->sourceEnlargement() * w / src->width);
    return manager()->processFrameForPreviewAsUIImage(small);
}

uint64_t SharingViewHandler::numberOfFramesInViewController(SharingViewController*) {
    return sharingVideo_ ? sharingVideo_->videoMaxFrames() : 0;
}

uint64_t SharingViewHandler::frameRateInViewController(SharingViewController*) {
    return sharingVideo_ ? uint64_t(sharingVideo_->videoFrameRate()) : 0;
}

double SharingViewHandler::durationOfVideoInViewController(SharingViewController*) {
    return sharingVideo_ ? sharingVideo_->videoDuration() : 0;
}

// Stores the result whatever it is: without a source, or after a failed render, the earlier image
// is replaced by nullptr. The preview version below differs here.
SharingViewHandler::UIImageRef SharingViewHandler::reprocessImageForImageSharing() {
    auto source = stillImageSource();
    auto rendered = source ? manager()->exportNewPhotoWithFrame(source) : nullptr;
    setImage(rendered);
    return rendered;
}

// Without a still source the earlier image is left alone and returned. With a source, the new
// render replaces it even when that render is nullptr.
SharingViewHandler::UIImageRef SharingViewHandler::reprocessImageForImagePreview() {
    if (auto source = stillImageSource()) setImage(manager()->previewNewPhotoWithFrame(source));
    return image();
}

// Renders the preview again and so also replaces image(), then scales it to fit a 200 by 200 box
// with its proportions kept. A 400 by 300 picture becomes 200 by 150, a 300 by 400 one 150 by 200.
SharingViewHandler::UIImageRef SharingViewHandler::getThumbnailPreviewImage() {
    auto picture = reprocessImageForImagePreview();
    if (!picture) return nullptr;
    const CGSize s = picture->size();
    if (s.width <= 0 || s.height <= 0) return nullptr;
    CGSize target = CGSizeMake(200, 200);
    if (s.width > s.height)
        target.height = 200 * s.height / s.width;
    else if (s.width < s.height)
        target.width = 200 * s.width / s.height;
    // Scale 1 makes one point one pixel, so the thumbnail has the target's size whatever the scale
    // of the device's display.
    UIGraphicsBeginImageContextWithOptions(target, false, 1);
    picture->drawInRect(CGRectMake(0, 0, target.width, target.height));
    auto thumbnail = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return thumbnail;
}

void SharingViewHandler::invalidateURLCacheForShareViewController(SharingViewController*) { clearCachedURLs(); }

void SharingViewHandler::invalidateImageCacheForShareViewController(SharingViewController*) {
    // Map, order list and byte total must be emptied together: a leftover byte total would make
    // later previews leave too early, and leftover order entries would no longer match the map.
    imageCache_.clear();
    imageCacheOrder_.clear();
    imageCacheBytes_ = 0;
    // The previews were drawn through the preview filter (and a GIF or movie through the export one):
    // their work buffers, at the clip's size, would stay with the filters for the rest of the session.
    // An export or still save still in hand keeps them; its end lets them go.
    if (pendingStillSaves() == 0) manager()->releaseExportRenderBuffers();
}

void SharingViewHandler::memoryWarningReceived() { invalidateImageCacheForShareViewController(nullptr); }

// The map is sorted by frame index, so counting starts at the first cached index not below `first`
// and stops after `last`. With 2, 5 and 9 cached, the range 3 to 9 gives 2.
uint64_t SharingViewHandler::countOfFramesInRangeInclusive(uint64_t first, uint64_t last) {
    if (first > last) return 0;
    uint64_t n = 0;
    for (auto it = imageCache_.lower_bound(first); it != imageCache_.end() && it->first <= last; ++it) ++n;
    return n;
}

// ---- styles and adjustments ----

std::string SharingViewHandler::stepStyle(bool forward) {
    showSavePhoto_ = true;
    auto m = manager();
    // Before any share properties exist the handler counts as showing a photo. For a photo the
    // step starts from the export filter's style, otherwise from the preview filter's.
    const bool photo = !sharingProperties_ || sharingProperties_->sharingMode == ShareProperties::ModePhoto;
    const auto& current = photo ? m->filterWrapperForExport() : m->filterWrapperForPreview();
    const auto settings = m->filterSettings();
    // An index outside the settings, or an empty slot, gives an empty name instead of an invalid
    // access.
    const int64_t at = current->currentFilterIndex();
    const std::string name =
        at >= 0 && size_t(at) < settings.size() && settings[size_t(at)] ? settings[size_t(at)]->filterName() : "";
    auto styles = StyleManager::sharedManager();
    const auto list = styles->stylesForSelection();
    // With nothing to choose from, both filters and the remembered style stay as they are.
    if (list.empty()) return name;
    const uint64_t e = styles->selectionIndexOfStyle(name);
    // Steps wrap around at both ends: with five styles, forward from 4 goes to 0 and back from 0
    // goes to 4. A current style missing from the selection leads to the first one in either
    // direction; going back needs its own case, since NSNotFound - 1 would be no valid index.
    uint64_t next;
    if (forward)
        next = e + 1 < list.size() ? e + 1 : 0;
    else if (e == StyleManager::NSNotFound)
        next = 0;
    else
        next = e == 0 ? list.size() - 1 : e - 1;
    const std::string chosen = list[next]->styleName();
    m->filterWrapperForExport()->useFilterName(chosen);
    m->filterWrapperForPreview()->useFilterName(chosen);
    // Remembered for restoreLastFilterUsed, which puts this style back on both filters.
    MQLineoGlobals::setLastStyleUsed(chosen);
    return chosen;
}

std::string SharingViewHandler::incrementFilter() { return stepStyle(true); }
std::string SharingViewHandler::decrementFilter() { return stepStyle(false); }

// Reads the export filter for photos and clips alike, whereas stepStyle starts from the preview
// filter for clips. Both agree as long as styles are set on the two filters together.
std::string SharingViewHandler::currentFilterName() {
    auto m = manager();
    const auto settings = m->filterSettings();
    const int64_t at = m->filterWrapperForExport()->currentFilterIndex();
    return at >= 0 && size_t(at) < settings.size() && settings[size_t(at)] ? settings[size_t(at)]->filterName() : "";
}

// False means that no style was remembered and that neither filter was touched.
bool SharingViewHandler::restoreLastFilterUsed() {
    const std::string last = MQLineoGlobals::LastStyleUsed();
    if (last.empty()) return false;
    auto m = manager();
    m->filterWrapperForPreview()->useFilterName(last);
    m->filterWrapperForExport()->useFilterName(last);
    return true;
}

// `state` is the state before the tap, so its opposite is set: false switches the enhancement on.
// The result is read back from the export filter rather than assumed.
bool SharingViewHandler::tapEnhance(bool state) {
    auto m = manager();
    m->filterWrapperForExport()->setUseEnhancement(!state);
    m->filterWrapperForPreview()->setUseEnhancement(!state);
    return m->filterWrapperForExport()->useEnhancement();
}

bool SharingViewHandler::enhanceState() { return manager()->filterWrapperForExport()->useEnhancement(); }

void SharingViewHandler::tapAspectRatio() {
    // Each tap turns between the full frame and the centred square, and back.
    auto m = manager();
    auto exportFilter = m->filterWrapperForExport();
    // Decided once, from the export filter, so the preview filter follows even if it stood
    // differently. If the ratio is already full frame but the interpolation's to() is not 1, the
    // tap counts as going to full frame; the loop then sets the square first, so that the change
    // starts from there.
    const bool full = exportFilter->aspectRatio() == kMQLineoAspectRatioFullFrame &&
                      exportFilter->aspectRatioInterpolation()->to() == 1;
    const MQLineoAspectRatio next = full ? kMQLineoAspectRatioSquare : kMQLineoAspectRatioFullFrame;
    for (const auto& filter : {exportFilter, m->filterWrapperForPreview()}) {
        // From the square, not to it.
        if (filter->aspectRatio() == kMQLineoAspectRatioFullFrame && next == kMQLineoAspectRatioFullFrame)
            filter->setAspectRatio(kMQLineoAspectRatioSquare);
        filter->setAspectRatio(next);
    }
}

// The one path for the five adjustments: `apply` sets its factor on the export filter and then on
// the preview filter. Setting a value, even an unchanged one, also turns showSavePhoto_ on until
// resetPostAdjustments clears it.
template <class Apply>
void SharingViewHandler::setAdjustment(double v, Apply apply) {
    showSavePhoto_ = true;
    auto m = manager();
    apply(*m->filterWrapperForExport(), v);
    apply(*m->filterWrapperForPreview(), v);
}

void SharingViewHandler::setBrightness(double v) {
    setAdjustment(v, [](MQVideoLineoFilterAbstract& f, double x) { f.setPostEnhancementBrightnessFactor(x); });
}
void SharingViewHandler::setContrast(double v) {
    setAdjustment(v, [](MQVideoLineoFilterAbstract& f, double x) { f.setPostEnhancementContrastFactor(x); });
}
void SharingViewHandler::setDetail(double v) {
    setAdjustment(v, [](MQVideoLineoFilterAbstract& f, double x) { f.setPostEnhancementDetailFactor(x); });
}
void SharingViewHandler::setShadows(double v) {
    setAdjustment(v, [](MQVideoLineoFilterAbstract& f, double x) { f.setPostEnhancementShadowsFactor(x); });
}
void SharingViewHandler::setLineWeight(double v) {
    setAdjustment(v, [](MQVideoLineoFilterAbstract& f, double x) { f.setPostEnhancementLineWeight(x); });
}
// This and the getters below read the export filter only, which is enough because setAdjustment
// writes each value to both filters.
double SharingViewHandler::currentBrightness() {
    return manager()->filterWrapperForExport()->postEnhancementBrightnessFactor();
}
double SharingViewHandler::currentContrast() {
    return manager()->filterWrapperForExport()->postEnhancementContrastFactor();
}
double SharingViewHandler::currentDetail() {
    return manager()->filterWrapperForExport()->postEnhancementDetailFactor();
}
double SharingViewHandler::currentShadows() {
    return manager()->filterWrapperForExport()->postEnhancementShadowsFactor();
}
double SharingViewHandler::currentLineWeight() {
    return manager()->filterWrapperForExport()->postEnhancementLineWeight();
}

// ---- the frames exports draw ----

SharingViewHandler::FrameRef SharingViewHandler::frameAtIndex(uint64_t index) const {
    // Asks for the full resolution frame, unlike the previews. Without a clip the index has no
    // effect and the still answers for every frame.
    if (sharingVideo_) return sharingVideo_->videoFrameAtIndex(index, false);
    return stillImageSource();
}

MQLineoExportJob::Frames SharingViewHandler::clipFrames() const {
    // Clip and still are captured by value, so a job can go on fetching frames without reaching
    // into the handler, and both live as long as the function does. The still is the one current
    // at this call; a later one does not change a job already made.
    return [video = sharingVideo_, still = stillImageSource()](uint64_t index) -> FrameRef {
        return video ? video->videoFrameAtIndex(index, false) : still;
    };
}

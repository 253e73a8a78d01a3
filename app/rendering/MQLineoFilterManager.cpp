#include "MQLineoFilterManager.h"

#include "MQLineoGlobals.h"
#include "MQLineoStyleSets.h"
#include "MQSuperResolutionFuzzy.h"
#include "MQVideoLineoFilter029.h"
#include "StyleManager.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <Foundation/NSBundle.h>
#include <Foundation/Plist.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::mutex filterMakerMutex;
MQLineoFilterManager::FilterMaker& filterMaker() {
    static MQLineoFilterManager::FilterMaker maker;
    return maker;
}

std::shared_ptr<MQVideoLineoFilterAbstract> makeFilter(const IplImage* format, uint64_t fps, double maxTime) {
    std::lock_guard<std::mutex> lock(filterMakerMutex);
    if (filterMaker()) return filterMaker()(format, fps, maxTime);
    return MQVideoLineoFilter029::initWithImageWithFormat(format, fps, maxTime);
}

std::shared_ptr<UIImage> bundleImage(const std::string& name) {
    auto bundle = NSBundle::mainBundle();
    if (!bundle) return nullptr;
    return UIImage::imageWithContentsOfFile(bundle->bundlePath() + "/" + name);
}

}  // namespace

// ---- shared objects -------------------------------------------------------------------

void MQLineoFilterManager::setFilterMaker(FilterMaker maker) {
    std::lock_guard<std::mutex> lock(filterMakerMutex);
    filterMaker() = std::move(maker);
}

std::shared_ptr<MQLineoFilterManager> MQLineoFilterManager::sharedFilterManager() {
    // Kept for the whole process, as the context below: a photo still being rendered and saved on a
    // worker when the program exits (a quit waits for it only so long) ends by releasing the
    // manager's export buffers, after static destruction has begun.
    static const auto* shared = new std::shared_ptr<MQLineoFilterManager>(std::make_shared<MQLineoFilterManager>());
    return *shared;
}

std::shared_ptr<CIContext> MQLineoFilterManager::sharedCIContext() {
    // Kept for the whole process: an export still running on a worker when the program exits
    // asks for it after static destruction has begun.
    static const auto* context = new std::shared_ptr<CIContext>([] {
        CIContextOptions options;
        options.workingColorSpaceNull = true;
        return CIContext::contextWithOptions(options);
    }());
    return *context;
}

std::shared_ptr<UIImage> MQLineoFilterManager::newUIImageFromCIImage(const CIImageRef& image) {
    if (!image) return nullptr;
    return newUIImageFromCIImage(image, image->extent());
}

std::shared_ptr<UIImage> MQLineoFilterManager::newUIImageFromCIImage(const CIImageRef& image, CGRect fromRect) {
    if (!image) return nullptr;
    auto cg = sharedCIContext()->createCGImage(image, fromRect);
    return UIImage::imageWithCGImage(cg, 1, UIImageOrientationUp);
}

// ---- life -----------------------------------------------------------------------------

MQLineoFilterManager::MQLineoFilterManager() {
    const CGSize size = MQLineoGlobals::CaptureBufferSize();
    IplImage* format = cvCreateImageHeader(cvSize(int(size.width), int(size.height)), IPL_DEPTH_8U, 4);
    const auto fps = MQLineoGlobals::FramesPerSecond();

    filterWrapper_ = makeFilter(format, fps, MQLineoGlobals::MaxVideoDuration());
    filterWrapper_->setUseAA(true);

    // The other three draw what they are given and record nothing (no recording length): they keep
    // no frame ring and do not follow the device's orientation.
    auto makeShared = [&] {
        auto f = makeFilter(format, fps, 0);
        f->setUseInverseCompositeScale(true);
        f->setCropWhenCompositing(true);
        f->setIgnoreTransitions(true);
        return f;
    };
    filterWrapperForExport_ = makeShared();
    filterWrapperForExport_->setUsePostEnhancement(true);
    filterWrapperForPreview_ = makeShared();
    filterWrapperForPreview_->setUseAA(false);
    filterWrapperForPreview_->setUsePostEnhancement(true);
    filterWrapperForIcons_ = makeShared();
    filterWrapperForIcons_->setUseAA(true);
    filterWrapperForIcons_->setIgnoreBorders(true);
    cvReleaseImageHeader(&format);

    resetFilters();
    superResolution_ = MQSuperResolutionFuzzy::make();
}

MQLineoFilterManager::~MQLineoFilterManager() = default;

// ---- style set ------------------------------------------------------------------------

void MQLineoFilterManager::addSettingsFile(const std::string& path, const MQLineoSettingsV3Ref& settings) {
    MQLineoStyleSets::addSettingsFile(path, settings);
}

void MQLineoFilterManager::initFilterSet(int number) {
    auto set = MQLineoStyleSets::build(number);
    if (set.storedAsStyleList) {
        std::lock_guard<std::mutex> lock(mutex_);
        filterSettings_ = std::move(set.styles);
        filterPacks_ = std::move(set.packs);
        return;
    }
    // The older sets go to the three filters as one list, outside the style list.
    for (const auto& filter : {filterWrapper_, filterWrapperForExport_, filterWrapperForPreview_})
        filter->setFilterSettings(set.styles);
    for (const auto& filter : {filterWrapperForExport_, filterWrapperForPreview_})
        filter->performTransition(kMQLineoTransitionNone, 1.0);
}

void MQLineoFilterManager::initFilterSet01() { initFilterSet(1); }
void MQLineoFilterManager::initFilterSet02() { initFilterSet(2); }
void MQLineoFilterManager::initFilterSet03() { initFilterSet(3); }
void MQLineoFilterManager::initFilterSet04() { initFilterSet(4); }
void MQLineoFilterManager::initFilterSet05() { initFilterSet(5); }
void MQLineoFilterManager::initFilterSet06() { initFilterSet(6); }
void MQLineoFilterManager::initFilterSet07() { initFilterSet(7); }
void MQLineoFilterManager::initFilterSet08() { initFilterSet(8); }
void MQLineoFilterManager::initFilterSet09() { initFilterSet(9); }

void MQLineoFilterManager::resetFilters() {
    // The whole list is made apart and then given to the three filters at once,
    // so a frame in flight never sees a half-built list.
    auto set = MQLineoStyleSets::build(8);
    std::vector<MQLineoSettingsV3Ref> list = std::move(set.styles);
    std::vector<MQLineoStylePackModelRef> packs = std::move(set.packs);
    for (const auto& pack : packs) list.insert(list.end(), pack->childStyles().begin(), pack->childStyles().end());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filterSettings_ = list;
        filterPacks_ = packs;
    }
    for (const auto& filter : {filterWrapper_, filterWrapperForExport_, filterWrapperForPreview_}) {
        const int64_t index = filter->filterCounter();
        filter->setFilterSettings(list);
        filter->setFilterCounter(index);
    }
    generateIcons();
    StyleManager::sharedManager()->setupWithSettings(list, packs);
}

std::vector<MQLineoSettingsV3Ref> MQLineoFilterManager::filterSettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return filterSettings_;
}

std::vector<MQLineoStylePackModelRef> MQLineoFilterManager::filterPacks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return filterPacks_;
}

// ---- icons ----------------------------------------------------------------------------

std::shared_ptr<UIImage> MQLineoFilterManager::cachedIcon(const std::string& styleName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = iconCache_.find(styleName);
    return it == iconCache_.end() ? nullptr : it->second;
}

size_t MQLineoFilterManager::iconCacheCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return iconCache_.size();
}

void MQLineoFilterManager::generateIcons() {
    const auto styles = filterSettings();
    const auto packs = filterPacks();
    filterWrapperForIcons_->setFilterSettings(styles);

    auto base = CIImage::imageWithUIImage(bundleImage("Textures/Style_Icon_Base_Default.png"));
    auto mask = bundleImage("Textures/Style Mask.png");
    CGRect crop = base ? base->extent() : CGRectNull;
    if (base && mask) {
        const CGSize b = base->extent().size, m = mask->size();
        crop = CGRectInset(base->extent(), (b.width - m.width) / 2, (b.height - m.height) / 2);
    }

    // The icons not in the cache yet, each with the picture it is drawn from (pictures loaded once).
    std::vector<std::shared_ptr<UIImage>> icons(styles.size());
    std::vector<CIImageRef> pictures(styles.size());
    std::vector<size_t> todo;
    std::map<std::string, CIImageRef> sources;
    for (size_t i = 0; i < styles.size(); ++i) {
        icons[i] = cachedIcon(styles[i]->filterName());
        if (icons[i]) continue;
        pictures[i] = base;
        const std::string& sourceName = styles[i]->filterIconSourceFileName();
        if (!sourceName.empty()) {
            auto found = sources.find(sourceName);
            if (found == sources.end())
                found = sources.emplace(sourceName, CIImage::imageWithUIImage(bundleImage(sourceName))).first;
            pictures[i] = found->second;
        }
        if (pictures[i]) todo.push_back(i);
    }

    // Two stages side by side: this thread builds each icon's drawing through the icon filter, icon by icon
    // in order as ever (the filter and the textures' process-wide placements advance the same way), while a
    // helper renders the drawings made so far into images. With one Core Image thread, one stage at a time.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::pair<size_t, CIImageRef>> drawings;
    bool allDrawn = false;
    auto render = [&](size_t i, const CIImageRef& drawing) {
        auto image = CIImage::imageWithUIImage(newUIImageFromCIImage(drawing));
        if (image && !CGRectIsNull(crop)) icons[i] = newUIImageFromCIImage(image->imageByCroppingToRect(crop));
    };
    const bool sideBySide = CIContext::threadCount() > 1 && todo.size() > 1;
    std::thread renderer;
    if (sideBySide)
        renderer = std::thread([&] {
            for (;;) {
                std::unique_lock<std::mutex> lock(queueMutex);
                queueChanged.wait(lock, [&] { return allDrawn || !drawings.empty(); });
                if (drawings.empty()) return;
                auto [i, drawing] = std::move(drawings.front());
                drawings.pop_front();
                lock.unlock();
                render(i, drawing);
            }
        });
    for (const size_t i : todo) {
        filterWrapperForIcons_->setFilterCounter(int64_t(i));
        auto drawing = filterWrapperForIcons_->processCIImage(pictures[i]);
        if (!sideBySide) {
            render(i, drawing);
            continue;
        }
        std::lock_guard<std::mutex> lock(queueMutex);
        drawings.emplace_back(i, std::move(drawing));
        queueChanged.notify_one();
    }
    if (sideBySide) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            allDrawn = true;
        }
        queueChanged.notify_one();
        renderer.join();
    }

    for (size_t i = 0; i < styles.size(); ++i) {
        if (std::find(todo.begin(), todo.end(), i) != todo.end()) {
            ++iconsRendered_;
            if (icons[i]) {
                std::lock_guard<std::mutex> lock(mutex_);
                iconCache_[styles[i]->filterName()] = icons[i];
            }
        }
        styles[i]->setFilterIcon(icons[i]);
    }

    // A pack's icon is its first style's icon, darkened where that icon is opaque.
    for (const auto& pack : packs) {
        if (pack->childStyles().empty() || !pack->childStyles().front()->filterIcon()) continue;
        auto icon = CIImage::imageWithUIImage(pack->childStyles().front()->filterIcon());
        auto shade = CIImage::imageWithColor(CIColor(0, 0, 0, 0.35));
        auto darkened = shade->imageByApplyingFilter("CISourceAtopCompositing", {{kCIInputBackgroundImageKey, icon}});
        if (darkened) pack->setIcon(newUIImageFromCIImage(darkened->imageByCroppingToRect(icon->extent())));
    }
}

void MQLineoFilterManager::dumpBuffers() {
    if (superResolution_) superResolution_->dumpBuffers();
}

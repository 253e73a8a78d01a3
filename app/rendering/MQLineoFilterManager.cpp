#include "MQLineoFilterManager.h"

#include "MQLineoGlobals.h"
#include "MQSuperResolutionFuzzy.h"
#include "MQVideoLineoFilter029.h"
#include "StyleManager.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <Foundation/NSBundle.h>
#include <Foundation/Plist.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>

#include <mutex>

namespace {

// One style: its name and its plists, the base file first.
struct StyleRecipe {
    const char* name;
    std::vector<std::string> files;
};

struct PackRecipe {
    const char* name;
    const char* key;
    std::vector<StyleRecipe> styles;
};

const std::vector<StyleRecipe>& set08Styles() {
    static const std::vector<StyleRecipe> styles = {
        {"CEL",
         {"Settings/Default/Illustration.plist", "Settings/Default/Illustration | Adjust.plist",
          "Settings/Default/LUX Bright Less Flesh Tones.plist"}},
        {"LUX",
         {"Settings/Default/Illustration.plist", "Settings/Default/Illustration | Adjust.plist",
          "Settings/Default/RAY.plist"}},
        {"POOL", {"Settings/Default/Comics.plist", "Settings/Default/POOL.plist"}},
        {"SALT", {"Settings/Default/Basic.plist"}},
        {"ECHO", {"Settings/Default/Photo.plist", "Settings/Default/ECHO.plist"}},
        {"METRO",
         {"Settings/Swiss/Illustration.plist", "Settings/Swiss/Illustration | Adjust.plist",
          "Settings/Swiss/METRO Alt.plist"}},
        {"HEAT", {"Settings/Default/Gradient.plist"}},
        {"GROUND",
         {"Settings/Default/Basic.plist", "Settings/Default/GROUND.plist", "Settings/Default/GROUND | Adjust.plist"}},
    };
    return styles;
}

const std::vector<PackRecipe>& set08Packs() {
    static const std::vector<PackRecipe> packs = [] {
        std::vector<PackRecipe> p;
        PackRecipe cinema{"CINEMA", "lineo_photo", {}};
        for (const char* n : {"PLATINUM", "GOLD", "BRONZE", "SILVER"})
            cinema.styles.push_back(
                {n, {"Settings/Default/Photo.plist", std::string("Settings/Cinema/") + n + ".plist"}});
        PackRecipe topaz{"TOPAZ", "lineo_photo", {}};
        const std::pair<const char*, const char*> tints[] = {{"RUSSET", "ORANGE"}, {"INDIGO", "BLUE"},
                                                             {"PINE", "GREEN"},    {"MAIZE", "YELLOW"},
                                                             {"BERYL", "AQUA"},    {"ROSE", "HOT"}};
        for (const auto& [n, tint] : tints)
            topaz.styles.push_back({n,
                                    {"Settings/Mono/Topaz.plist", "Settings/Mono/Topaz Adjust.plist",
                                     std::string("Settings/Mono/Topaz ") + tint + ".plist"}});
        PackRecipe swiss{"SWISS", "lineo_illustration", {}};
        const std::pair<const char*, const char*> swissFiles[] = {
            {"MAX", "MAX"}, {"SOPHIE", "SOPHIE"}, {"LARS", "LARS Alt"}, {"TIPI", "TIPI"}};
        for (const auto& [n, file] : swissFiles)
            swiss.styles.push_back({n,
                                    {"Settings/Swiss/Illustration.plist", "Settings/Swiss/Illustration | Adjust.plist",
                                     std::string("Settings/Swiss/") + file + ".plist"}});
        PackRecipe mercury{"MERCURY", "lineo_comics", {}};
        for (const char* n : {"PERRY", "LIDA", "OBIE", "ALMA"})
            mercury.styles.push_back(
                {n, {"Settings/Default/Comics.plist", std::string("Settings/Mercury/") + n + ".plist"}});
        p = {cinema, topaz, swiss, mercury};
        return p;
    }();
    return packs;
}

MQLineoSettingsV3Ref buildStyle(const StyleRecipe& recipe) {
    auto style = MQLineoSettingsV3::initWithSettingsFile(recipe.files.front());
    for (size_t i = 1; i < recipe.files.size(); ++i) MQLineoFilterManager::addSettingsFile(recipe.files[i], style);
    style->setFilterName(recipe.name);  // the listed name wins over any name a plist carries
    return style;
}

// The style set: the list styles, and the packs holding their own styles.
void buildStyleSet08(std::vector<MQLineoSettingsV3Ref>& list, std::vector<MQLineoStylePackModelRef>& packs) {
    list.clear();
    packs.clear();
    for (const auto& recipe : set08Styles()) list.push_back(buildStyle(recipe));
    for (const auto& p : set08Packs()) {
        auto pack = MQLineoStylePackModel::make();
        pack->setPackName(p.name);
        pack->setPackKey(p.key);
        packs.push_back(pack);
        for (const auto& recipe : p.styles) pack->childStyles().push_back(buildStyle(recipe));
    }
}

std::shared_ptr<UIImage> bundleImage(const std::string& name) {
    auto bundle = NSBundle::mainBundle();
    if (!bundle) return nullptr;
    return UIImage::imageWithContentsOfFile(bundle->bundlePath() + "/" + name);
}

}  // namespace

// ---- shared objects -------------------------------------------------------------------

std::shared_ptr<MQLineoFilterManager> MQLineoFilterManager::sharedFilterManager() {
    static std::once_flag once;
    static std::shared_ptr<MQLineoFilterManager> shared;
    std::call_once(once, [] { shared = std::make_shared<MQLineoFilterManager>(); });
    return shared;
}

std::shared_ptr<CIContext> MQLineoFilterManager::sharedCIContext() {
    static std::once_flag once;
    static std::shared_ptr<CIContext> context;
    std::call_once(once, [] {
        CIContextOptions options;
        options.workingColorSpaceNull = true;
        context = CIContext::contextWithOptions(options);
    });
    return context;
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

    filterWrapper_ = MQVideoLineoFilter029::initWithImageWithFormat(format, fps, MQLineoGlobals::MaxVideoDuration());
    filterWrapper_->setUseAA(true);

    // The other three share the live filter's frame rings instead of keeping their own.
    auto makeShared = [&] {
        auto f = MQVideoLineoFilter029::initWithImageWithFormat(format, fps, 0);
        f->setLiveVideoBuffer(filterWrapper_->liveVideoBuffer());
        f->setRecordingVideoBuffer(filterWrapper_->recordingVideoBuffer());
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
    if (!settings) return;
    const std::string file = MQLineoSettingsV3::pathForSettingsFile(path);
    if (file.empty()) return;
    auto dictionary = Plist::contentsOfFile(file);
    if (dictionary && dictionary->isDictionary()) settings->fromDictionary(*dictionary);
}

void MQLineoFilterManager::initFilterSet08() {
    std::vector<MQLineoSettingsV3Ref> list;
    std::vector<MQLineoStylePackModelRef> packs;
    buildStyleSet08(list, packs);
    std::lock_guard<std::mutex> lock(mutex_);
    filterSettings_ = std::move(list);
    filterPacks_ = std::move(packs);
}

void MQLineoFilterManager::resetFilters() {
    // The whole list is made apart and then given to the three filters at once,
    // so a frame in flight never sees a half-built list.
    std::vector<MQLineoSettingsV3Ref> list;
    std::vector<MQLineoStylePackModelRef> packs;
    buildStyleSet08(list, packs);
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

    std::map<std::string, CIImageRef> sources;  // pictures named by styles, loaded once per call
    for (size_t i = 0; i < styles.size(); ++i) {
        const auto& style = styles[i];
        auto icon = cachedIcon(style->filterName());
        if (!icon) {
            CIImageRef source = base;
            const std::string& sourceName = style->filterIconSourceFileName();
            if (!sourceName.empty()) {
                auto found = sources.find(sourceName);
                if (found == sources.end())
                    found = sources.emplace(sourceName, CIImage::imageWithUIImage(bundleImage(sourceName))).first;
                source = found->second;
            }
            if (source) {
                filterWrapperForIcons_->setFilterCounter(int64_t(i));
                auto rendered = newUIImageFromCIImage(filterWrapperForIcons_->processCIImage(source));
                auto image = CIImage::imageWithUIImage(rendered);
                if (image && !CGRectIsNull(crop)) icon = newUIImageFromCIImage(image->imageByCroppingToRect(crop));
                ++iconsRendered_;
            }
            if (icon) {
                std::lock_guard<std::mutex> lock(mutex_);
                iconCache_[style->filterName()] = icon;
            }
        }
        style->setFilterIcon(icon);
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

// ---- export state ---------------------------------------------------------------------

std::shared_ptr<MQLineoFilterManagerExportDelegate> MQLineoFilterManager::filterExportDelegate() const {
    std::lock_guard<std::mutex> lock(exportMutex_);
    return filterExportDelegate_.lock();
}

void MQLineoFilterManager::setFilterExportDelegate(const std::shared_ptr<MQLineoFilterManagerExportDelegate>& d) {
    std::lock_guard<std::mutex> lock(exportMutex_);
    filterExportDelegate_ = d;
}

std::shared_ptr<MQLineoFilterManagerExportDatasource> MQLineoFilterManager::filterExportDatasource() const {
    std::lock_guard<std::mutex> lock(exportMutex_);
    return filterExportDatasource_.lock();
}

void MQLineoFilterManager::setFilterExportDatasource(const std::shared_ptr<MQLineoFilterManagerExportDatasource>& d) {
    std::lock_guard<std::mutex> lock(exportMutex_);
    filterExportDatasource_ = d;
}

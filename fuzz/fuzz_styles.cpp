// Style files from outside: loaded over a bundled style and drawn, one small
// frame each, as a version-3 style through the live filter, as a version-1
// style through the fullest comic filter and the earliest line filter (019),
// and as a version-2 style through generation 027 (with a palette, so its spot
// modes draw). No value may throw out of a frame or end the program.

#include "app/comic/MQVideoComicFilter018.h"
#include "app/rendering/MQLineoSettingsV1.h"
#include "app/rendering/MQLineoSettingsV2.h"
#include "app/generations/MQVideoLineoFilter019.h"
#include "app/generations/MQVideoLineoFilter027.h"
#include "app/rendering/MQLineoSettingsV3.h"
#include "app/rendering/MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <vector>

namespace {

struct Stage {
    MQLineoSettingsV3Ref base;
    std::shared_ptr<MQVideoLineoFilter029> filter;
    MQLineoSettingsV1Ref comicBase;
    std::shared_ptr<MQVideoComicFilter018> comic;
    MQLineoSettingsV2Ref v2Base;
    std::shared_ptr<MQVideoLineoFilter027> g027;
    CIImageRef frame;
    std::vector<uint8_t> pixels;
};

Stage& stage() {
    static Stage s = [] {
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        ProcessClock::useManualClock();
        Stage st;
        st.base = MQLineoSettingsV3::initWithSettingsFile("Settings/Default/Basic.plist");
        const CGRect r = CGRectMake(0, 0, 64, 48);
        st.frame = CIImage::imageWithColor(CIColor(0.7, 0.5, 0.3, 1))->imageByCroppingToRect(r);
        st.filter = MQVideoLineoFilter029::makeForSize(r.size);
        st.filter->setIgnoreTransitions(true);
        st.pixels.resize(64 * 48 * 4 * 4);
        st.comicBase = MQLineoSettingsV1::initWithSettingsFile("Settings/Comic/Comic V1 BW");
        st.comic = MQVideoComicFilter018::initWithSettingsFile("Settings/Comic/Comic V1 BW");
        st.v2Base = MQLineoSettingsV2::initWithSettingsFile("Settings/V2/Spot One");
        st.g027 = MQVideoLineoFilter027::make();
        // A palette of two colours, so the spot modes have colours to draw.
        std::vector<uint8_t> bgra(64 * 48 * 4);
        for (size_t i = 0; i < bgra.size(); i += 4) {
            const bool left = (i / 4) % 64 < 32;
            bgra[i] = left ? 30 : 200, bgra[i + 1] = left ? 60 : 80, bgra[i + 2] = left ? 210 : 40, bgra[i + 3] = 255;
        }
        IplImage* header = cvCreateImageHeader(cvSize(64, 48), IPL_DEPTH_8U, 4);
        cvSetData(header, bgra.data(), 64 * 4);
        st.g027->spotColor().processCVImage(header);
        cvReleaseImageHeader(&header);
        return st;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto dictionary = Plist::fromData(NSData(data, data + size));
    if (!dictionary || !dictionary->isDictionary()) return 0;
    Stage& s = stage();
    auto style = MQLineoSettingsV3::make();
    style->fromDictionary(s.base->toDictionary());
    style->fromDictionary(*dictionary, "fuzz input");
    s.filter->setFilterSettings({style});
    s.filter->setCurrentFilterIndex(0);
    if (auto out = s.filter->processCIImage(s.frame))
        CIContext::context()->render(out, s.pixels.data(), 64 * 4, s.frame->extent(), kCIFormatRGBA8);

    auto comicStyle = MQLineoSettingsV1::make();
    comicStyle->fromDictionary(s.comicBase->toDictionary());
    comicStyle->fromDictionary(*dictionary, "fuzz input");
    s.comic->setLineoSettings(comicStyle);
    s.comic->setInputImage(s.frame);
    // A doubled drawing is twice the frame's size: render its first rows into the buffer.
    if (auto out = s.comic->outputImage())
        CIContext::context()->render(out, s.pixels.data(), 64 * 4 * 2, CGRectMake(0, 0, 128, 96), kCIFormatRGBA8);

    // Generation 019 keeps its style for life: one filter per input.
    MQVideoLineoFilter019 earliest(comicStyle);
    if (auto out = earliest.processCIImage(s.frame))
        CIContext::context()->render(out, s.pixels.data(), 64 * 4 * 2, CGRectMake(0, 0, 128, 96), kCIFormatRGBA8);

    auto v2 = MQLineoSettingsV2::make();
    v2->fromDictionary(s.v2Base->toDictionary());
    v2->fromDictionary(*dictionary, "fuzz input");
    s.g027->setFilterSettings({v2});
    s.g027->selectFilterIndex(0);
    if (auto out = s.g027->processCIImage(s.frame))
        CIContext::context()->render(out, s.pixels.data(), 64 * 4, s.frame->extent(), kCIFormatRGBA8);
    return 0;
}

// Style files from outside: loaded over a bundled style and drawn, one small
// frame each. No value may throw out of a frame or end the program.

#include "app/rendering/MQLineoSettingsV3.h"
#include "app/rendering/MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>

#include <cstdint>
#include <vector>

namespace {

struct Stage {
    MQLineoSettingsV3Ref base;
    std::shared_ptr<MQVideoLineoFilter029> filter;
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
        st.pixels.resize(64 * 48 * 4);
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
    return 0;
}

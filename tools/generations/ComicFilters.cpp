#include "ComicFilters.h"

#include "app/comic/MQCIMultiscaleFilter.h"
#include "app/comic/MQComicDetailReduction.h"
#include "app/comic/MQVideoComicFilter001.h"
#include "app/comic/MQVideoComicFilter002_GPU_CCR.h"
#include "app/comic/MQVideoComicFilter003.h"
#include "app/comic/MQVideoComicFilter004_Crosshatch.h"
#include "app/comic/MQVideoComicFilter005_Crosshatch.h"
#include "app/comic/MQVideoComicFilter006_Crosshatch_LUT.h"
#include "app/comic/MQVideoComicFilter007.h"
#include "app/comic/MQVideoComicFilter008.h"
#include "app/comic/MQVideoComicFilter009_MultiscaleNormals.h"
#include "app/comic/MQVideoComicFilter010.h"
#include "app/comic/MQVideoComicFilter011_LowRes.h"
#include "app/comic/MQVideoComicFilter012_ReduceNoise.h"
#include "app/comic/MQVideoComicFilter013.h"
#include "app/comic/MQVideoComicFilter014.h"
#include "app/comic/MQVideoComicFilter015_ReduceNoise.h"
#include "app/comic/MQVideoComicFilter015_Scratchy.h"
#include "app/comic/MQVideoComicFilter016.h"
#include "app/comic/MQVideoComicFilter017_OptimizeCCR.h"
#include "app/comic/MQVideoComicFilter018.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kStyleBW = "Settings/Comic/Comic V1 BW";
const char* const kStyleLevels = "Settings/Comic/Comic V1 Levels";
const char* const kStyleColor = "Settings/Comic/Comic V1 Color";
const char* const kStyleOutline = "Settings/Comic/Comic V1 Outline";
const char* const kStyleSmooth = "Settings/Comic/Comic V1 Smooth";

}  // namespace

std::vector<ComicFilter> comicFilters() {
    // The blend on its own softens the value image of the frame.
    struct Blend : CIFilter {
        Blend() : CIFilter("blend") {}
        CIImageRef outputImage() const override {
            auto m = MQCIMultiscaleFilter::make();
            m->setInputImage(comic::maximumComponent(inputImage()));
            return m->outputImage();
        }
    };
    return {
        {"comic001", [] { return MQVideoComicFilter001::make(); }, true},
        // 002's own output with noise reduction on is its label field (false colours), not a
        // drawing: it is shown with the two-tone drawing whose regions it labels.
        {"comic002",
         [] {
             auto f = MQVideoComicFilter002_GPU_CCR::make();
             f->setDoNoiseReduction(false);
             return f;
         },
         false},
        {"comic003", [] { return MQVideoComicFilter003::make(); }, true},
        {"comic004", [] { return MQVideoComicFilter004_Crosshatch::make(); }, false},
        {"comic005", [] { return MQVideoComicFilter005_Crosshatch::make(); }, false},
        {"comic006", [] { return MQVideoComicFilter006_Crosshatch_LUT::make(); }, false},
        {"comic007", [] { return MQVideoComicFilter007::make(); }, true},
        {"comic008", [] { return MQVideoComicFilter008::initWithSettingsFile(kStyleBW); }, true},
        {"comic009", [] { return MQVideoComicFilter009_MultiscaleNormals::initWithSettingsFile(kStyleBW); }, false},
        {"comic010", [] { return MQVideoComicFilter010::initWithSettingsFile(kStyleBW); }, false},
        {"comic011", [] { return MQVideoComicFilter011_LowRes::initWithSettingsFile(kStyleLevels); }, true},
        {"comic012", [] { return MQVideoComicFilter012_ReduceNoise::initWithSettingsFile(kStyleLevels); }, true},
        {"comic013", [] { return MQVideoComicFilter013::initWithSettingsFile(kStyleLevels); }, true},
        {"comic014", [] { return MQVideoComicFilter014::initWithSettingsFile(kStyleLevels); }, true},
        {"comic015RN", [] { return MQVideoComicFilter015_ReduceNoise::initWithSettingsFile(kStyleBW); }, true},
        {"comic015S", [] { return MQVideoComicFilter015_Scratchy::initWithSettingsFile(kStyleBW); }, true},
        {"comic016", [] { return MQVideoComicFilter016::initWithSettingsFile(kStyleOutline); }, true},
        {"comic017", [] { return MQVideoComicFilter017_OptimizeCCR::initWithSettingsFile(kStyleColor); }, true},
        {"comic018", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleBW); }, true},
        {"comic018levels", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleLevels); }, true},
        {"comic018color", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleColor); }, true},
        {"comic018outline", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleOutline); }, true},
        {"comic018smooth", [] { return MQVideoComicFilter018::initWithSettingsFile(kStyleSmooth); }, true},
        {"blend", [] { return std::make_shared<Blend>(); }, false},
    };
}

std::vector<ComicFilter> comicFiltersNamed(const std::string& which) {
    std::vector<ComicFilter> out;
    char* end = nullptr;
    const long n = std::strtol(which.c_str(), &end, 10);
    char prefix[32] = "";
    if (!which.empty() && end && *end == 0 && n >= 0 && n < 1000) std::snprintf(prefix, sizeof prefix, "comic%03ld", n);
    for (auto& f : comicFilters())
        if (f.name == which || (*prefix && f.name.rfind(prefix, 0) == 0)) out.push_back(std::move(f));
    return out;
}

// Generation 019: the earliest filter: lines over flat tones, flattened, paper tint, optional doubling, one filter per version-1 style (the style is fixed for a filter's life).
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter019.h"

namespace {

std::optional<LineoGenerationRun> make019(CGSize, const std::string& set, std::string& error) {
    return earlier::singleRun(set, error, [](const std::string& file) {
        auto filter = MQVideoLineoFilter019::initWithSettingsFile(file);
        return filter;
    });
}

}  // namespace

WEMBLE_LINEO_GENERATION(
    g019,
    {"019", "the earliest filter: lines over flat tones, flattened, paper tint, optional doubling (version-1 styles)",
     "v1", "v1, comic", make019});

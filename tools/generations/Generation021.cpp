// Generation 021: the frame on a grey canvas of its own extent, the line mask and merge keeping alpha, one filter per version-1 style (the style is fixed for a filter's life).
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter021.h"

namespace {

std::optional<LineoGenerationRun> make021(CGSize, const std::string& set, std::string& error) {
    return earlier::singleRun(set, error, [](const std::string& file) {
        auto filter = MQVideoLineoFilter021::initWithSettingsFile(file);
        return filter;
    });
}

}  // namespace

WEMBLE_LINEO_GENERATION(
    g021,
    {"021", "the frame on a grey canvas of its own extent, the line mask and merge keeping alpha (version-1 styles)",
     "v1", "v1, comic", make021});

// Generation 020: the frame on a fixed 640 x 640 white canvas, one filter per version-1 style (the style is fixed for a filter's life).
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter020.h"

namespace {

std::optional<LineoGenerationRun> make020(CGSize, const std::string& set, std::string& error) {
    return earlier::singleRun(set, error, [](const std::string& file) {
        auto filter = MQVideoLineoFilter020::initWithSettingsFile(file);
        return filter;
    });
}

}  // namespace

WEMBLE_LINEO_GENERATION(g020, {"020", "the frame on a fixed 640 x 640 white canvas (version-1 styles)", "v1",
                               "v1, comic", make020});

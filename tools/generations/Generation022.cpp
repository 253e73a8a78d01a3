// Generation 022: the frame on a 480 x 480 grey square, one filter per version-1 style (the style is fixed for a filter's life).
#include "EarlierGenerations.h"

#include "app/generations/MQVideoLineoFilter022.h"

namespace {

std::optional<LineoGenerationRun> make022(CGSize, const std::string& set, std::string& error) {
    return earlier::singleRun(set, error, [](const std::string& file) {
        auto filter = MQVideoLineoFilter022::initWithSettingsFile(file);
        filter->setAspectRatio(MQVideoLineoFilter021::kAspectRatioSquare);
        return filter;
    });
}

}  // namespace

WEMBLE_LINEO_GENERATION(g022,
                        {"022", "the frame on a 480 x 480 grey square (version-1 styles)", "v1", "v1, comic", make022});

#include "MQLineoGenerationV1Filter.h"

MQLineoGenerationV1Filter::MQLineoGenerationV1Filter(MQLineoSettingsV1Ref settings)
    : lineoSettings_(settings ? std::move(settings) : MQLineoSettingsV1::make()) {}

CIImageRef MQLineoGenerationV1Filter::lineArt(const CIImageRef& composed, double scale, bool keepAlpha) {
    return lineogen::v1::lineArt(composed, *lineoSettings_, scale, specks_, keepAlpha);
}

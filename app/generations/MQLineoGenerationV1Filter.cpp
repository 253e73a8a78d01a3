/*
 * Keeps one style and one set of speck buffers; a null style is replaced at construction, so
 * cleanLines dereferences it unchecked.
 */
#include "MQLineoGenerationV1Filter.h"

MQLineoGenerationV1Filter::MQLineoGenerationV1Filter(MQLineoSettingsV1Ref settings)
    : lineoSettings_(settings ? std::move(settings) : MQLineoSettingsV1::make()) {}

CIImageRef MQLineoGenerationV1Filter::cleanLines(const CIImageRef& lines, double scale) {
    return lineogen::v1::cleanLines(specks_, lines, *lineoSettings_, scale);
}

/*
 * Builds the filter's Core Image context at construction, for removeSpecks to use.
 */
#include "MQComicFilter.h"

MQComicFilter::MQComicFilter(std::string name) : CIFilter(std::move(name)) {
    CIContextOptions options;
    options.workingColorSpaceNull = true;
    ciContext_ = CIContext::contextWithOptions(options);
}

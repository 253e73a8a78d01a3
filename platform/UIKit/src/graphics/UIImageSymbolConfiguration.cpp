/*
 * Describes the wanted size, weight and scale of a symbol image, each of which may be left
 * unspecified. The factories all go through make, and combining two configurations builds a new
 * object instead of editing either. Unspecified settings survive a merge; defaults for weight and
 * scale appear only in the resolved getters.
 */
#include <UIKit/UIImageSymbolConfiguration.h>

UIImageSymbolConfigurationRef UIImageSymbolConfiguration::make(CGFloat pointSize, UIImageSymbolWeight weight,
                                                               UIImageSymbolScale scale) {
    // Zero stands for no point size, and negative sizes are folded into it, so merging needs only
    // a test for > 0.
    return UIImageSymbolConfigurationRef(new UIImageSymbolConfiguration(pointSize > 0 ? pointSize : 0, weight, scale));
}

UIImageSymbolConfigurationRef UIImageSymbolConfiguration::unspecifiedConfiguration() {
    return make(0, UIImageSymbolWeightUnspecified, UIImageSymbolScaleUnspecified);
}

UIImageSymbolConfigurationRef UIImageSymbolConfiguration::configurationWithPointSize(CGFloat pointSize) {
    return make(pointSize, UIImageSymbolWeightUnspecified, UIImageSymbolScaleUnspecified);
}

UIImageSymbolConfigurationRef UIImageSymbolConfiguration::configurationWithPointSize(CGFloat pointSize,
                                                                                     UIImageSymbolWeight weight) {
    return make(pointSize, weight, UIImageSymbolScaleUnspecified);
}

UIImageSymbolConfigurationRef UIImageSymbolConfiguration::configurationWithPointSize(CGFloat pointSize,
                                                                                     UIImageSymbolWeight weight,
                                                                                     UIImageSymbolScale scale) {
    return make(pointSize, weight, scale);
}

UIImageSymbolConfigurationRef UIImageSymbolConfiguration::configurationWithWeight(UIImageSymbolWeight weight) {
    return make(0, weight, UIImageSymbolScaleUnspecified);
}

UIImageSymbolConfigurationRef UIImageSymbolConfiguration::configurationWithScale(UIImageSymbolScale scale) {
    return make(0, UIImageSymbolWeightUnspecified, scale);
}

// The argument wins wherever it specifies something. A 17 point bold configuration combined with
// one that sets only a large scale gives 17 points, bold and large.
UIImageSymbolConfigurationRef UIImageSymbolConfiguration::configurationByApplyingConfiguration(
    const UIImageSymbolConfigurationRef& other) const {
    // With nothing to apply, the result is still a new object with the same settings.
    if (!other) return make(pointSize_, weight_, scale_);
    return make(other->pointSize_ > 0 ? other->pointSize_ : pointSize_,
                other->weight_ != UIImageSymbolWeightUnspecified ? other->weight_ : weight_,
                other->scale_ != UIImageSymbolScaleUnspecified ? other->scale_ : scale_);
}

// The range test relies on the weights being ordered from UltraLight to Black; a value outside
// that range becomes Regular.
UIImageSymbolWeight UIImageSymbolConfiguration::resolvedWeight() const {
    return weight_ >= UIImageSymbolWeightUltraLight && weight_ <= UIImageSymbolWeightBlack ? weight_
                                                                                           : UIImageSymbolWeightRegular;
}

// Works like resolvedWeight, with Medium as the fallback outside Small to Large.
UIImageSymbolScale UIImageSymbolConfiguration::resolvedScale() const {
    return scale_ >= UIImageSymbolScaleSmall && scale_ <= UIImageSymbolScaleLarge ? scale_ : UIImageSymbolScaleMedium;
}

bool UIImageSymbolConfiguration::isEqualToConfiguration(const UIImageSymbolConfigurationRef& other) const {
    // The null test comes first, so a null argument compares unequal and is not dereferenced.
    return other && *this == *other;
}

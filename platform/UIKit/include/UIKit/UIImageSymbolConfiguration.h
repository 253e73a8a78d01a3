#pragma once
// How a symbol image is drawn: its point size, stroke weight and scale. Each
// value may be left unspecified; applying one configuration onto another
// keeps the values the second leaves unspecified. Immutable.

#include <CoreGraphics/CGGeometry.h>

#include <memory>

enum UIImageSymbolWeight {
    UIImageSymbolWeightUnspecified = 0,
    UIImageSymbolWeightUltraLight = 1,
    UIImageSymbolWeightThin = 2,
    UIImageSymbolWeightLight = 3,
    UIImageSymbolWeightRegular = 4,
    UIImageSymbolWeightMedium = 5,
    UIImageSymbolWeightSemibold = 6,
    UIImageSymbolWeightBold = 7,
    UIImageSymbolWeightHeavy = 8,
    UIImageSymbolWeightBlack = 9,
};

enum UIImageSymbolScale {
    UIImageSymbolScaleDefault = -1,
    UIImageSymbolScaleUnspecified = 0,
    UIImageSymbolScaleSmall = 1,
    UIImageSymbolScaleMedium = 2,
    UIImageSymbolScaleLarge = 3,
};

class UIImageSymbolConfiguration;
using UIImageSymbolConfigurationRef = std::shared_ptr<const UIImageSymbolConfiguration>;

class UIImageSymbolConfiguration {
public:
    /// Every value unspecified.
    static UIImageSymbolConfigurationRef unspecifiedConfiguration();
    static UIImageSymbolConfigurationRef configurationWithPointSize(CGFloat pointSize);
    static UIImageSymbolConfigurationRef configurationWithPointSize(CGFloat pointSize, UIImageSymbolWeight weight);
    static UIImageSymbolConfigurationRef configurationWithPointSize(CGFloat pointSize, UIImageSymbolWeight weight,
                                                                    UIImageSymbolScale scale);
    static UIImageSymbolConfigurationRef configurationWithWeight(UIImageSymbolWeight weight);
    static UIImageSymbolConfigurationRef configurationWithScale(UIImageSymbolScale scale);

    /// This configuration with every value `other` specifies taken from `other`
    /// (nullptr changes nothing).
    UIImageSymbolConfigurationRef configurationByApplyingConfiguration(
        const UIImageSymbolConfigurationRef& other) const;

    /// 0 when unspecified.
    CGFloat pointSize() const { return pointSize_; }
    UIImageSymbolWeight weight() const { return weight_; }
    UIImageSymbolScale scale() const { return scale_; }

    /// What a symbol is drawn with: unspecified values resolved to 17 pt,
    /// regular weight and medium scale.
    CGFloat resolvedPointSize() const { return pointSize_ > 0 ? pointSize_ : 17; }
    UIImageSymbolWeight resolvedWeight() const;
    UIImageSymbolScale resolvedScale() const;

    bool isEqualToConfiguration(const UIImageSymbolConfigurationRef& other) const;
    bool operator==(const UIImageSymbolConfiguration& other) const {
        return pointSize_ == other.pointSize_ && weight_ == other.weight_ && scale_ == other.scale_;
    }

private:
    UIImageSymbolConfiguration(CGFloat pointSize, UIImageSymbolWeight weight, UIImageSymbolScale scale)
        : pointSize_(pointSize), weight_(weight), scale_(scale) {}
    static UIImageSymbolConfigurationRef make(CGFloat pointSize, UIImageSymbolWeight weight, UIImageSymbolScale scale);
    CGFloat pointSize_ = 0;
    UIImageSymbolWeight weight_ = UIImageSymbolWeightUnspecified;
    UIImageSymbolScale scale_ = UIImageSymbolScaleUnspecified;
};

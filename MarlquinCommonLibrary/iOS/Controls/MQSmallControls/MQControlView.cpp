/*
 * Builds labelled control panels in code, registers them as named layouts and relays what their
 * controls report. A factory loads its panel through controlClass, which registers the layouts
 * first, and then sets the formatter the panel needs to turn numbers into text. The slider reports
 * to its panel, which refreshes the value label and passes the report on to its own delegate. The
 * colour panel runs edits of its text fields through setColor, which brings swatch, fields and
 * delegate into step.
 */
#include "MQControlView.h"

#include "MQColorPickerWell.h"
#include "MQSlider.h"
#include "MQUIColor.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>

#include <mutex>

namespace {

// Half the panel less one margin is 160 - 16 = 144 points, so the title label spans 16 to 160 and
// the value label 160 to 304, with the same margin on both sides.
constexpr double kPanelWidth = 320, kRowHeight = 22, kMargin = 16;

/// The title and value labels along the top of a panel.
void addLabels(MQControlView& panel) {
    auto primary = std::make_shared<UILabel>(CGRectMake(kMargin, 8, kPanelWidth / 2 - kMargin, kRowHeight));
    primary->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
    primary->setTextColor(UIColor::labelColor());
    // The flexible margin is the inner one, so a wider panel keeps both labels at their outer
    // edges and puts the added width between them.
    primary->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin);
    auto secondary = std::make_shared<UILabel>(CGRectMake(kPanelWidth / 2, 8, kPanelWidth / 2 - kMargin, kRowHeight));
    secondary->setFont(UIFont::systemFontOfSize(15));
    secondary->setTextColor(UIColor::secondaryLabelColor());
    secondary->setTextAlignment(NSTextAlignmentRight);
    secondary->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    panel.addSubview(primary);
    panel.addSubview(secondary);
    panel.setPrimaryLabel(primary);
    panel.setSecondaryLabel(secondary);
}

std::shared_ptr<UITextField> field(CGRect frame) {
    auto f = std::make_shared<UITextField>(frame);
    f->setBorderStyle(UITextBorderStyleRoundedRect);
    f->setFont(UIFont::monospacedDigitSystemFontOfSize(14, UIFontWeightRegular));
    return f;
}

}  // namespace

// controlClass calls this before each lookup, so the once flag keeps repeated and concurrent calls
// from registering the layouts again. The builders run later, when a layout is instantiated, and
// make a fresh panel each time.
void MQControlView::registerNibs() {
    static std::once_flag once;
    std::call_once(once, [] {
        UINib::registerNib("MQControlView", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
            auto panel = std::make_shared<MQControlView>(CGRectMake(0, 0, kPanelWidth, 38));
            addLabels(*panel);
            return {panel};
        });
        UINib::registerNib("MQControlViewSlider", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
            auto panel = std::make_shared<MQControlViewSlider>(CGRectMake(0, 0, kPanelWidth, 72));
            addLabels(*panel);
            auto slider = MQSlider::make(CGRectMake(kMargin, 34, kPanelWidth - 2 * kMargin, 30));
            slider->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
            // The slider holds its panel weakly while the panel owns the slider, so the two do not
            // keep each other alive.
            slider->setControlViewDelegate(std::static_pointer_cast<MQControlViewDelegate>(panel));
            panel->addSubview(slider);
            panel->setSliderControl(slider);
            return {panel};
        });
        UINib::registerNib("MQControlViewColorWell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
            auto panel = std::make_shared<MQControlViewColorWell>(CGRectMake(0, 0, kPanelWidth, 76));
            addLabels(*panel);
            auto well = MQColorPickerWell::make(CGRectMake(kMargin, 36, 56, 32));
            panel->addSubview(well);
            panel->setColorWellControl(well);
            auto hex = field(CGRectMake(kMargin + 68, 38, 120, 28));
            // The row runs swatch 16 to 72, hex field 84 to 204 and alpha field 216 to 304: the
            // alpha field takes the 320 - 32 - 200 = 88 points that are left.
            auto alpha = field(CGRectMake(kMargin + 200, 38, kPanelWidth - 2 * kMargin - 200, 28));
            for (auto& f : {hex, alpha}) {
                f->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(panel));
                panel->addSubview(f);
            }
            // textFieldDidEndEditing tells the two fields apart by these pointers, so an edit has
            // no effect until they are set.
            panel->setColorHexField(hex);
            panel->setColorAlphaField(alpha);
            return {panel};
        });
    });
}

std::shared_ptr<MQControlView> MQControlView::controlView() { return controlClass<MQControlView>("MQControlView"); }

// ------------------------------------------------------------------ formatting

namespace {

// A formatter that is passed in is changed in place and handed back, so other holders of it see
// the new settings; null asks for a new one.
std::shared_ptr<NSNumberFormatter> orNew(std::shared_ptr<NSNumberFormatter> f) {
    return f ? std::move(f) : std::make_shared<NSNumberFormatter>();
}

}  // namespace

std::shared_ptr<NSNumberFormatter> MQControlView::configureNumberFormatterForDecimal(
    std::shared_ptr<NSNumberFormatter> f, int minDigits, int maxDigits) {
    f = orNew(std::move(f));
    f->setNumberStyle(NSNumberFormatterStyle::None);
    f->setMinimumFractionDigits(minDigits);
    f->setMaximumFractionDigits(maxDigits);
    f->setRoundingMode(NSNumberFormatterRoundingMode::HalfUp);
    return f;
}

std::shared_ptr<NSNumberFormatter> MQControlView::configureNumberFormatterForIntegers(
    std::shared_ptr<NSNumberFormatter> f) {
    f = orNew(std::move(f));
    f->setNumberStyle(NSNumberFormatterStyle::None);
    f->setMaximumFractionDigits(0);
    f->setRoundingMode(NSNumberFormatterRoundingMode::HalfUp);
    return f;
}

// The percent style multiplies by 100, so values are expected as fractions: 0.256 is shown as 26
// percent.
std::shared_ptr<NSNumberFormatter> MQControlView::configureNumberFormatterForPercent(
    std::shared_ptr<NSNumberFormatter> f) {
    f = orNew(std::move(f));
    f->setNumberStyle(NSNumberFormatterStyle::Percent);
    f->setMaximumFractionDigits(0);
    f->setRoundingMode(NSNumberFormatterRoundingMode::HalfUp);
    return f;
}

// An empty string counts as none. A numeric represented object goes before the value, so a stop at
// 0.5 that stands for 200 reads 200. Without a formatter numbers give an empty text, as does an
// object that is not a number when there is no value either.
std::string MQControlView::bestStringForValue(std::optional<double> value, const std::optional<std::string>& string,
                                              const MQObject& representedObject, const NSNumberFormatter* formatter) {
    if (string && !string->empty()) return *string;
    if (!formatter) return {};
    if (auto number = std::get_if<double>(&representedObject)) return formatter->stringFromNumber(*number).value_or("");
    if (value) return formatter->stringFromNumber(*value).value_or("");
    return {};
}

// ------------------------------------------------------------------ relays

void MQControlView::controlDidTrack(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                                    const MQObject& object) {
    // The lock holds the delegate alive for the length of the call; if it is gone the report is
    // dropped. The other relays work the same way.
    if (auto d = controlViewDelegate()) d->controlDidTrack(this, value, string, object);
}

void MQControlView::controlDidEndTrack(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                                       const MQObject& object) {
    if (auto d = controlViewDelegate()) d->controlDidEndTrack(this, value, string, object);
}

void MQControlView::controlDidChange(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                                     const MQObject& object) {
    if (auto d = controlViewDelegate()) d->controlDidChange(this, value, string, object);
}

void MQControlView::controlWillResize(UIView*) {
    if (auto d = controlViewDelegate()) d->controlWillResize(this);
}

void MQControlView::controlDidResize(UIView*) {
    if (auto d = controlViewDelegate()) d->controlDidResize(this);
}

// ------------------------------------------------------------------ slider panel

std::shared_ptr<MQControlViewSlider> MQControlViewSlider::slider() {
    // controlClass raises when it finds no panel, so the result is used without a null check. The
    // layout sets no formatter, and the value label would stay empty for numbers without this one.
    auto panel = controlClass<MQControlViewSlider>("MQControlViewSlider");
    panel->formatter_ = configureNumberFormatterForIntegers(nullptr);
    return panel;
}

void MQControlViewSlider::showValue(std::optional<double> value, const std::optional<std::string>& string,
                                    const MQObject& object) {
    if (secondaryLabel()) secondaryLabel()->setText(bestStringForValue(value, string, object, formatter_.get()));
}

// The thumb moves only for a numeric object on a slider that has represented objects, which map
// the number to a scalar position. The label is refreshed in either case, and an object that is
// not a number clears it.
void MQControlViewSlider::setRepresentedObject(const MQObject& object) {
    if (slider_ && slider_->representedObjects())
        if (auto number = std::get_if<double>(&object))
            slider_->setValue(
                float(slider_->representedObjects()->scalarForMonotonicIncreasingRepresentedNumber(*number)));
    showValue(std::nullopt, std::nullopt, object);
}

// No value leaves the thumb where it is and empties the label.
void MQControlViewSlider::setValue(std::optional<double> value) {
    if (slider_ && value) slider_->setValue(float(*value));
    showValue(value, std::nullopt, {});
}

void MQControlViewSlider::controlDidTrack(UIView* sender, std::optional<double> value,
                                          const std::optional<std::string>& string, const MQObject& object) {
    // The label is written before the relay, so a delegate that sets its own text on it has the
    // last word.
    showValue(value, string, object);
    MQControlView::controlDidTrack(sender, value, string, object);
}

void MQControlViewSlider::controlDidChange(UIView* sender, std::optional<double> value,
                                           const std::optional<std::string>& string, const MQObject& object) {
    showValue(value, string, object);
    MQControlView::controlDidChange(sender, value, string, object);
}

// ------------------------------------------------------------------ colour panel

std::shared_ptr<MQControlViewColorWell> MQControlViewColorWell::colorWell() {
    // The formatter must be in place before setColor, which leaves the alpha field alone without
    // one. That first colour counts as a change, but the new panel has no delegate yet to hear of
    // it.
    auto panel = controlClass<MQControlViewColorWell>("MQControlViewColorWell");
    if (panel->well_) panel->well_->layer()->setCornerRadius(4);
    panel->alphaFormatter_ = configureNumberFormatterForDecimal(nullptr, 1, 1);
    panel->setColor(UIColor::systemTealColor());
    return panel;
}

void MQControlViewColorWell::setColor(const std::shared_ptr<UIColor>& color) {
    if (!color) return;
    auto rgba = MQUIColor::enforceRGBA(color);
    // Compared before color_ is overwritten. The fields and swatch are refreshed even for an equal
    // colour, which replaces loosely typed text with the standard form.
    const bool changed = !color_ || !color_->isEqual(rgba);
    color_ = rgba;
    if (hexField_) hexField_->setText(MQUIColor::color3ToHexString(rgba));
    if (alphaField_ && alphaFormatter_)
        alphaField_->setText(alphaFormatter_->stringFromNumber(double(MQUIColor::alpha(rgba))).value_or(""));
    if (well_) well_->setColor(rgba->CGColor());
    // color_ is already updated here, so a delegate that reads color() gets the new one, and one
    // that sets the same colour again causes no second report.
    if (changed) {
        // The object carries the colour as a shared_ptr<void>, so a receiver has to cast it back
        // to UIColor itself.
        auto copy = UIColor::colorWithCGColor(rgba->CGColor());
        MQControlView::controlDidChange(this, std::nullopt, std::nullopt, MQObject(std::shared_ptr<void>(copy)));
    }
}

void MQControlViewColorWell::textFieldDidEndEditing(UITextField* field) {
    if (!color_) return;
    // The components the edited field does not cover are taken from the present colour: a hex edit
    // keeps current[3], an alpha edit keeps current[0] to current[2]. Both end in setColor, which
    // rewrites the fields and reports the change.
    const auto current = MQUIColor::RGBA(color_);
    if (field == hexField_.get()) {
        const auto read = MQUIColor::RGBA(MQUIColor::colorFromString(field->text()));
        setColor(UIColor::colorWithRed(read[0], read[1], read[2], current[3]));
    } else if (field == alphaField_.get() && alphaFormatter_) {
        auto number = alphaFormatter_->numberFromString(field->text());
        if (number && number->isNumber())
            setColor(UIColor::colorWithRed(current[0], current[1], current[2], double(float(number->doubleValue()))));
    }
}

// ------------------------------------------------------------------ stack

MQControlViewStack::MQControlViewStack(CGRect frame) : UIStackView(frame) {
    // Fill alignment on a vertical axis stretches the panels to the full width of the stack.
    setAxis(UILayoutConstraintAxisVertical);
    setAlignment(UIStackViewAlignmentFill);
    setDistribution(UIStackViewDistributionFill);
}

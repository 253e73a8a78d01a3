#pragma once
// Labelled control panels that stack into a settings panel: a title label
// (primary), a value label (secondary) and one control. MQControlView loads a
// panel from its layout (code-built, registered by name), formats values for
// the value label and passes its control's reports on to its own delegate with
// itself as the sender. MQControlViewSlider wraps a slider with stops,
// MQControlViewColorWell a colour swatch with hex and alpha fields, and
// MQControlViewStack stacks panels. Main thread only.

#include "MQControlViewDelegate.h"

#include <Foundation/NSException.h>
#include <Foundation/NSFormatter.h>
#include <UIKit/UINib.h>
#include <UIKit/UIStackView.h>
#include <UIKit/UITextField.h>

#include <memory>
#include <optional>
#include <string>

class MQColorPickerWell;
class MQSlider;
class UIColor;
class UILabel;

class MQControlView : public UIView, public MQControlViewDelegate {
public:
    explicit MQControlView(CGRect frame = CGRectZero) : UIView(frame) {}

    /// The first object of the layout that is a T (NSRangeException when none is).
    template <class T>
    static std::shared_ptr<T> controlClass(const std::string& nibName) {
        registerNibs();
        if (auto nib = UINib::nibWithNibName(nibName))
            for (auto& object : nib->instantiateWithOwner(nullptr))
                if (auto found = std::dynamic_pointer_cast<T>(object)) return found;
        NSRaise(NSRangeException, "No control of the requested class in " + nibName);
    }
    /// The first control view of "MQControlView".
    static std::shared_ptr<MQControlView> controlView();
    /// Registers the layouts "MQControlView", "MQControlViewSlider" and "MQControlViewColorWell".
    static void registerNibs();

    static std::shared_ptr<NSNumberFormatter> configureNumberFormatterForDecimal(std::shared_ptr<NSNumberFormatter> f,
                                                                                 int minDigits, int maxDigits);
    static std::shared_ptr<NSNumberFormatter> configureNumberFormatterForIntegers(std::shared_ptr<NSNumberFormatter> f);
    static std::shared_ptr<NSNumberFormatter> configureNumberFormatterForPercent(std::shared_ptr<NSNumberFormatter> f);
    /// A non-empty string as it is; else the formatter's text for a numeric
    /// represented object, else for the value.
    static std::string bestStringForValue(std::optional<double> value, const std::optional<std::string>& string,
                                          const MQObject& representedObject, const NSNumberFormatter* formatter);

    std::shared_ptr<MQControlViewDelegate> controlViewDelegate() const { return delegate_.lock(); }
    void setControlViewDelegate(std::weak_ptr<MQControlViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<UILabel>& primaryLabel() const { return primaryLabel_; }
    void setPrimaryLabel(std::shared_ptr<UILabel> l) { primaryLabel_ = std::move(l); }
    const std::shared_ptr<UILabel>& secondaryLabel() const { return secondaryLabel_; }
    void setSecondaryLabel(std::shared_ptr<UILabel> l) { secondaryLabel_ = std::move(l); }

    /// Subclasses show the value; nothing here.
    virtual void setRepresentedObject(const MQObject&) {}
    virtual void setValue(std::optional<double>) {}
    virtual void setString(const std::optional<std::string>&) {}

    // The wrapped control's reports, passed on with this view as the sender.
    void controlDidTrack(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                         const MQObject& representedObject) override;
    void controlDidEndTrack(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                            const MQObject& representedObject) override;
    void controlDidChange(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                          const MQObject& representedObject) override;
    void controlWillResize(UIView*) override;
    void controlDidResize(UIView*) override;

private:
    std::weak_ptr<MQControlViewDelegate> delegate_;
    std::shared_ptr<UILabel> primaryLabel_, secondaryLabel_;
};

class MQControlViewSlider : public MQControlView {
public:
    explicit MQControlViewSlider(CGRect frame = CGRectZero) : MQControlView(frame) {}
    /// The panel of "MQControlViewSlider" with an integer formatter.
    static std::shared_ptr<MQControlViewSlider> slider();
    const std::shared_ptr<MQSlider>& sliderControl() const { return slider_; }
    void setSliderControl(std::shared_ptr<MQSlider> s) { slider_ = std::move(s); }
    const std::shared_ptr<NSNumberFormatter>& secondaryLabelFormatter() const { return formatter_; }
    void setSecondaryLabelFormatter(std::shared_ptr<NSNumberFormatter> f) { formatter_ = std::move(f); }
    void setRepresentedObject(const MQObject& object) override;
    void setValue(std::optional<double> value) override;
    void controlDidTrack(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                         const MQObject& representedObject) override;
    void controlDidChange(UIView*, std::optional<double> value, const std::optional<std::string>& string,
                          const MQObject& representedObject) override;

private:
    void showValue(std::optional<double> value, const std::optional<std::string>& string, const MQObject& object);
    std::shared_ptr<MQSlider> slider_;
    std::shared_ptr<NSNumberFormatter> formatter_;
};

class MQControlViewColorWell : public MQControlView, public UITextFieldDelegate {
public:
    explicit MQControlViewColorWell(CGRect frame = CGRectZero) : MQControlView(frame) {}
    /// The panel of "MQControlViewColorWell", showing the system teal.
    static std::shared_ptr<MQControlViewColorWell> colorWell();
    const std::shared_ptr<UIColor>& color() const { return color_; }
    /// Shows the colour in the swatch and fields; a new colour is reported as a change.
    void setColor(const std::shared_ptr<UIColor>& color);
    const std::shared_ptr<MQColorPickerWell>& colorWellControl() const { return well_; }
    void setColorWellControl(std::shared_ptr<MQColorPickerWell> w) { well_ = std::move(w); }
    const std::shared_ptr<UITextField>& colorHexField() const { return hexField_; }
    void setColorHexField(std::shared_ptr<UITextField> f) { hexField_ = std::move(f); }
    const std::shared_ptr<UITextField>& colorAlphaField() const { return alphaField_; }
    void setColorAlphaField(std::shared_ptr<UITextField> f) { alphaField_ = std::move(f); }
    const std::shared_ptr<NSNumberFormatter>& colorAlphaFieldFormatter() const { return alphaFormatter_; }
    /// The hex field sets red, green and blue; the alpha field the alpha.
    void textFieldDidEndEditing(UITextField* field) override;

private:
    friend class MQControlView;
    std::shared_ptr<UIColor> color_;
    std::shared_ptr<MQColorPickerWell> well_;
    std::shared_ptr<UITextField> hexField_, alphaField_;
    std::shared_ptr<NSNumberFormatter> alphaFormatter_;
};

class MQControlViewStack : public UIStackView {
public:
    explicit MQControlViewStack(CGRect frame = CGRectZero);
    void appendChild(const std::shared_ptr<UIView>& view) { addArrangedSubview(view); }
    void insertChild(const std::shared_ptr<UIView>& view, long atIndex) { insertArrangedSubview(view, atIndex); }
    void removeChild(const std::shared_ptr<UIView>& view) { removeArrangedSubview(view); }
    void appendPadding() { addArrangedSubview(UIView::make()); }
};

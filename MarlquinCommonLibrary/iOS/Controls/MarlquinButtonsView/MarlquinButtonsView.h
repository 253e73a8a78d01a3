#pragma once
// A row or column of image buttons, each known by a string tag, laid edge to
// edge from the start, the centre or the end of the view; touch-down and tap
// are reported to a delegate. Main thread only.

#include <UIKit/UIButton.h>

#include <memory>
#include <string>
#include <vector>

class MarlquinButtonsView;
class UIImage;

class MarlquinButtonsViewButton : public UIButton {
public:
    explicit MarlquinButtonsViewButton(CGRect frame = CGRectZero) : UIButton(frame, UIButtonTypeCustom) {}
    const std::string& viewTag() const { return viewTag_; }
    void setViewTag(const std::string& t) { viewTag_ = t; }

private:
    std::string viewTag_;
};

/// The client. An object that only wants taps may leave `adoptsButtonsViewProtocol`
/// false: it then hears taps but no touch-downs.
class MarlquinButtonsViewDelegate {
public:
    virtual ~MarlquinButtonsViewDelegate() = default;
    virtual bool adoptsButtonsViewProtocol() const { return true; }
    virtual void buttonTouchDown(MarlquinButtonsViewButton*, const std::string& /*tag*/, MarlquinButtonsView*) {}
    virtual void buttonTouchUpWithin(MarlquinButtonsViewButton*, const std::string& /*tag*/, MarlquinButtonsView*) {}
};

class MarlquinButtonsView : public UIView {
public:
    static std::shared_ptr<MarlquinButtonsView> make(CGRect frame) {
        return std::make_shared<MarlquinButtonsView>(frame);
    }
    explicit MarlquinButtonsView(CGRect frame = CGRectZero) : UIView(frame) {}

    std::vector<std::shared_ptr<MarlquinButtonsViewButton>>& buttons() { return buttons_; }
    std::shared_ptr<MarlquinButtonsViewDelegate> buttonDelegate() const { return delegate_.lock(); }
    void setButtonDelegate(std::weak_ptr<MarlquinButtonsViewDelegate> d) { delegate_ = std::move(d); }
    /// 0 row (left to right), 1 column (top to bottom), other: every button at the start point.
    int32_t orientation() const { return orientation_; }
    void setOrientation(int32_t o) { orientation_ = o; }
    /// 0 start, 1 centred, 2 end (along the axis only).
    int32_t alignment() const { return alignment_; }
    void setAlignment(int32_t a) { alignment_ = a; }

    /// A button of the image's own size.
    std::shared_ptr<MarlquinButtonsViewButton> addNewButtonWithImage(const std::shared_ptr<UIImage>& image,
                                                                     const std::string& tag);
    /// Appends a button (no layout is requested: the client asks for it).
    std::shared_ptr<MarlquinButtonsViewButton> addNewButtonWithImage(const std::shared_ptr<UIImage>& image,
                                                                     CGSize atSize, const std::string& tag);
    void layoutSubviews() override;
    void buttonTouchDown(MarlquinButtonsViewButton* button);
    void buttonTouchUpInside(MarlquinButtonsViewButton* button);

private:
    std::vector<std::shared_ptr<MarlquinButtonsViewButton>> buttons_;
    std::weak_ptr<MarlquinButtonsViewDelegate> delegate_;
    int32_t orientation_ = 0, alignment_ = 0;
};

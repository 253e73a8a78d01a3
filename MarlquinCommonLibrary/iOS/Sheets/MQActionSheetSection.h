#pragma once
// The sections of an action sheet: the base (a view holding a scroll view that
// carries the section's content), a centred text label, and a section that
// embeds a view controller's view.

#include <UIKit/UIScrollView.h>
#include <UIKit/UIView.h>

#include <memory>
#include <string>

class MQActionSheetViewController;
class UILabel;
class UIViewController;

class MQActionSheetSection : public UIView, public UIScrollViewDelegate {
public:
    explicit MQActionSheetSection(CGRect frame = CGRectZero);
    ~MQActionSheetSection() override;
    /// Adds the scroll view that holds the content (after construction, so that it can be its delegate).
    static void setUp(const std::shared_ptr<MQActionSheetSection>& section);

    bool usePaging() const { return usePaging_; }
    void setUsePaging(bool p) { usePaging_ = p; }
    MQActionSheetViewController* controller() const { return controller_; }
    void setController(MQActionSheetViewController* c) { controller_ = c; }
    UIViewController* hostViewController() const { return hostViewController_; }
    void setHostViewController(UIViewController* c) { hostViewController_ = c; }
    const std::shared_ptr<UIScrollView>& groupBackingView() const { return groupBackingView_; }

    /// A hook rows implement to show their buttons (the sheet calls it on appearing).
    virtual bool respondsToSetButtonVisibilityAnimated() const { return false; }
    virtual void setButtonVisibilityAnimated(bool) {}

protected:
    bool usePaging_ = false;
    MQActionSheetViewController* controller_ = nullptr;
    UIViewController* hostViewController_ = nullptr;
    std::shared_ptr<UIScrollView> groupBackingView_;
};

class MQActionSheetSectionLabel : public MQActionSheetSection {
public:
    static std::shared_ptr<MQActionSheetSectionLabel> initWithText(const std::string& text,
                                                                   MQActionSheetViewController* sheet);
    static std::shared_ptr<UILabel> createLabel(const std::string& text);
    const std::shared_ptr<UILabel>& groupLabel() const { return groupLabel_; }
    /// A flag of its own: the section itself stays visible.
    bool hidden() const { return hiddenFlag_; }
    void setHiddenFlag(bool h) { hiddenFlag_ = h; }

private:
    std::shared_ptr<UILabel> groupLabel_;
    bool hiddenFlag_ = false;
};

class MQActionSheetSectionCustomView : public MQActionSheetSection {
public:
    static std::shared_ptr<MQActionSheetSectionCustomView> initWithViewController(
        const std::shared_ptr<UIViewController>& controller, MQActionSheetViewController* sheet);
};

#pragma once
// The library's action sheet: a card of stacked sections that rises from the
// bottom of the screen over a dimmed background on a phone, and shows in a
// popover from a bar item on a tablet. Sections are appended in code and the
// card grows to hold them. Main thread only.

#include <UIKit/UIPopoverController.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MQActionSheetSection;
class MQActionSheetToolbar;
class MQActionSheetViewController;
class UIBarButtonItem;
class UIButton;
class UILabel;
struct NSNotification;

class MQActionSheetViewControllerDelegate {
public:
    virtual ~MQActionSheetViewControllerDelegate() = default;
    virtual bool respondsToActionSheetDidDismiss() const { return false; }
    virtual void actionSheetDidDismiss(MQActionSheetViewController*) {}
    virtual bool respondsToActionSheetDidConfirm() const { return false; }
    virtual bool actionSheetDidConfirm(MQActionSheetViewController*) { return true; }
};

class MQActionSheetViewController : public UIViewController, public UIPopoverControllerDelegate {
public:
    MQActionSheetViewController();
    ~MQActionSheetViewController() override;

    static void addDropShadowToView(UIView* view);

    void loadView() override;
    void viewDidLoad() override;

    void appendSection(const std::shared_ptr<MQActionSheetSection>& section);
    void updateSizeBasedOnContent();

    void showModalFromView(const std::shared_ptr<UIView>& hostView);
    void dismissModal() { dismissModalWithCompletion(nullptr); }
    void dismissModalWithCompletion(std::function<void()> completion);
    bool showPopoverFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item);
    /// On a tablet as a popover from the item, else over the host controller's view (nothing without a host),
    /// with the appearance calls the sheet gets only here: it lives in the window, outside the controller tree.
    void showFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, UIViewController* host);
    bool isPopoverShowing() const;
    virtual void cleanup();
    void setCancelButtonName(const std::string& text);
    void dismiss();

    void tapCancel();
    void tapConfirm();
    void popoverControllerDidDismissPopover(UIPopoverController*) override;
    void keyboardWillShow(const NSNotification& note);
    void keyboardWillHide(const NSNotification& note);
    static UIView* findFirstResponderView(UIView* view);

    // Outlets and values.
    UIView* backingView() const { return backingView_.get(); }
    UIView* parentGroupView() const { return parentGroupView_.get(); }
    UIView* bottomMarginView() const { return bottomMarginView_.get(); }
    UIButton* cancelButton() const { return cancelButton_.get(); }
    UIView* cancelButtonViewPadding() const { return cancelButtonViewPadding_.get(); }
    MQActionSheetToolbar* firstLevelToolbar() const { return firstLevelToolbar_.get(); }
    UILabel* actionSheetTitle() const { return actionSheetTitle_.get(); }
    std::shared_ptr<MQActionSheetViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQActionSheetViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<UIBarButtonItem>& fromButton() const { return fromButton_; }
    const std::vector<std::shared_ptr<MQActionSheetSection>>& groupings() const { return groupings_; }
    double edgeInset() const { return edgeInset_; }
    long bottomMargin() const { return bottomMargin_; }
    CGRect backingViewFrame() const { return backingViewFrame_; }
    double backgroundCoverAlpha() const { return backgroundCoverAlpha_; }
    const std::shared_ptr<UIPopoverController>& popover() const { return popover_; }
    UIView* hostView() const { return hostView_.get(); }

protected:
    std::shared_ptr<UIView> backingView_, parentGroupView_, bottomMarginView_, cancelButtonViewPadding_;
    std::shared_ptr<UIButton> cancelButton_;
    std::shared_ptr<MQActionSheetToolbar> firstLevelToolbar_;
    std::shared_ptr<UILabel> actionSheetTitle_;
    std::weak_ptr<MQActionSheetViewControllerDelegate> delegate_;
    std::shared_ptr<UIBarButtonItem> fromButton_;
    std::vector<std::shared_ptr<MQActionSheetSection>> groupings_;
    double edgeInset_ = 8;
    std::shared_ptr<UIView> hostView_;
    std::shared_ptr<UIPopoverController> popover_;
    long bottomMargin_ = 65;
    double backgroundCoverAlpha_ = 0.4;
    CGRect backingViewFrame_ = CGRectZero;

private:
    void tellDismissed();
    std::vector<std::shared_ptr<void>> keyboardObservers_;
};

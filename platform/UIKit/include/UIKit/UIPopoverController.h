#pragma once
// The older popover controller: shows a content controller in a popover
// pointing at a rectangle of a view or at a bar item, over the window's top
// controller. A tap outside asks the delegate whether to close and tells it
// when it did; closing from code tells the delegate nothing. The owner keeps
// the popover controller alive while it shows.

#include <UIKit/UIViewController.h>

#include <memory>

class UIBarButtonItem;
class UIPopoverController;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(UIPopoverController*) { return true; }
    virtual void popoverControllerDidDismissPopover(UIPopoverController*) {}
};

class UIPopoverController : public std::enable_shared_from_this<UIPopoverController> {
public:
    static std::shared_ptr<UIPopoverController> initWithContentViewController(
        std::shared_ptr<UIViewController> content);
    ~UIPopoverController();

    const std::shared_ptr<UIViewController>& contentViewController() const { return content_; }
    std::shared_ptr<UIPopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIPopoverControllerDelegate> d) { delegate_ = std::move(d); }
    /// The content's size (its preferred content size).
    CGSize popoverContentSize() const { return content_->preferredContentSize(); }
    void setPopoverContentSize(CGSize size) { content_->setPreferredContentSize(size); }
    std::shared_ptr<UIColor> backgroundColor() const { return background_; }
    void setBackgroundColor(std::shared_ptr<UIColor> color) { background_ = std::move(color); }
    bool isPopoverVisible() const;

    /// Shows the popover pointing at `rect` of `view` (which must be in a window with a root controller).
    void presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view, unsigned permittedArrowDirections,
                                bool animated);
    void presentPopoverFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item,
                                         unsigned permittedArrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);

private:
    class Bridge;
    UIPopoverController() = default;
    void present(UIView* anchorView, const std::shared_ptr<UIPopoverPresentationController>& configured, bool animated);
    std::shared_ptr<UIViewController> content_;
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    std::shared_ptr<UIColor> background_;
    std::shared_ptr<Bridge> bridge_;
};

#pragma once
// Small pieces the picker's screens share: a system bar item whose action
// calls a member of the screen (holding the screen weakly), an operation
// queue of a given priority and width, and the screens' common base.

#include "MarlquinCommonUI/helpers/MQFrameworkBundle.h"

#include <Dispatch/NSOperation.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIViewController.h>

#include <memory>

template <class Screen>
std::shared_ptr<UIBarButtonItem> MQPickerBarItem(Screen& screen, UIBarButtonSystemItem item, void (Screen::*action)()) {
    std::weak_ptr<Screen> weak = std::static_pointer_cast<Screen>(screen.sharedController());
    return UIBarButtonItem::itemWithSystemItem(item, [weak, action](UIBarButtonItem*) {
        if (auto self = weak.lock()) ((*self).*action)();
    });
}

inline std::shared_ptr<NSOperationQueue> MQPickerOperationQueue(NSQualityOfService qos, long width) {
    auto queue = NSOperationQueue::make();
    queue->setQualityOfService(qos);
    if (width > 0) queue->setMaxConcurrentOperationCount(width);
    return queue;
}

/// What the picker's screens have in common: the framework's nibs registered before the screen
/// loads, a weak handle on the screen, the Close item (it calls the screen's dismissSelf) and the
/// system background again when the appearance changes.
template <class Screen>
class MQPickerScreen : public UIViewController {
public:
    explicit MQPickerScreen(const std::string& nibName) : UIViewController(nibName) { MQFrameworkBundle::bundle(); }

    const std::shared_ptr<UIBarButtonItem>& closeButton() {
        if (!closeButton_)
            closeButton_ =
                MQPickerBarItem(static_cast<Screen&>(*this), UIBarButtonSystemItemClose, &Screen::dismissSelf);
        return closeButton_;
    }

    void traitCollectionDidChange(const UITraitCollection& previous) override {
        UIViewController::traitCollectionDidChange(previous);
        if (isViewLoaded()) view()->setBackgroundColor(UIColor::systemBackgroundColor());
    }

protected:
    std::weak_ptr<Screen> weakSelf() { return std::static_pointer_cast<Screen>(sharedController()); }

private:
    std::shared_ptr<UIBarButtonItem> closeButton_;
};

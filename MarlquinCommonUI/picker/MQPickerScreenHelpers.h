#pragma once
// Small pieces the picker's screens share: a system bar item whose action
// calls a member of the screen (holding the screen weakly), and an operation
// queue of a given priority and width.

#include <Dispatch/NSOperation.h>
#include <UIKit/UIBarButtonItem.h>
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

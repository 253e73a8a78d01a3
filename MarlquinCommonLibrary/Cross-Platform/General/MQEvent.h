#pragma once
// MQEvent: an event that carries another event, for controls that hand a
// touch on to a different receiver.

#include <UIKit/UIResponder.h>

#include <memory>

class MQEvent : public UIEvent {
public:
    const std::shared_ptr<UIEvent>& trueEvent() const { return trueEvent_; }
    void setTrueEvent(std::shared_ptr<UIEvent> event) { trueEvent_ = std::move(event); }

private:
    std::shared_ptr<UIEvent> trueEvent_;
};

#pragma once
// The reports of a control (a slider with stops, a colour well) and of the
// labelled panels that wrap them. Every message is optional. Arguments: the
// sender, the value (or none), a string (or none) and the represented object
// (or none).

#include "MarlquinCommonLibrary/Cross-Platform/General/MQContainers.h"

#include <optional>
#include <string>

class UIView;

class MQControlViewDelegate {
public:
    virtual ~MQControlViewDelegate() = default;
    virtual void controlDidTrack(UIView* /*sender*/, std::optional<double> /*value*/,
                                 const std::optional<std::string>& /*string*/, const MQObject& /*representedObject*/) {}
    virtual void controlDidEndTrack(UIView* /*sender*/, std::optional<double> /*value*/,
                                    const std::optional<std::string>& /*string*/,
                                    const MQObject& /*representedObject*/) {}
    virtual void controlDidChange(UIView* /*sender*/, std::optional<double> /*value*/,
                                  const std::optional<std::string>& /*string*/, const MQObject& /*representedObject*/) {
    }
    virtual void controlWillResize(UIView* /*sender*/) {}
    virtual void controlDidResize(UIView* /*sender*/) {}
};

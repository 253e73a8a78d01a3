/*
 * Changes the square canvas alone: the inherited canvasRect asks squareSide(), so the filter scale
 * there becomes 480 over the base resolution.
 */
#pragma once
// MQVideoLineoFilter022: generation 021 with a 480 × 480 square canvas.

#include "MQVideoLineoFilter021.h"

class MQVideoLineoFilter022 : public MQVideoLineoFilter021 {
public:
    static std::shared_ptr<MQVideoLineoFilter022> initWithSettingsFile(const std::string& name) {
        return makeWithSettingsFile<MQVideoLineoFilter022>(name);
    }
    using MQVideoLineoFilter021::MQVideoLineoFilter021;
    double squareSide() const override { return 480; }
};

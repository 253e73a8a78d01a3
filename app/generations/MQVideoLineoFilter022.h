#pragma once
// MQVideoLineoFilter022: generation 021 with a 480 × 480 square canvas.

#include "MQVideoLineoFilter021.h"

class MQVideoLineoFilter022 : public MQVideoLineoFilter021 {
public:
    static std::shared_ptr<MQVideoLineoFilter022> initWithSettingsFile(const std::string& name);
    explicit MQVideoLineoFilter022(MQLineoSettingsV1Ref settings) : MQVideoLineoFilter021(std::move(settings)) {}
    double squareSide() const override { return 480; }
};

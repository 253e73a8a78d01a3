/*
 * Makes a shared filter from the version-1 settings loaded by name.
 */
#include "MQVideoLineoFilter022.h"

std::shared_ptr<MQVideoLineoFilter022> MQVideoLineoFilter022::initWithSettingsFile(const std::string& name) {
    return std::make_shared<MQVideoLineoFilter022>(MQLineoSettingsV1::initWithSettingsFile(name));
}

#pragma once
// The program's own style set (settings and packs, with rendered icons), for
// screens that show it. Kept apart from view code: the filter manager's
// headers and the view system's text headers do not mix in one file.
#include "app/rendering/MQLineoSettingsV3.h"
#include "app/rendering/MQLineoStylePackModel.h"

#include <utility>
#include <vector>

std::pair<std::vector<MQLineoSettingsV3Ref>, std::vector<MQLineoStylePackModelRef>> programStyleSet();

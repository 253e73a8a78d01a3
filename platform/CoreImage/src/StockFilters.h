#pragma once
// The table of stock filters: each name's inputs (with defaults) and the
// function that builds its output from them.
#include "Engine.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ci {

struct StockFilterRecipe {
    std::vector<std::pair<std::string, CIValue>> inputs;  // null values: no default
    std::function<CIImageRef(const CIParameters&)> apply;
};

const StockFilterRecipe* stockFilter(const std::string& name);
std::vector<std::string> stockFilterNames();

}  // namespace ci

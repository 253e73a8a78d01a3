#pragma once
// MenuModel: the capture menu's titles and its active item.
#include <string>
#include <vector>

class MenuModel {
public:
    std::vector<std::string> menu{"Capture", "Styles", "Library"};
    long activeMenuItem = 0;
    long maxItemIndex = 2;
    double buttonWidth = 0;
    long lineWidthSize = 0;
};

#pragma once
// MenuModel: the capture menu's titles and its active item.
#include <string>
#include <vector>

/// The capture menu's items, in their order on screen.
enum MenuItem : long { kMenuItemCapture = 0, kMenuItemStyles = 1, kMenuItemLibrary = 2 };

class MenuModel {
public:
    std::vector<std::string> menu{"Capture", "Styles", "Library"};
    long activeMenuItem = kMenuItemCapture;
    long maxItemIndex = kMenuItemLibrary;
    double buttonWidth = 0;
    long lineWidthSize = 0;
};

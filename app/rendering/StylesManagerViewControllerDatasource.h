#pragma once
// What the styles manager screen asks of its data source: the list it shows,
// and the user hiding a style or dragging it to another place.
#include "StyleUIModel.h"

#include <cstdint>
#include <vector>

class StylesManagerViewController;

class StylesManagerViewControllerDatasource {
public:
    virtual ~StylesManagerViewControllerDatasource() = default;
    virtual std::vector<StyleUIModelRef> stylesForStyleManager(StylesManagerViewController* screen) = 0;
    virtual void disabledStyleAtIndex(uint64_t index, StylesManagerViewController* screen) = 0;
    virtual void movedStyleFromIndex(uint64_t from, uint64_t to, StylesManagerViewController* screen) = 0;
};

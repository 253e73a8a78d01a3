#include "MQDrawingGeometry.h"

#include <algorithm>

CGPoint closestPointFromPointToRect(double px, double py, double x, double y, double width, double height) {
    // max before min: a rectangle of negative size answers its origin.
    return CGPointMake(std::min(std::max(px, x), std::max(x, x + width)),
                       std::min(std::max(py, y), std::max(y, y + height)));
}

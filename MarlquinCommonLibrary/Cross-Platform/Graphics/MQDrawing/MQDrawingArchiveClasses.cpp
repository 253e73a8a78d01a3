/*
 * Supplies one table pairing class names with factories, which MQDrawing uses both to register
 * classes with the archiver and to list the names it accepts on reading. A class missing here is
 * neither registered nor accepted by that code.
 */
#include "MQDrawingArchiveClasses.h"

#include "MQDrawing.h"
#include "MQDrawingPathSmooth.h"
#include "MQDrawingShape.h"

// Builds a table row whose factory makes a default-constructed T. The use of make_shared matters:
// MQDrawing calls shared_from_this while decoding.
template <class T>
static std::pair<std::string, NSKeyedArchiver::Factory> entry(const char* name) {
    return {name, [] { return std::static_pointer_cast<NSCoding>(std::make_shared<T>()); }};
}

// Built on first use and then shared, so the returned reference stays valid. The strings are what
// the archiver is given as class names, so changing one affects reading existing archives.
const std::vector<std::pair<std::string, NSKeyedArchiver::Factory>>& mqDrawingArchiveClasses() {
    static const std::vector<std::pair<std::string, NSKeyedArchiver::Factory>> classes = {
        entry<MQDrawing>("MQDrawing"),
        entry<MQDrawingPath>("MQDrawingPath"),
        entry<MQDrawingPathBezier>("MQDrawingPathBezier"),
        entry<MQDrawingPathSmooth>("MQDrawingPathSmooth"),
        entry<MQDrawingPathOptimized>("MQDrawingPathOptimized"),
        entry<MQDrawingPathComposite>("MQDrawingPathComposite"),
        entry<MQDrawingPathExpressive>("MQDrawingPathExpressive"),
        entry<MQDrawingPathScreenInput>("MQDrawingPathScreenInput"),
        entry<MQDrawingPoint>("MQDrawingPoint"),
        entry<MQDrawingPointBezier>("MQDrawingPointBezier"),
        entry<MQDrawingPointExpressive>("MQDrawingPointExpressive"),
        entry<MQDrawingPointComposite>("MQDrawingPointComposite"),
        entry<MQDrawingPointScreenInput>("MQDrawingPointScreenInput"),
        entry<MQDrawingShape>("MQDrawingShape"),
        entry<MQDrawingShapeRectangle>("MQDrawingShapeRectangle"),
        entry<MQDrawingShapeRectangleTransformBox>("MQDrawingShapeRectangleTransformBox"),
        entry<MQDrawingShapeRectangleTransformBoxSelectedElements>(
            "MQDrawingShapeRectangleTransformBoxSelectedElements"),
        entry<MQDrawingShapeSelectionRectangle>("MQDrawingShapeSelectionRectangle"),
    };
    return classes;
}

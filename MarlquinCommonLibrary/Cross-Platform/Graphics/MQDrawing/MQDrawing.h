#pragma once
// The vector drawing document: an ordered list of elements, the selection,
// the editing aids (transform box and selection rectangle), free storage for
// the host and the undo manager every element registers with. Changes are
// announced later, on the main queue; the document reads and writes itself as
// a keyed archive whose reader accepts only the drawing classes and checks
// every nested object where it lands.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/MQDrawingElement.h"

#include <Dispatch/NSUndoManager.h>
#include <Foundation/NSError.h>
#include <Foundation/Plist.h>

#include <map>
#include <optional>
#include <set>
#include <string>

inline const char* const kMQDrawingSelectionWillChangeNotification = "kMQDrawingSelectionWillChangeNotification";
inline const char* const kMQDrawingSelectionDidChangeNotification = "kMQDrawingSelectionDidChangeNotification";
inline const char* const kMQDrawingDidChangeNotification = "kMQDrawingDidChangeNotification";
inline const char* const kMQDrawingMetaDidChangeNotification = "kMQDrawingMetaDidChangeNotification";
inline const char* const kMQDrawingMetaSelectionTransformBox = "kMQDrawingMetaSelectionTransformBox";
inline const char* const kMQDrawingMetaSelectionRectangle = "kMQDrawingMetaSelectionRectangle";

class MQDrawingShapeRectangleTransformBoxSelectedElements;
class MQDrawingShapeSelectionRectangle;

class MQDrawing : public NSCoding, public MQDrawingCG, public std::enable_shared_from_this<MQDrawing> {
public:
    /// A new document with its two meta elements (the box observes its selection).
    static std::shared_ptr<MQDrawing> make();
    static bool supportsSecureCoding() { return true; }

    // Queries over any list of elements (order kept).
    static std::vector<MQDrawingElementRef> elementsWithBoundsNearLocation(CGPoint p, double threshold,
                                                                           const std::vector<MQDrawingElementRef>& els);
    static std::vector<MQDrawingElementRef> elementsWithBoundsOverlapping(CGRect r, double threshold,
                                                                          const std::vector<MQDrawingElementRef>& els);
    static std::vector<MQDrawingHitResultRef> elementsAtPoint(CGPoint p, double threshold,
                                                              const std::vector<MQDrawingElementRef>& els);

    void postSelectionWillChangedNotification();
    void postSelectionDidChangedNotification();
    void postChangedNotification();
    void postMetaChangedNotification();

    void addElement(const MQDrawingElementRef& element);
    /// Index 0 … count; an index past the end changes nothing.
    void insertElement(const MQDrawingElementRef& element, int64_t index);
    void removeElement(const MQDrawingElementRef& element);
    MQDrawingElementRef duplicateElement(const MQDrawingElementRef& element);
    void replaceAllElements(const std::vector<MQDrawingElementRef>& elements);
    void clearAll();
    void updateAll();
    void selectElements(const std::vector<MQDrawingElementRef>& elements);
    void deselectElements(const std::vector<MQDrawingElementRef>& elements);
    void deselectAllElements(bool recordUndo);
    std::vector<MQDrawingElementRef> selectedElementsInDrawOrder() const;
    MQDrawingElementRef firstElementAtLocation(CGPoint p, double threshold) const;
    void drawInContext(const CGContextRef& c, double inverseScale) override;

    const std::vector<MQDrawingElementRef>& elements() const { return elements_; }
    void setElements(std::vector<MQDrawingElementRef> elements) { elements_ = std::move(elements); }
    /// The selection in the order its members were added.
    const std::vector<MQDrawingElementRef>& selectedElements() const { return selected_; }
    bool isSelected(const MQDrawingElement* element) const;
    std::map<std::string, std::shared_ptr<MQDrawingShape>>& metaElements() { return meta_; }
    void setMetaElements(std::map<std::string, std::shared_ptr<MQDrawingShape>> m) { meta_ = std::move(m); }
    std::shared_ptr<MQDrawingShapeRectangleTransformBoxSelectedElements> selectionTransformBox() const;
    std::shared_ptr<MQDrawingShapeSelectionRectangle> selectionRectangle() const;
    Plist& sharedData() { return sharedData_; }
    void setSharedData(Plist p) { sharedData_ = std::move(p); }
    const std::shared_ptr<NSUndoManager>& undoManager() const { return undoManager_; }
    void setUndoManager(std::shared_ptr<NSUndoManager> u) { undoManager_ = std::move(u); }
    bool doPostChangeNotifications() const { return doPost_; }
    void setDoPostChangeNotifications(bool b) { doPost_ = b; }

    // Archive.
    std::string className() const override { return "MQDrawing"; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;
    /// Registers the drawing classes with the keyed archiver (once).
    static void registerArchiveClasses();
    /// The names of every class a drawing archive may hold.
    static const std::set<std::string>& archiveClassNames();
    std::optional<NSData> archivedData(NSErrorPtr* error = nullptr) const;
    /// A document read from an archive, or nullptr and an error: every object
    /// must be a drawing class, every list must hold what belongs there, and
    /// positions must be finite; a refused archive yields nothing at all.
    static std::shared_ptr<MQDrawing> drawingWithData(const NSData& data, NSErrorPtr* error = nullptr);

    MQDrawing();  // use make()

private:
    void setUp();
    void post(const char* first, const char* second);
    void registerUndo(std::function<void(MQDrawing&)> handler);
    void addSelected(const MQDrawingElementRef& e);
    void removeSelected(const MQDrawingElement* e);

    std::vector<MQDrawingElementRef> selected_;
    bool doPost_ = true;
    std::vector<MQDrawingElementRef> elements_;
    std::map<std::string, std::shared_ptr<MQDrawingShape>> meta_;
    Plist sharedData_ = Plist::dictionary();
    std::shared_ptr<NSUndoManager> undoManager_;
};
using MQDrawingRef = std::shared_ptr<MQDrawing>;

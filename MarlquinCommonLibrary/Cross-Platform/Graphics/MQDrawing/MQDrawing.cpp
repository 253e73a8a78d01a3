/*
 * Holds a drawing's element list and selection, changes them, and writes them to and reads them
 * from a keyed archive. The editing calls follow one pattern: check the arguments, change the
 * list, post a notification, then register a closure that calls the opposite method on the undo
 * manager. Elements point back at their drawing through setDrawing, and replaceAllElements uses
 * that link to find selected elements that have left. Much of the code calls shared_from_this, so
 * a drawing must be owned by a shared_ptr before it is used, which make() and the archive
 * factories see to.
 */
#include "MQDrawing.h"

#include "MQDrawingArchiveClasses.h"
#include "MQDrawingPath.h"
#include "MQDrawingShape.h"

#include <Dispatch/Dispatch.h>
#include <Foundation/NSNotificationCenter.h>

#include <algorithm>
#include <mutex>

MQDrawing::MQDrawing() = default;

std::shared_ptr<MQDrawing> MQDrawing::make() {
    // Construction has two stages because setUp calls shared_from_this, which works only once a
    // shared_ptr owns the object; the constructor cannot do this work.
    auto d = std::make_shared<MQDrawing>();
    d->setUp();
    return d;
}

void MQDrawing::setUp() {
    undoManager_ = NSUndoManager::make();
    auto box = std::make_shared<MQDrawingShapeRectangleTransformBoxSelectedElements>();
    box->setDrawing(shared_from_this());
    auto rect = std::make_shared<MQDrawingShapeSelectionRectangle>();
    rect->setRectangle(CGRectZero);
    // The rectangle starts empty and hidden, so it stays out of sight until a caller gives it a
    // size and shows it.
    rect->setHidden(true);
    meta_[kMQDrawingMetaSelectionTransformBox] = box;
    meta_[kMQDrawingMetaSelectionRectangle] = rect;
}

std::shared_ptr<MQDrawingShapeRectangleTransformBoxSelectedElements> MQDrawing::selectionTransformBox() const {
    auto it = meta_.find(kMQDrawingMetaSelectionTransformBox);
    // The result is nullptr both when the key is missing and when setMetaElements has stored
    // another kind of shape under it, so callers must test it.
    return it == meta_.end()
               ? nullptr
               : std::dynamic_pointer_cast<MQDrawingShapeRectangleTransformBoxSelectedElements>(it->second);
}

std::shared_ptr<MQDrawingShapeSelectionRectangle> MQDrawing::selectionRectangle() const {
    auto it = meta_.find(kMQDrawingMetaSelectionRectangle);
    return it == meta_.end() ? nullptr : std::dynamic_pointer_cast<MQDrawingShapeSelectionRectangle>(it->second);
}

// Queries.

std::vector<MQDrawingElementRef> MQDrawing::elementsWithBoundsNearLocation(
    CGPoint p, double threshold, const std::vector<MQDrawingElementRef>& els) {
    std::vector<MQDrawingElementRef> r;
    for (auto& e : els)
        if (e && !e->hidden() && e->containsPoint(p, threshold)) r.push_back(e);
    return r;
}

std::vector<MQDrawingElementRef> MQDrawing::elementsWithBoundsOverlapping(CGRect rect, double threshold,
                                                                          const std::vector<MQDrawingElementRef>& els) {
    std::vector<MQDrawingElementRef> r;
    // A negative inset enlarges: a 10 × 10 rectangle at (0, 0) with threshold 2 becomes 14 × 14 at
    // (-2, -2), so elements just outside still count.
    CGRect grown = CGRectInset(rect, -threshold, -threshold);
    for (auto& e : els)
        if (e && !e->hidden() && CGRectIntersectsRect(e->bounds(), grown)) r.push_back(e);
    return r;
}

std::vector<MQDrawingHitResultRef> MQDrawing::elementsAtPoint(CGPoint p, double threshold,
                                                              const std::vector<MQDrawingElementRef>& els) {
    std::vector<MQDrawingHitResultRef> r;
    // Rank of the candidate in list order, used to break ties between exact hits. It grows for
    // candidates whose hit test fails too, so ranks may have gaps but keep their order.
    double d = 1;
    for (auto& e : elementsWithBoundsNearLocation(p, threshold, els)) {
        if (e->hidden()) continue;
        if (auto h = e->hitTestAtPoint(p, threshold)) {
            // Exact hits all have distance 0, so they get the negated rank and sort ahead of near
            // misses, later elements first. If candidates 1 and 3 are hit exactly and 2 lies at 4,
            // the keys are -1, 4 and -3, and the result is 3, 1, 2. Callers must therefore expect
            // negative values in distanceToSq.
            if (h->distanceToSq == 0) h->distanceToSq = -d;
            r.push_back(h);
        }
        d += 1;
    }
    // The stable sort keeps list order among near misses at equal distance.
    std::stable_sort(r.begin(), r.end(), [](const MQDrawingHitResultRef& a, const MQDrawingHitResultRef& b) {
        return a->distanceToSq < b->distanceToSq;
    });
    return r;
}

// Notifications.

void MQDrawing::post(const char* first, const char* second) {
    // The flag is read when the change happens, not at delivery; switching it off later does not
    // hold back blocks already queued.
    if (!doPost_) return;
    auto self = shared_from_this();
    // The block holds a strong reference, so the drawing lives until the observers have run. The
    // names are captured as bare pointers and must outlive the call, as the string constants do.
    // Observers run after the edit and see the state of that later moment.
    dispatch_async(dispatch_get_main_queue(), [self, first, second] {
        auto& center = NSNotificationCenter::defaultCenter();
        center.postNotificationName(first, self.get());
        if (second) center.postNotificationName(second, self.get());
    });
}

void MQDrawing::postSelectionWillChangedNotification() { post(kMQDrawingSelectionWillChangeNotification, nullptr); }
void MQDrawing::postSelectionDidChangedNotification() {
    post(kMQDrawingSelectionDidChangeNotification, kMQDrawingMetaDidChangeNotification);
}
void MQDrawing::postChangedNotification() {
    post(kMQDrawingDidChangeNotification, kMQDrawingMetaDidChangeNotification);
}
void MQDrawing::postMetaChangedNotification() { post(kMQDrawingMetaDidChangeNotification, nullptr); }

// Editing.

void MQDrawing::registerUndo(std::function<void(MQDrawing&)> handler) {
    if (undoManager_) undoManager_->registerUndoWithTarget<MQDrawing>(shared_from_this(), std::move(handler));
}

// Selection goes by object identity, with a linear search; two elements of equal content are
// distinct here.
bool MQDrawing::isSelected(const MQDrawingElement* e) const {
    for (auto& s : selected_)
        if (s.get() == e) return true;
    return false;
}

void MQDrawing::addSelected(const MQDrawingElementRef& e) {
    if (!isSelected(e.get())) selected_.push_back(e);
}

void MQDrawing::removeSelected(const MQDrawingElement* e) {
    selected_.erase(std::remove_if(selected_.begin(), selected_.end(), [e](auto& s) { return s.get() == e; }),
                    selected_.end());
}

void MQDrawing::addElement(const MQDrawingElementRef& element) { insertElement(element, int64_t(elements_.size())); }

void MQDrawing::insertElement(const MQDrawingElementRef& element, int64_t index) {
    // An index equal to the count is valid and appends, which is how addElement uses this method.
    if (!element || index < 0 || index > int64_t(elements_.size())) return;
    elements_.insert(elements_.begin() + index, element);
    element->setDrawing(shared_from_this());
    postChangedNotification();
    // The closure holds the element strongly, so it survives while only the undo step refers to
    // it. Running the step calls removeElement, which registers an insertion in turn.
    registerUndo([element](MQDrawing& d) { d.removeElement(element); });
}

void MQDrawing::removeElement(const MQDrawingElementRef& element) {
    auto it = std::find(elements_.begin(), elements_.end(), element);
    if (!element || it == elements_.end()) return;
    // Must be taken before the erase, which invalidates the iterator; undo needs it to put the
    // element back at its old place.
    int64_t index = it - elements_.begin();
    elements_.erase(it);
    element->setDrawing(nullptr);
    // The selection is a separate list with its own references, so it still knows the element
    // after the erase above and has to be cleaned up here.
    bool wasSelected = isSelected(element.get());
    if (wasSelected) {
        postSelectionWillChangedNotification();
        removeSelected(element.get());
        postSelectionDidChangedNotification();
    }
    postChangedNotification();
    registerUndo([element, index, wasSelected](MQDrawing& d) {
        // Insertion comes first, so that the element belongs to the drawing again before it is
        // selected. It rejoins at the end of the selection, not at its former position there.
        d.insertElement(element, index);
        if (wasSelected) {
            d.postSelectionWillChangedNotification();
            d.addSelected(element);
            d.postMetaChangedNotification();
            d.postSelectionDidChangedNotification();
        }
    });
}

MQDrawingElementRef MQDrawing::duplicateElement(const MQDrawingElementRef& element) {
    auto it = std::find(elements_.begin(), elements_.end(), element);
    if (!element || it == elements_.end()) return nullptr;
    auto copy = element->copyElement();
    elements_.insert(it + 1, copy);
    return copy;
}

void MQDrawing::replaceAllElements(const std::vector<MQDrawingElementRef>& elements) {
    auto old = elements_;
    elements_ = elements;
    // Detaching the old elements has to come before attaching the new ones, because an element may
    // be in both lists. From {A, B} to {B, C}, B is detached and then attached again, while A
    // stays without a drawing. Both lists must be free of null entries.
    for (auto& e : old) e->setDrawing(nullptr);
    auto self = shared_from_this();
    for (auto& e : elements_) e->setDrawing(self);
    std::vector<MQDrawingElementRef> dropped;
    for (auto& s : selected_)
        if (!s->drawing()) dropped.push_back(s);
    for (auto& s : dropped) removeSelected(s.get());
    postChangedNotification();
    registerUndo([old, dropped](MQDrawing& d) {
        // The elements go back before the selection, so the restored members are attached when
        // they are selected again.
        d.replaceAllElements(old);
        for (auto& s : dropped) d.addSelected(s);
    });
}

void MQDrawing::clearAll() {
    auto old = elements_;
    replaceAllElements({});
    registerUndo([old](MQDrawing& d) { d.replaceAllElements(old); });
}

void MQDrawing::updateAll() {
    for (auto& e : elements_) e->update();
}

void MQDrawing::selectElements(const std::vector<MQDrawingElementRef>& elements) {
    bool added = false;
    for (auto& e : elements) {
        // Skips nulls, elements of other drawings and those already selected. Since accepted
        // elements are stored at once, a duplicate within the argument is caught here as well.
        if (!e || e->drawing().get() != this || isSelected(e.get())) continue;
        // Posted once, ahead of the first real addition; a call that adds nothing announces
        // nothing and registers no undo.
        if (!added) postSelectionWillChangedNotification();
        added = true;
        selected_.push_back(e);
    }
    if (!added) return;
    postSelectionDidChangedNotification();
    registerUndo([elements](MQDrawing& d) { d.deselectElements(elements); });
}

void MQDrawing::deselectElements(const std::vector<MQDrawingElementRef>& elements) {
    if (undoManager_) undoManager_->beginUndoGrouping();
    bool removed = false;
    for (auto& e : elements)
        if (e && isSelected(e.get())) {
            removeSelected(e.get());
            removed = true;
        }
    if (undoManager_) undoManager_->endUndoGrouping();
    // When no entry was selected, the method stops before the notification and the undo
    // registration.
    if (!removed) return;
    postSelectionDidChangedNotification();
    registerUndo([elements](MQDrawing& d) { d.selectElements(elements); });
}

void MQDrawing::deselectAllElements(bool recordUndo) {
    if (selected_.empty()) return;
    postSelectionWillChangedNotification();
    // A copy is needed: deselectElements erases from selected_ while it walks its argument, so it
    // must not be handed selected_ itself.
    auto list = selected_;
    if (recordUndo) {
        deselectElements(list);
        registerUndo([list](MQDrawing& d) { d.selectElements(list); });
    } else {
        selected_.clear();
    }
    postSelectionDidChangedNotification();
}

std::vector<MQDrawingElementRef> MQDrawing::selectedElementsInDrawOrder() const {
    std::vector<MQDrawingElementRef> r;
    // Walking elements_ rather than selected_ gives the document's order, whatever order the user
    // selected in.
    for (auto& e : elements_)
        if (isSelected(e.get())) r.push_back(e);
    return r;
}

MQDrawingElementRef MQDrawing::firstElementAtLocation(CGPoint p, double threshold) const {
    // Searches from the end of the list, so where elements overlap the one with the highest index
    // is returned; nullptr means none contains the point.
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
        if ((*it)->containsPoint(p, threshold)) return *it;
    return nullptr;
}

void MQDrawing::drawInContext(const CGContextRef& c, double inverseScale) {
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) (*it)->drawInContext(c, inverseScale);
}

// Archive.

void MQDrawing::encodeWithCoder(NSCoder& coder) const {
    // Only the elements are archived. The selection, shared data, meta elements and undo history
    // are not written, so a drawing that is read back starts with fresh ones.
    std::vector<NSCodingRef> els(elements_.begin(), elements_.end());
    coder.encodeObjects(els, ".elements");
}

bool MQDrawing::initWithCoder(const NSCoder& coder) {
    setUp();
    // Archives without ".elements" are read from ".paths" instead.
    const std::string key = coder.containsValueForKey(".elements") ? ".elements" : ".paths";
    std::vector<MQDrawingElementRef> els;
    // One set holds the addresses of elements and path points alike, so an object turning up twice
    // in either role refuses the archive.
    std::set<const void*> seen;
    for (auto& o : coder.decodeObjectsForKey(key)) {
        auto e = std::dynamic_pointer_cast<MQDrawingElement>(o);
        // The element list holds distinct elements only, and no element shares a point with another.
        if (!e || !seen.insert(e.get()).second) return false;
        if (auto p = std::dynamic_pointer_cast<MQDrawingPath>(e))
            for (auto& pt : p->pathPoints())
                if (!seen.insert(pt.get()).second) return false;
        els.push_back(e);
    }
    if (coder.failed()) return false;
    // Assigned only after the whole list has passed the checks, so a refusal leaves elements_
    // untouched. Loading posts no notification and registers no undo.
    elements_ = std::move(els);
    auto self = shared_from_this();
    for (auto& e : elements_) e->setDrawing(self);
    return true;
}

const std::set<std::string>& MQDrawing::archiveClassNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> n;
        // The names come from the table that also supplies the factories, so the accepted classes
        // and the registered ones cannot drift apart.
        for (auto& c : mqDrawingArchiveClasses()) n.insert(c.first);
        return n;
    }();
    return names;
}

void MQDrawing::registerArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto& c : mqDrawingArchiveClasses()) NSKeyedArchiver::registerClass(c.first, c.second);
    });
}

std::optional<NSData> MQDrawing::archivedData(NSErrorPtr* error) const {
    registerArchiveClasses();
    // The cast is needed because the archiver takes a non-const root; encodeWithCoder is const, so
    // the drawing itself is not changed.
    return NSKeyedArchiver::archivedDataWithRootObject(std::const_pointer_cast<MQDrawing>(shared_from_this()), error);
}

std::shared_ptr<MQDrawing> MQDrawing::drawingWithData(const NSData& data, NSErrorPtr* error) {
    registerArchiveClasses();
    NSErrorPtr err;
    auto root = NSKeyedUnarchiver::unarchivedObjectOfClasses(archiveClassNames(), data, &err);
    // The accepted names include paths, points and shapes, so decoding can succeed with a root
    // that is no drawing. The cast then gives nullptr, and with no decoder error to pass on, the
    // error below is made here.
    auto d = std::dynamic_pointer_cast<MQDrawing>(root);
    if (!d) {
        if (error) *error = err ? err : NSError::make("MQDrawingErrorDomain", 1, "The archive holds no drawing.");
        return nullptr;
    }
    return d;
}

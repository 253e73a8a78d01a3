/*
 * Implements how shapes are moved, scaled, drawn, hit-tested and undone through a transform record
 * kept apart from their geometry. A drag starts with beginTransform, is followed by repeated
 * update calls that derive the record from the state before the drag plus the total drag offset,
 * and ends in finalizeTransform, which registers the undo step. The selected-elements box turns
 * its own record into one matrix and hands that to the elements it holds. Selection changes reach
 * it through notifications, and it then settles the matrix on elements that join or leave.
 */
#include "MQDrawingShape.h"

#include "MQDrawing.h"
#include "MQDrawingGeometry.h"

#include <UIKit/UIColor.h>

#include "MQUIColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace mqgeom;

// Transform record.

void MQTransform2D::reset() {
    transformInProgress = false;
    rotation = 0;
    position = CGPointMake(0, 0);
    offset = CGVectorMake(0, 0);
    scale = CGVectorMake(1, 1);
    transform = CGAffineTransformIdentity;
}

// Rebuilds the cached matrix from the separate fields. Changes to scale, rotation, position or
// offset stay invisible to readers of transform until this runs.
void MQTransform2D::update() {
    CGPoint p = transformedPosition();
    transform = constructAffineTransform(scale.dx, scale.dy, rotation, p.x, p.y);
}

// Tests a matrix built with the offset alone, leaving position out: a box centred at (60, 45) that
// has not been scaled, rotated or moved still counts as identity. The cached matrix could not
// answer this, since it includes the position.
bool MQTransform2D::isIdentity() const {
    return CGAffineTransformIsIdentity(constructAffineTransform(scale.dx, scale.dy, rotation, offset.dx, offset.dy));
}

static std::string pointText(double x, double y) {
    char b[96];
    std::snprintf(b, sizeof b, "{%g, %g}", x, y);
    return b;
}

std::string MQTransform2D::description() const {
    CGPoint t = transformedPosition();
    char r[64];
    std::snprintf(r, sizeof r, "Rotation: %f\n", rotation);
    return "Position: " + pointText(position.x, position.y) + "\nOffset: " + pointText(offset.dx, offset.dy) +
           "\nTranformed Position: " + pointText(t.x, t.y) + "\nScale: " + pointText(scale.dx, scale.dy) + "\n" + r;
}

// Handles.

MQDrawingWidgetHandleRef MQDrawingWidgetHandle::copy() const {
    auto h = std::make_shared<MQDrawingWidgetHandle>(position);
    h->offset = offset;
    h->shape = shape;
    return h;
}

// Folds the offset into the position, so the handle stays where it is. The position has to be
// computed first, because clearing the offset earlier would lose the movement.
void MQDrawingWidgetHandle::finalizeTransform() {
    position = transformedPosition();
    offset = CGVectorMake(0, 0);
}

// Sizes are multiplied by s, so when s is the reciprocal of the zoom the handle keeps its size on
// screen. At s = 0.5 the circle is 16 units across and the square 14. Only the fill and line width
// are set here; the stroke colour is whatever the context already holds.
void MQDrawingWidgetHandle::drawMetaInContextInverseScale(const CGContextRef& c, double s) {
    if (hidden || !c) return;
    MQDrawingSetHighlightFill(c);
    CGContextSetLineWidth(c, 4 * s);
    CGPoint p = transformedPosition();
    CGContextBeginPath(c);
    if (shape != 0)
        CGContextAddEllipseInRect(c, CGRectMake(p.x - 16 * s, p.y - 16 * s, 32 * s, 32 * s));
    else
        CGContextAddRect(c, CGRectMake(p.x - 14 * s, p.y - 14 * s, 28 * s, 28 * s));
    CGContextDrawPath(c, kCGPathFillStroke);
}

// Shapes.

MQDrawingShape::MQDrawingShape() : transform2D_(std::make_shared<MQTransform2D>()) {
    handles_.clear();
    transform2D_->reset();
    dragOffset_ = CGVectorMake(0, 0);
}

// Must be called on a shape already owned by a shared_ptr, otherwise the weak reference is empty
// and the callback does nothing. The old observer is dropped first, so passing null simply
// detaches the shape. The callback captures a weak pointer so that the observer does not keep the
// shape alive.
void MQDrawingShape::setDrawing(const std::shared_ptr<MQDrawing>& drawing) {
    metaObserver_.reset();
    drawing_ = drawing;
    if (!drawing) return;
    std::weak_ptr<MQDrawingElement> weak = weak_from_this();
    metaObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
        kMQDrawingMetaDidChangeNotification, drawing.get(), [weak](const NSNotification&) {
            if (auto s = std::static_pointer_cast<MQDrawingShape>(weak.lock())) s->drawingMetaDidChange();
        });
}

void MQDrawingShape::update() {
    for (auto& e : subelements_) e->update();
}

void MQDrawingShape::beginTransform() { transform2D_->transformInProgress = true; }

void MQDrawingShape::updateTransform() {
    transform2D_->update();
    // The previous record follows the current one only outside a drag. While a drag runs it stays
    // frozen at the starting state, which gives both the base for scaling and the state that undo
    // returns to.
    if (!transform2D_->transformInProgress) previousTransform2D_ = transform2D_->copy();
    for (auto& e : subelements_) e->updateTransform();
}

// Clears the whole record, including its position and the in-progress flag, so a caller that wants
// the shape placed somewhere must set the position afterwards. The previous record is left alone.
void MQDrawingShape::resetTransform() {
    for (auto& h : handles_) h->offset = CGVectorMake(0, 0);
    transform2D_->reset();
    dragOffset_ = CGVectorMake(0, 0);
}

// Ends the drag even without a drawing or undo manager; in that case just the undo step is
// skipped. Run it before the next update, because with the flag cleared an update through
// updateTransform overwrites the previous record with the current one and the undo step would have
// nothing to return to.
void MQDrawingShape::finalizeTransform() {
    transform2D_->transformInProgress = false;
    dragHandle_.reset();
    auto d = drawing();
    if (!d || !d->undoManager()) return;
    MQTransform2DRef C = transform2D_->copy();
    MQTransform2DRef P = previousTransform2D_ ? previousTransform2D_->copy() : std::make_shared<MQTransform2D>();
    // The closure holds copies, so later edits to the live records cannot change what undo
    // restores. Undo swaps the two: going from scale 1 to 2, it makes 1 current and 2 previous.
    // The nested finalizeTransform then registers the opposite swap, which serves as redo. It has
    // to come before update, which may overwrite the previous record. As the call is virtual, a
    // subclass also runs its own finishing work on undo.
    d->undoManager()->registerUndoWithTarget<MQDrawingElement>(shared_from_this(), [C, P](MQDrawingElement& e) {
        auto& s = static_cast<MQDrawingShape&>(e);
        s.previousTransform2D_ = C->copy();
        s.transform2D_ = P->copy();
        s.finalizeTransform();
        s.update();
        if (auto dd = s.drawing()) dd->postChangedNotification();
    });
}

// The shape must contain the point before its handles are considered, so a handle outside the area
// accepted by containsPoint cannot be hit. The nearest visible handle is reported only when it
// lies within r; otherwise the result names the shape alone.
MQDrawingHitResultRef MQDrawingShape::hitTestAtPoint(CGPoint q, double r) {
    if (!containsPoint(q, r)) return nullptr;
    auto res = std::make_shared<MQDrawingHitResult>(shared_from_this());
    res->distanceToSq = 0;
    res->shape = selfShape();
    if (auto h = closestHandleToPoint(q)) {
        if (length(sub(h->transformedPosition(), q)) <= r) res->handle = h;
    }
    return res;
}

// Compares squared distances, which gives the same order without square roots. On a tie the
// earlier handle wins, and the result is null when there are no visible handles.
MQDrawingWidgetHandleRef MQDrawingShape::closestHandleToPoint(CGPoint q) const {
    MQDrawingWidgetHandleRef best;
    double bestD = kMaxDouble;
    for (auto& h : handles_) {
        if (h->hidden) continue;
        double d = distanceSquared(q, h->transformedPosition());
        if (!best || d < bestD) best = h, bestD = d;
    }
    return best;
}

// Sets offsets so that each handle lands on its counterpart's transformed position while its own
// base position stays put: with a base x of 10 and a counterpart at 25, the offset is 15. Pairs go
// by index, and surplus handles in the longer list are ignored.
void MQDrawingShape::computeOffsetsForHandles(const std::vector<MQDrawingWidgetHandleRef>& handles,
                                              const std::vector<MQDrawingWidgetHandleRef>& from) const {
    for (size_t i = 0; i < handles.size() && i < from.size(); ++i) {
        CGPoint t = from[i]->transformedPosition();
        handles[i]->offset = CGVectorMake(t.x - handles[i]->position.x, t.y - handles[i]->position.y);
    }
}

std::vector<MQDrawingWidgetHandleRef> MQDrawingShape::duplicateHandles(const std::vector<MQDrawingWidgetHandleRef>& h) {
    std::vector<MQDrawingWidgetHandleRef> r;
    for (auto& x : h) r.push_back(x->copy());
    return r;
}

// The element must not be null, and this shape must already be owned by a shared_ptr, so this
// cannot be called from a constructor.
MQDrawingElementRef MQDrawingShape::addSubelement(const MQDrawingElementRef& element) {
    subelements_.push_back(element);
    element->setSuperelement(shared_from_this());
    return element;
}

// makeEmpty is virtual, so the copy has the same class as the original. The records are duplicated
// rather than shared, which lets a caller transform the copy without disturbing the original.
MQDrawingElementRef MQDrawingShape::copyElement() const {
    auto s = makeEmpty();
    s->transform2D_ = transform2D_->copy();
    s->previousTransform2D_ = previousTransform2D_ ? previousTransform2D_->copy() : nullptr;
    return s;
}

void MQDrawingShape::drawInContext(const CGContextRef& c, double s) {
    if (hidden_) return;
    for (auto& e : subelements_) e->drawInContext(c, s);
}

void MQDrawingShape::drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) {
    if (hidden_) return;
    for (auto& e : subelements_) e->drawMetaInContext(c, mode, s);
}

// Rectangle.

void MQDrawingShapeRectangle::setRectangle(CGRect r) {
    r = CGRectStandardize(r);
    transform2D_->position = CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
    rectangle_ = CGRectMake(-r.size.width / 2, -r.size.height / 2, r.size.width, r.size.height);
}

void MQDrawingShapeRectangle::updateHandles(const std::vector<MQDrawingWidgetHandleRef>& handles, CGRect r,
                                            CGAffineTransform t) {
    if (handles.size() < 9) return;
    r = CGRectStandardize(r);
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    // The order is a contract with the drag switch in the transform box: 0 to 3 are the middles of
    // the sides at minimum y, maximum x, maximum y and minimum x, 4 is the centre, and 5 to 8 are
    // the corners starting at (x, y) and going round through (x + w, y).
    const CGPoint layout[9] = {{x + w / 2, y}, {x + w, y + h / 2},     {x + w / 2, y + h},
                               {x, y + h / 2}, {x + w / 2, y + h / 2}, {x, y},
                               {x + w, y},     {x + w, y + h},         {x, y + h}};
    const bool identity = CGAffineTransformIsIdentity(t);
    for (size_t i = 0; i < handles.size(); ++i) {
        handles[i]->offset = CGVectorMake(0, 0);
        if (i < 9) handles[i]->position = layout[i];
        if (!identity) handles[i]->position = CGPointApplyAffineTransform(handles[i]->position, t);
    }
}

// Transform box.

MQDrawingShapeRectangleTransformBox::MQDrawingShapeRectangleTransformBox() {
    for (int i = 0; i < 9; ++i) handles_.push_back(std::make_shared<MQDrawingWidgetHandle>());
    handles_[4]->shape = 1;
    subelements_.clear();
}

void MQDrawingShapeRectangleTransformBox::update() {
    const CGRect r = rectangle_;
    const double w = r.size.width, h = r.size.height;
    // A drag begun before the first update outside a drag starts from the current record.
    const MQTransform2D& prev = previousTransform2D_ ? *previousTransform2D_ : *transform2D_;
    auto handle = dragHandle();
    if (transform2D_->transformInProgress && handle) {
        double W = w * prev.scale.dx, H = h * prev.scale.dy;
        const double dx = dragOffset_.dx, dy = dragOffset_.dy;
        const double rad = transform2D_->rotation * kDegreesToRadians;
        // Rotates the drag vector back into the box's own axes, so that pulling a side works at
        // whatever angle the box stands. At 90 degrees a drag of (0, 10) gives u = 10 and v = 0,
        // which is a pure change of width.
        const double u = std::cos(rad) * dx + std::sin(rad) * dy, v = std::cos(rad) * dy - std::sin(rad) * dx;
        int64_t index = -1;
        for (size_t i = 0; i < handles_.size(); ++i)
            if (handles_[i] == handle) index = int64_t(i);
        bool scales = true;
        switch (index) {
        // The offset counts twice because the centre stays fixed and both sides move. With a width
        // of 100 at scale 1, dragging handle 1 by u = 10 gives W = 120 and scale 1.2: each side
        // moves 10 units and the dragged one stays under the pointer. Sides at minimum x or y
        // subtract, since pulling them outward is a negative movement.
        case 0: H -= 2 * v; break;
        case 1: W += 2 * u; break;
        case 2: H += 2 * v; break;
        case 3: W -= 2 * u; break;
        case 5: W -= 2 * u, H -= 2 * v; break;
        case 6: W += 2 * u, H -= 2 * v; break;
        case 7: W += 2 * u, H += 2 * v; break;
        case 8: W -= 2 * u, H += 2 * v; break;
        case 4:
            transform2D_->offset = CGVectorMake(oldOffset_.dx + dx, oldOffset_.dy + dy);
            scales = false;
            break;
        default: scales = false; break;
        }
        if (scales) {
            // A side of zero length has no scale to change: it keeps 1.
            transform2D_->scale = CGVectorMake(w != 0 ? W / w : 1, h != 0 ? H / h : 1);
        }
    }
    // The matrix must be refreshed before the handles are placed, since they are laid out on the
    // untransformed rectangle and then mapped through it.
    updateTransform();
    updateHandles(handles_, rectangle_, transform());
}

// Maps the point back into the box's own coordinates, where a plain rectangle test is enough
// despite rotation. The rectangle is widened by the threshold, so handles on the border can also
// be hit from just outside.
bool MQDrawingShapeRectangleTransformBox::containsPoint(CGPoint q, double threshold) {
    CGAffineTransform inv = CGAffineTransformInvert(transform());
    CGPoint local = CGPointApplyAffineTransform(q, inv);
    double g = handlesPadding_ + threshold;
    return CGRectContainsPoint(CGRectInset(rectangle_, -g, -g), local);
}

void MQDrawingShapeRectangleTransformBox::beginTransform() {
    MQDrawingShape::beginTransform();
    // The drag offset is the total since the start, so the centre handle needs the offset held at
    // that moment: an old offset of (5, 0) and a drag of (3, 2) give (8, 2), however many updates
    // run in between.
    oldOffset_ = transform2D_->offset;
    dragOffset_ = CGVectorMake(0, 0);
}

void MQDrawingShapeRectangleTransformBox::drawBoxAndHandles(const CGContextRef& c, uint8_t mode, double s) {
    if (hidden_ || !c) return;
    update();
    // The qualified call draws just the subelements. A virtual call would come back to this method
    // without end.
    MQDrawingShape::drawMetaInContext(c, mode, s);
    handlesPadding_ = 0 * s;
    CGRect o = CGRectInset(rectangle_, -handlesPadding_, -handlesPadding_);
    CGAffineTransform t = transform();
    CGPoint corners[4] = {{o.origin.x, o.origin.y},
                          {o.origin.x + o.size.width, o.origin.y},
                          {o.origin.x + o.size.width, o.origin.y + o.size.height},
                          {o.origin.x, o.origin.y + o.size.height}};
    CGContextSaveGState(c);
    CGFloat dash[2] = {4 * s, 4 * s};
    CGContextSetLineDash(c, 0, dash, 2);
    CGContextSetRGBStrokeColor(c, kMQDrawingHighlightRGBA[0], kMQDrawingHighlightRGBA[1], kMQDrawingHighlightRGBA[2],
                               kMQDrawingHighlightRGBA[3]);
    CGContextSetLineWidth(c, 3 * s);
    CGContextBeginPath(c);
    // The corners are mapped one by one instead of transforming the context, so line width and
    // dashes are not stretched by the box's scale.
    for (int i = 0; i < 4; ++i) {
        CGPoint p = CGPointApplyAffineTransform(corners[i], t);
        if (i == 0)
            CGContextMoveToPoint(c, p.x, p.y);
        else
            CGContextAddLineToPoint(c, p.x, p.y);
    }
    CGContextClosePath(c);
    CGContextStrokePath(c);
    // Restoring here keeps the dash pattern away from the handles. They are drawn without the
    // matrix because update has already mapped their positions through it.
    CGContextRestoreGState(c);
    for (auto& h : handles_) h->drawMetaInContextInverseScale(c, s);
}

void MQDrawingShapeRectangleTransformBox::drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) {
    drawBoxAndHandles(c, mode, s);
}

// Selected-elements box.

CGAffineTransform MQDrawingShapeRectangleTransformBoxSelectedElements::contentTransform() const {
    // Moves the centre to the origin, scales and rotates there, then moves back and adds the
    // offset. With position (100, 50), scale 2, no rotation and offset (5, 0), the point (110, 50)
    // goes to (10, 0), (20, 0), (120, 50) and finally (125, 50).
    const MQTransform2D& r = *transform2D_;
    CGAffineTransform t = CGAffineTransformMakeTranslation(-r.position.x, -r.position.y);
    t = CGAffineTransformConcat(
        t, constructAffineTransform(r.scale.dx, r.scale.dy, r.rotation, r.position.x, r.position.y));
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(r.offset.dx, r.offset.dy));
}

void MQDrawingShapeRectangleTransformBoxSelectedElements::setDrawing(const std::shared_ptr<MQDrawing>& drawing) {
    MQDrawingShape::setDrawing(drawing);
    willChangeObserver_.reset();
    didChangeObserver_.reset();
    if (!drawing) return;
    std::weak_ptr<MQDrawingElement> weak = weak_from_this();
    auto& center = NSNotificationCenter::defaultCenter();
    willChangeObserver_ = center.addObserverForName(
        kMQDrawingSelectionWillChangeNotification, drawing.get(), [weak](const NSNotification&) {
            if (auto s = weak.lock())
                static_cast<MQDrawingShapeRectangleTransformBoxSelectedElements&>(*s).drawingSelectionWillChange();
        });
    didChangeObserver_ = center.addObserverForName(
        kMQDrawingSelectionDidChangeNotification, drawing.get(), [weak](const NSNotification&) {
            if (auto s = weak.lock())
                static_cast<MQDrawingShapeRectangleTransformBoxSelectedElements&>(*s).drawingSelectionDidChange();
        });
}

void MQDrawingShapeRectangleTransformBoxSelectedElements::sizeToFitElements(
    const std::vector<MQDrawingElementRef>& els) {
    // The reset has to come before setRectangle, because it zeroes the position that setRectangle
    // fills in. With no elements, or with a null union, the old rectangle stays but the record is
    // already reset.
    resetTransform();
    selectedElements_ = els;
    if (els.empty()) return;
    CGRect u = els[0]->bounds();
    for (size_t i = 1; i < els.size(); ++i) u = CGRectUnion(u, els[i]->bounds());
    if (CGRectIsNull(u)) return;
    setRectangle(CGRectStandardize(u));
}

// The matrix is rebuilt from the record and set on each element after a reset, so repeated calls
// do not accumulate. That also makes undo work: the restored record leads back here through the
// virtual call and gives the elements their earlier matrix. The grouping joins whatever is
// registered in between into one undo step.
void MQDrawingShapeRectangleTransformBoxSelectedElements::finalizeTransform() {
    auto d = drawing();
    auto um = d ? d->undoManager() : nullptr;
    if (um) um->beginUndoGrouping();
    CGAffineTransform T = contentTransform();
    for (auto& e : selectedElements_) {
        e->resetTransform();
        e->setTransform(T);
        e->update();
    }
    MQDrawingShape::finalizeTransform();
    if (d) d->postChangedNotification();
    if (um) um->endUndoGrouping();
}

// The box's handles take priority over its contents. Among the elements the first hit in list
// order wins, and its shape is replaced by this box so that the caller acts on the whole
// selection.
MQDrawingHitResultRef MQDrawingShapeRectangleTransformBoxSelectedElements::hitTestAtPoint(CGPoint q, double r) {
    auto res = MQDrawingShape::hitTestAtPoint(q, r);
    if (!res) return nullptr;
    if (res->handle) return res;
    for (auto& e : selectedElements_) {
        if (auto h = e->hitTestAtPoint(q, r)) {
            h->shape = selfShape();
            return h;
        }
    }
    return res;
}

void MQDrawingShapeRectangleTransformBoxSelectedElements::drawMetaInContext(const CGContextRef& c, uint8_t mode,
                                                                            double s) {
    if (allowsContentEditing()) {
        for (auto& e : selectedElements_)
            e->drawMetaInContext(c, kMQDrawingMetaModeOutline | kMQDrawingMetaModePoints, s);
    } else {
        CGAffineTransform T = contentTransform();
        for (auto& e : selectedElements_) {
            // A drag is previewed on copies, so the selected elements stay unchanged until the
            // transform is finalized.
            auto copy = e->copyElement();
            copy->resetTransform();
            copy->setTransform(T);
            copy->update();
            copy->drawMetaInContext(c, kMQDrawingMetaModeOutline, s);
        }
    }
    if (allowsMultipleSelection_) drawBoxAndHandles(c, mode, s);
}

// Elements that leave the selection get the box's matrix finalized. One that joins gets the
// inverse finalized and then the matrix set, so it appears not to move: with a shift of 10, a
// point at 50 goes to 40 and shows at 50 again. This relies on an element's finalizeTransform
// folding the set matrix into its geometry. Change notifications are held off meanwhile.
void MQDrawingShapeRectangleTransformBoxSelectedElements::drawingSelectionDidChange() {
    auto d = drawing();
    if (!d) return;
    d->setDoPostChangeNotifications(false);
    if (!transform2D_->isIdentity()) {
        const auto& D = d->selectedElements();
        CGAffineTransform T = contentTransform();
        auto holds = [](const std::vector<MQDrawingElementRef>& v, const MQDrawingElementRef& e) {
            return std::find(v.begin(), v.end(), e) != v.end();
        };
        if (!D.empty()) {
            for (auto& e : selectedElements_)
                if (!holds(D, e)) {
                    e->resetTransform();
                    e->setTransform(T);
                    e->finalizeTransform();
                }
            for (auto& e : D)
                if (!holds(selectedElements_, e)) {
                    e->setTransform(CGAffineTransformInvert(T));
                    e->finalizeTransform();
                    e->setTransform(T);
                    e->update();
                }
        } else {
            for (auto& e : selectedElements_) {
                e->resetTransform();
                e->setTransform(T);
                e->finalizeTransform();
            }
            selectedElements_.clear();
            resetTransform();
        }
    }
    d->setDoPostChangeNotifications(true);
    selectedElements_ = d->selectedElements();
    hidden_ = selectedElements_.empty();
}

// Selection rectangle.

void MQDrawingShapeSelectionRectangle::drawMetaInContext(const CGContextRef& c, uint8_t, double s) {
    if (hidden_ || !c) return;
    auto colour = MQUIColor::enforceRGBA(UIColor::colorWithRed(kMQDrawingHighlightRGBA[0], kMQDrawingHighlightRGBA[1],
                                                               kMQDrawingHighlightRGBA[2], kMQDrawingHighlightRGBA[3]));
    CGContextSetRGBFillColor(c, MQUIColor::red(colour), MQUIColor::green(colour), MQUIColor::blue(colour), 0.1);
    // The band is drawn straight from its rectangle without the record's matrix, and grows by s on
    // each side.
    CGContextFillRect(c, CGRectInset(rectangle_, -s, -s));
}

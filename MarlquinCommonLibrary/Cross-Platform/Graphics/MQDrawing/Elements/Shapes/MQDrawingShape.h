/*
 * Declares shapes whose placement lives in a record of position, offset, scale and rotation, from
 * which a cached matrix is built on update. To drag a transform box, call beginTransform, then set
 * the handle and the offset, call update after each movement, and close with finalizeTransform.
 * The offset must be set after beginTransform, which clears it. Subclasses add geometry and hit
 * areas, while the base class supplies handle lookup, undo and forwarding to subelements.
 */
#pragma once
// Shapes: drawing elements that carry a transform record instead of points.
// The rectangle lays out nine handles; the transform box scales about its
// centre when an edge or corner handle is dragged and moves with the centre
// handle; the selected-elements box is the one every document keeps for its
// selection; the selection rectangle is the translucent band of a drag select.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/MQDrawingElement.h"

#include <Foundation/NSNotificationCenter.h>

#include <string>

class MQTransform2D {
public:
    MQTransform2D() { reset(); }
    void reset();
    // Gives an independent snapshot, used wherever a state must survive later changes to the live
    // record.
    std::shared_ptr<MQTransform2D> copy() const { return std::make_shared<MQTransform2D>(*this); }
    CGPoint transformedPosition() const { return CGPointMake(position.x + offset.dx, position.y + offset.dy); }
    /// transform := scale, then rotation, then translation to the transformed position.
    void update();
    /// Scale (1, 1), rotation 0 and no offset, wherever the record is positioned.
    bool isIdentity() const;
    std::string description() const;

    bool transformInProgress = false;
    double rotation = 0;  // degrees
    CGPoint position{};
    CGVector offset{};
    CGVector scale{1, 1};
    // Cached result of the last update; writing the fields above does not change it.
    CGAffineTransform transform = CGAffineTransformIdentity;
};
using MQTransform2DRef = std::shared_ptr<MQTransform2D>;

class MQDrawingWidgetHandle : public MQDrawingCG {
public:
    MQDrawingWidgetHandle() = default;
    explicit MQDrawingWidgetHandle(CGPoint p) : position(p) {}
    std::shared_ptr<MQDrawingWidgetHandle> copy() const;
    CGPoint transformedPosition() const { return CGPointMake(position.x + offset.dx, position.y + offset.dy); }
    void finalizeTransform();
    void drawMetaInContextInverseScale(const CGContextRef& c, double s) override;

    bool hidden = false;
    int64_t shape = 0;  // 0 square, anything else circle
    int64_t size = 1;
    // When laid out by a transform box this already includes the box's matrix, so it can be
    // compared directly with a hit point.
    CGPoint position{};
    CGVector offset{};
};
using MQDrawingWidgetHandleRef = std::shared_ptr<MQDrawingWidgetHandle>;

class MQDrawingShape : public MQDrawingElement {
public:
    MQDrawingShape();
    static bool supportsSecureCoding() { return true; }
    /// A new shape of this kind in its initial state.
    virtual std::shared_ptr<MQDrawingShape> makeEmpty() const { return std::make_shared<MQDrawingShape>(); }

    void setDrawing(const std::shared_ptr<MQDrawing>& drawing) override;
    // Hook run when the attached drawing posts its meta change notification; does nothing here.
    virtual void drawingMetaDidChange() {}
    void update() override;
    void beginTransform() override;
    void updateTransform() override;
    void resetTransform() override;
    void finalizeTransform() override;
    // A plain shape has no area, so hitTestAtPoint returns null unless a subclass overrides this.
    bool containsPoint(CGPoint, double) override { return false; }
    MQDrawingHitResultRef hitTestAtPoint(CGPoint q, double threshold) override;
    MQDrawingWidgetHandleRef closestHandleToPoint(CGPoint q) const;
    void computeOffsetsForHandles(const std::vector<MQDrawingWidgetHandleRef>& handles,
                                  const std::vector<MQDrawingWidgetHandleRef>& from) const;
    static std::vector<MQDrawingWidgetHandleRef> duplicateHandles(const std::vector<MQDrawingWidgetHandleRef>& h);
    MQDrawingElementRef addSubelement(const MQDrawingElementRef& element) override;
    CGRect bounds() override { return CGRectZero; }
    // Returns the cached matrix, which is current only as of the last update of the record.
    CGAffineTransform transform() const override { return transform2D_->transform; }
    void setTransform(CGAffineTransform t) override { storedTransform_ = t; }
    MQDrawingElementRef copyElement() const override;
    void drawInContext(const CGContextRef& c, double s) override;
    void drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) override;

    bool hidden() const override { return hidden_; }
    void setHidden(bool h) override { hidden_ = h; }
    // Hands out the live record, not a snapshot: changes made through it affect this shape. Use
    // copy() to keep a state.
    const MQTransform2DRef& transform2D() const { return transform2D_; }
    // Takes over the pointer itself, so the record is shared with anyone else who holds it. It
    // must not be null, as the shape dereferences it without checking.
    void setTransform2D(MQTransform2DRef t) { transform2D_ = std::move(t); }
    const MQTransform2DRef& previousTransform2D() const { return previousTransform2D_; }
    void setPreviousTransform2D(MQTransform2DRef t) { previousTransform2D_ = std::move(t); }
    const std::vector<MQDrawingWidgetHandleRef>& handles() const { return handles_; }
    void setHandles(std::vector<MQDrawingWidgetHandleRef> h) { handles_ = std::move(h); }
    // Null when no drag handle is set, after finalizeTransform, or once the handle itself has been
    // destroyed.
    MQDrawingWidgetHandleRef dragHandle() const { return dragHandle_.lock(); }
    void setDragHandle(const MQDrawingWidgetHandleRef& h) { dragHandle_ = h; }
    CGVector dragOffset() const { return dragOffset_; }
    void setDragOffset(CGVector v) { dragOffset_ = v; }
    std::vector<MQDrawingElementRef> subelements() const override { return subelements_; }
    void setSubelements(std::vector<MQDrawingElementRef> s) override { subelements_ = std::move(s); }
    MQDrawingElementRef superelement() const override { return superelement_; }
    void setSuperelement(const MQDrawingElementRef& e) override { superelement_ = e; }

    std::string className() const override { return "MQDrawingShape"; }
    void encodeWithCoder(NSCoder&) const override {}
    bool initWithCoder(const NSCoder&) override {
        update();
        return true;
    }

protected:
    // Needs a shape already owned by a shared_ptr, so it cannot be used during construction.
    std::shared_ptr<MQDrawingShape> selfShape() { return std::static_pointer_cast<MQDrawingShape>(shared_from_this()); }
    bool hidden_ = false;
    MQTransform2DRef transform2D_;
    // State before the current drag. Null until the first updateTransform outside a drag, so
    // readers have to allow for that.
    MQTransform2DRef previousTransform2D_;
    std::vector<MQDrawingWidgetHandleRef> handles_;
    // Weak, so replacing the handle list during a drag does not keep the old handle alive; update
    // then finds no handle and leaves scale and offset alone.
    std::weak_ptr<MQDrawingWidgetHandle> dragHandle_;
    std::vector<MQDrawingElementRef> subelements_;
    MQDrawingElementRef superelement_;
    // Total movement since the drag began, not the latest step, measured along the drawing's axes
    // before any rotation is taken out.
    CGVector dragOffset_{};
    CGAffineTransform storedTransform_ = CGAffineTransformIdentity;
    NSNotificationToken metaObserver_;
};
using MQDrawingShapeRef = std::shared_ptr<MQDrawingShape>;

// Keeps size and placement apart: the rectangle holds only the size around the origin, and the
// record says where its centre lies.
class MQDrawingShapeRectangle : public MQDrawingShape {
public:
    std::shared_ptr<MQDrawingShape> makeEmpty() const override { return std::make_shared<MQDrawingShapeRectangle>(); }
    /// Standardises the rectangle, moves the record to its centre and keeps it centred on the origin.
    void setRectangle(CGRect r);
    CGRect rectangle() const { return rectangle_; }
    // Given in the shape's own coordinates, centred on the origin, without the record's matrix
    // applied.
    CGRect bounds() override { return rectangle_; }
    /// Places nine handles on the rectangle (transformed unless the transform is the identity).
    static void updateHandles(const std::vector<MQDrawingWidgetHandleRef>& handles, CGRect r, CGAffineTransform t);
    std::string className() const override { return "MQDrawingShapeRectangle"; }

protected:
    // Has non-negative width and height once set through setRectangle, which standardises its
    // input.
    CGRect rectangle_{};
};

// Changes its scale and offset solely while a transform is in progress and one of its own handles
// is being dragged; otherwise update just refreshes the matrix and handle positions.
class MQDrawingShapeRectangleTransformBox : public MQDrawingShapeRectangle {
public:
    MQDrawingShapeRectangleTransformBox();
    std::shared_ptr<MQDrawingShape> makeEmpty() const override {
        return std::make_shared<MQDrawingShapeRectangleTransformBox>();
    }
    void update() override;
    bool containsPoint(CGPoint q, double threshold) override;
    void beginTransform() override;
    void drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) override;
    double handlesPadding() const { return handlesPadding_; }
    CGVector oldOffset() const { return oldOffset_; }
    std::string className() const override { return "MQDrawingShapeRectangleTransformBox"; }

protected:
    // Calls update before drawing, so the outline and handles match the record even when the
    // caller has not refreshed it.
    void drawBoxAndHandles(const CGContextRef& c, uint8_t mode, double s);
    double handlesPadding_ = 0;
    // The record's offset at beginTransform, to which the centre handle adds the total drag.
    CGVector oldOffset_{};
};

// Works in two modes. With multiple selection off, elements draw their own outlines and points and
// the box is not drawn; with it on, transformed copies are outlined and the box with its handles
// is drawn over them.
class MQDrawingShapeRectangleTransformBoxSelectedElements : public MQDrawingShapeRectangleTransformBox {
public:
    std::shared_ptr<MQDrawingShape> makeEmpty() const override {
        return std::make_shared<MQDrawingShapeRectangleTransformBoxSelectedElements>();
    }
    /// p ↦ R·S·(p − position) + position + offset.
    CGAffineTransform contentTransform() const;
    void setDrawing(const std::shared_ptr<MQDrawing>& drawing) override;
    bool allowsContentEditing() const { return !allowsMultipleSelection_; }
    // Starts a fresh transform around the union of the elements' bounds. Call update afterwards to
    // refresh the matrix and the handles.
    void sizeToFitElements(const std::vector<MQDrawingElementRef>& elements);
    void finalizeTransform() override;
    MQDrawingHitResultRef hitTestAtPoint(CGPoint q, double threshold) override;
    void drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) override;
    // Hook run before the drawing's selection changes; empty here, as the work is done after the
    // change.
    virtual void drawingSelectionWillChange() {}
    virtual void drawingSelectionDidChange();
    const std::vector<MQDrawingElementRef>& selectedElements() const { return selectedElements_; }
    void setSelectedElements(std::vector<MQDrawingElementRef> e) { selectedElements_ = std::move(e); }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool b) { allowsMultipleSelection_ = b; }
    std::string className() const override { return "MQDrawingShapeRectangleTransformBoxSelectedElements"; }

private:
    bool allowsMultipleSelection_ = false;
    // Also serves as the record of the former selection: when the selection changes, it is
    // compared with the drawing's new list to find who joined and who left, and replaced only
    // afterwards.
    std::vector<MQDrawingElementRef> selectedElements_;
    NSNotificationToken willChangeObserver_, didChangeObserver_;
};

// Derives from the plain shape, so it has no handles and cannot be hit; it exists just to be
// drawn.
class MQDrawingShapeSelectionRectangle : public MQDrawingShape {
public:
    std::shared_ptr<MQDrawingShape> makeEmpty() const override {
        return std::make_shared<MQDrawingShapeSelectionRectangle>();
    }
    CGRect rectangle() const { return rectangle_; }
    // Stores the rectangle as given, in drawing coordinates. Unlike the transform box's rectangle
    // it is not recentred, and the record's position stays untouched.
    void setRectangle(CGRect r) { rectangle_ = r; }
    void drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) override;
    std::string className() const override { return "MQDrawingShapeSelectionRectangle"; }

private:
    CGRect rectangle_{};
};

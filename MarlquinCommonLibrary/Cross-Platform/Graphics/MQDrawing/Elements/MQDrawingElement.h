#pragma once
// The two interfaces of the drawing model: MQDrawingCG (things that draw into a
// Core Graphics context) and MQDrawingElement (everything a document holds:
// paths and shapes), and the hit results they answer.

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSKeyedArchiver.h>
#include <UIKit/UIBezierPath.h>

#include <cstdint>
#include <memory>
#include <vector>

class MQDrawing;
class MQDrawingElement;
class MQDrawingPath;
class MQDrawingPoint;
class MQDrawingShape;
class MQDrawingWidgetHandle;
class MQDrawingHitResultPathSegment;
using MQDrawingElementRef = std::shared_ptr<MQDrawingElement>;
using MQBezierPath = UIBezierPath;
using MQBezierPathRef = std::shared_ptr<MQBezierPath>;

/// Editing-mark modes: bit value 1 outline, bit value 2 point markers.
enum : uint8_t { kMQDrawingMetaModeOutline = 1, kMQDrawingMetaModePoints = 2 };

/// The largest coordinate and line width a drawing archive may hold: beyond
/// them nothing can be drawn (the rasteriser's fixed-point range ends near 8e6).
inline constexpr double kMQDrawingMaxArchivedCoordinate = 1e7;
inline constexpr double kMQDrawingMaxArchivedLineWidth = 1e6;

/// The highlight colour of the editing marks.
inline constexpr double kMQDrawingHighlightRGBA[4] = {0.28305, 0.5661, 0.85, 1};

/// Sets the context's fill colour to the highlight colour and its stroke colour to white.
void MQDrawingSetHighlightFill(const CGContextRef& c);

class MQDrawingCG {
public:
    virtual ~MQDrawingCG() = default;
    /// Draws the content; the inverse scale is one screen point in drawing units.
    virtual void drawInContext(const CGContextRef&, double /*inverseScale*/) {}
    /// Draws the editing marks with the mode's bits.
    virtual void drawMetaInContext(const CGContextRef&, uint8_t /*mode*/, double /*inverseScale*/) {}
    /// An editing aid without modes (handles).
    virtual void drawMetaInContextInverseScale(const CGContextRef&, double /*inverseScale*/) {}
    /// The outline as a platform path.
    virtual MQBezierPathRef bezierPath() { return nullptr; }
};

class MQDrawingHitResult {
public:
    MQDrawingHitResult() { clear(); }
    explicit MQDrawingHitResult(const MQDrawingElementRef& element);
    virtual ~MQDrawingHitResult() = default;
    virtual void clear() {}
    virtual bool isValid() const { return true; }

    bool isSelected = false;
    MQDrawingElementRef element;
    std::shared_ptr<MQDrawingWidgetHandle> handle;
    std::shared_ptr<MQDrawingShape> shape;
    std::shared_ptr<MQDrawingPath> path;
    std::shared_ptr<MQDrawingPoint> point;
    std::vector<std::shared_ptr<MQDrawingPath>> paths;
    std::vector<std::shared_ptr<MQDrawingPoint>> points;
    double distanceToSq = 0;
    std::shared_ptr<MQDrawingHitResultPathSegment> segment;
    CGVector offset{};
};
using MQDrawingHitResultRef = std::shared_ptr<MQDrawingHitResult>;

/// The segment from point0 at index0 to point1 at index1 of a path.
class MQDrawingHitResultPathSegment : public MQDrawingHitResult {
public:
    explicit MQDrawingHitResultPathSegment(const std::shared_ptr<MQDrawingPath>& path);
    MQDrawingHitResultPathSegment(const std::shared_ptr<MQDrawingPath>& path,
                                  const MQDrawingHitResultPathSegment& other);
    MQDrawingHitResultPathSegment(const std::shared_ptr<MQDrawingPath>& path, int64_t index0, int64_t index1);
    void clear() override;
    bool isValid() const override;

    std::shared_ptr<MQDrawingPoint> point0, point1;
    int64_t index0 = -1, index1 = -1;
    double length = 0;
};

class MQDrawingElement : public NSCoding, public MQDrawingCG, public std::enable_shared_from_this<MQDrawingElement> {
public:
    virtual void update() = 0;
    virtual void beginTransform() = 0;
    virtual void updateTransform() = 0;
    virtual void resetTransform() = 0;
    virtual void finalizeTransform() = 0;
    virtual bool containsPoint(CGPoint p, double distanceThreshold) = 0;
    virtual MQDrawingHitResultRef hitTestAtPoint(CGPoint p, double distanceThreshold) = 0;
    virtual MQDrawingElementRef addSubelement(const MQDrawingElementRef& element) = 0;
    std::shared_ptr<MQDrawing> drawing() const { return drawing_.lock(); }
    virtual void setDrawing(const std::shared_ptr<MQDrawing>& drawing) { drawing_ = drawing; }
    virtual bool hidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual CGRect bounds() = 0;
    virtual std::vector<MQDrawingElementRef> subelements() const = 0;
    virtual void setSubelements(std::vector<MQDrawingElementRef> subelements) = 0;
    virtual MQDrawingElementRef superelement() const = 0;
    virtual void setSuperelement(const MQDrawingElementRef& element) = 0;
    virtual CGAffineTransform transform() const = 0;
    virtual void setTransform(CGAffineTransform t) = 0;
    /// A copy that belongs to no document.
    virtual MQDrawingElementRef copyElement() const = 0;

protected:
    std::weak_ptr<MQDrawing> drawing_;
};

/*
 * Stacks three path kinds by inheritance, smooth under optimized under composite, each with its
 * own update() that derives geometry from simpler input. Handles are therefore results, not
 * settings: one placed by hand lasts until the next update. The base path creates copies and
 * points through virtual factories, so each kind overrides the ones whose result must be of its
 * own class.
 */
#pragma once
// Bezier paths that place their own handles: the smooth path computes every
// point's handles from its neighbours on each update; the optimized path
// refits a sparse point list from raw screen input on each update; the
// composite path shows itself as variable-width strokes, one from each corner
// to the next.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path, Bezier/MQDrawingPathBezier.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path, Expressive/MQDrawingPathExpressive.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path, Screen Input/MQDrawingPathScreenInput.h"

class MQDrawingPathSmooth : public MQDrawingPathBezier {
public:
    static MQDrawingPathRef path() { return std::make_shared<MQDrawingPathSmooth>(); }
    // copyPath and convertPathToNativeType in the base build their result through this; without
    // the override a copy would be of the parent kind and update by other rules.
    MQDrawingPathRef makeEmpty() const override { return path(); }
    void update() override;
    // Closing gives the first and last points a neighbour across the seam, so the handles at both
    // ends depend on this flag.
    void setClosed(bool closed) override;
    std::string className() const override { return "MQDrawingPathSmooth"; }

    using Rule = void (*)(MQDrawingPointBezier& previous, MQDrawingPointBezier& current, MQDrawingPointBezier& next);
    /// The rule the update uses: handles of the circular arc through the three points.
    static void round6_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    // Alternative handle rules for callers; the update does not use them.
    static void round5_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    static void round4_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    static void round3_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    static void round_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    static void expressive_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    static void round2_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    static void stable_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);
    static void catmullrom_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n);

protected:
    void smooth();
};

class MQDrawingPathOptimized : public MQDrawingPathSmooth {
public:
    static MQDrawingPathRef path() { return std::make_shared<MQDrawingPathOptimized>(); }
    MQDrawingPathRef makeEmpty() const override { return path(); }
    void beginRawInput();
    void update() override;
    void finalizeRawInput();
    const std::shared_ptr<MQDrawingPathScreenInput>& rawInputPath() const { return rawInputPath_; }
    // Stores the link without refitting; the point list follows the new input at the next
    // update().
    void setRawInputPath(std::shared_ptr<MQDrawingPathScreenInput> p) { rawInputPath_ = std::move(p); }
    std::string className() const override { return "MQDrawingPathOptimized"; }

protected:
    void fit();
    // Null until set. It is shared, so whoever obtained it from rawInputPath() works on the same
    // input this path refits from.
    std::shared_ptr<MQDrawingPathScreenInput> rawInputPath_;
};

class MQDrawingPointComposite : public MQDrawingPointBezier {
public:
    using MQDrawingPointBezier::MQDrawingPointBezier;
    // The base copy makes a plain point with position, path, distance and offset; this override
    // keeps the class and has to carry the four extend values too.
    MQDrawingPointRef copyPoint() const override;
    // joinPath clones points from one path into another of possibly different kind, so the
    // argument need not be a composite point.
    void clone(const MQDrawingPoint& other) override;
    std::string className() const override { return "MQDrawingPointComposite"; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;

    int64_t extendIn = 0, extendOut = 0;
    double extendInFraction = 0, extendOutFraction = 0;
};

class MQDrawingPathComposite : public MQDrawingPathOptimized {
public:
    static std::shared_ptr<MQDrawingPathComposite> path() { return std::make_shared<MQDrawingPathComposite>(); }
    MQDrawingPathRef makeEmpty() const override { return path(); }
    // addCGPoint, clone, joinPath and splitAtInterval get their new points from here, which keeps
    // the list in this kind's point class.
    MQDrawingPointRef pathPointWithCGPoint(CGPoint p) override;
    // The archive reader asks this for each point and rejects the whole path on the first refusal.
    bool acceptsPoint(const MQDrawingPoint& point) const override;
    void update() override;
    void cloneStyle(const MQDrawingPath& other) override;
    MQBezierPathRef bezierPath() override;
    void drawInContext(const CGContextRef& c, double s) override;
    void drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) override;

    MQDrawingPathRef displayPathStyle;
    // Separate from the cachedBezierPath_ that the base update drops, so resetting this one is up
    // to this class.
    MQBezierPathRef cachedBezierPathForSelf;
    std::vector<std::shared_ptr<MQDrawingPathExpressive>> displayPaths;

    std::string className() const override { return "MQDrawingPathComposite"; }
    // There is no encoding counterpart in this class: the display members above are not part of
    // the archive.
    bool initWithCoder(const NSCoder& coder) override;
};

// The drawing document: index rules, undo and redo of every edit with the
// notifications they post, the transform box, and the archive (round trip
// and refused archives).

#include "MQDrawing.h"
#include "MQDrawingPathSmooth.h"
#include "MQDrawingShape.h"

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGContext.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSNotificationCenter.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs the main run loop until it has nothing left to do, which is when queued notifications reach
// their observers. The tests also put it between edits that they then undo one at a time.
void turn() { NSRunLoop::mainRunLoop()->runUntilIdle(); }

// closed is set before update(), so whatever update() works out is based on the final shape and
// not on the open one.
MQDrawingPathRef line(std::initializer_list<CGPoint> pts, bool closed = false) {
    auto p = MQDrawingPath::path();
    for (CGPoint q : pts) p->addCGPoint(q);
    p->setClosed(closed);
    p->update();
    return p;
}

// Collects the names of notifications posted for one drawing, in delivery order, so a test can
// compare the whole sequence. The callback captures this, so a recorder must stay where it was
// built: a copied or moved one would leave the callback writing to the old object.
struct DrawingRecorder {
    std::vector<std::string> names;
    NSNotificationToken token;
    explicit DrawingRecorder(const MQDrawingRef& d) {
        token = NSNotificationCenter::defaultCenter().addObserverForName(
            "", d.get(), [this](const NSNotification& n) { names.push_back(n.name); });
    }
    // Delivers what is still queued, then hands over the names and leaves the list empty. Two
    // calls in a row therefore split the history, and a call whose result is dropped serves to
    // discard the notifications of the setup steps.
    std::vector<std::string> take() {
        turn();
        return std::exchange(names, {});
    }
};

const std::string kWill = kMQDrawingSelectionWillChangeNotification, kDid = kMQDrawingSelectionDidChangeNotification,
                  kChange = kMQDrawingDidChangeNotification, kMeta = kMQDrawingMetaDidChangeNotification;

// The main run loop is shared by the whole process, so pending work is dropped, not run, before
// and after each test. Work left behind by one test could otherwise run inside the next one's
// turn(), after the locals it refers to are gone.
class DrawingModel : public ::testing::Test {
protected:
    void SetUp() override { NSRunLoop::mainRunLoop()->removeAllPendingWork(); }
    void TearDown() override { NSRunLoop::mainRunLoop()->removeAllPendingWork(); }
};

TEST_F(DrawingModel, IndexRuleWrapsByTrueModuloAndClamps) {
    auto closed = line({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, true);
    auto open = line({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // With five points a closed path answers ((i % 5) + 5) % 5: -6 gives 4 and -13 gives 2, where
    // the plain C++ remainder would be -1 and -3. An open path clamps to 0..4 instead, so -6 gives
    // 0 and 7 gives 4.
    struct Case {
        int64_t index;
        int64_t closedAnswer, openAnswer;
    } cases[] = {{-1, 4, 0}, {5, 0, 4}, {7, 2, 4}, {-6, 4, 0}, {-11, 4, 0}, {-13, 2, 0}, {2, 2, 2}};
    for (auto& c : cases) {
        EXPECT_EQ(closed->pointAtIndex(c.index), closed->pathPoints()[size_t(c.closedAnswer)]) << c.index;
        EXPECT_EQ(open->pointAtIndex(c.index), open->pathPoints()[size_t(c.openAnswer)]) << c.index;
    }
    // An empty path has no index to wrap or clamp to, so the answer is null and callers have to
    // check for it.
    EXPECT_EQ(MQDrawingPath::path()->pointAtIndex(0), nullptr);
    // In a closed path of one point the index before 0 wraps back to 0, so the point is its own
    // predecessor.
    auto single = line({{1, 1}}, true);
    EXPECT_EQ(single->pointBefore(single->pathPoints()[0]), single->pathPoints()[0]);
}

TEST_F(DrawingModel, InsertPastTheEndChangesNothing) {
    auto d = MQDrawing::make();
    auto p = line({{0, 0}, {1, 0}});
    d->addElement(p);
    // Index 5 is past the end of a list of one. The insertion is dropped, not clamped to an
    // append, unlike reading a point by index from an open path.
    d->insertElement(line({{5, 5}}), 5);
    EXPECT_EQ(d->elements().size(), 1u);
    // A refused point insertion returns null, which is how the caller learns that no point was
    // made.
    EXPECT_EQ(p->insertCGPoint({3, 3}, 3), nullptr);
    EXPECT_EQ(p->count(), 2u);
    // A path without points has the null rectangle, not an empty one at the origin. The difference
    // matters when bounds are joined: a union with the null rectangle leaves the other one as it
    // was, while a zero rectangle at the origin would stretch it.
    EXPECT_TRUE(CGRectIsNull(MQDrawingPath::path()->bounds()));
    EXPECT_TRUE(CGRectIsNull(MQDrawingPathBezier::path()->bounds()));
}

TEST_F(DrawingModel, ElementInsertAndRemoveUndoRedoWithNotifications) {
    auto d = MQDrawing::make();
    DrawingRecorder rec(d);
    auto a = line({{0, 0}, {10, 0}}), b = line({{0, 5}, {10, 5}});
    d->addElement(a);
    d->addElement(b);
    turn();
    d->selectElements({a});
    rec.take();
    d->removeElement(a);
    EXPECT_TRUE(rec.names.empty());  // nothing is delivered before the main queue runs
    // Removing a selected element also changes the selection, and the will and did pair arrives
    // ahead of the change notification. The comparison covers the full sequence, so an extra, lost
    // or reordered post fails here.
    EXPECT_EQ(rec.take(), (std::vector<std::string>{kWill, kDid, kMeta, kChange, kMeta}));
    EXPECT_EQ(a->drawing(), nullptr);
    // One undo has to restore three things together: the element at its old index 0, not at the
    // end, its place in the selection, and its link back to the drawing, which removal had
    // cleared.
    d->undoManager()->undo();
    ASSERT_EQ(d->elements().size(), 2u);
    EXPECT_EQ(d->elements()[0], a);
    EXPECT_TRUE(d->isSelected(a.get()));
    EXPECT_EQ(a->drawing(), d);
    turn();
    d->undoManager()->redo();
    EXPECT_EQ(d->elements(), (std::vector<MQDrawingElementRef>{b}));
    EXPECT_FALSE(d->isSelected(a.get()));
}

TEST_F(DrawingModel, RemovingPointsUndoes) {
    auto d = MQDrawing::make();
    auto p = line({{0, 0}, {10, 0}, {20, 0}});
    d->addElement(p);
    turn();
    // Held so that the check after the undo compares identity: the same point object must come
    // back, not a new one with equal coordinates.
    auto middle = p->pathPoints()[1];
    p->removePointAtIndex(1);
    EXPECT_EQ(p->count(), 2u);
    turn();
    d->undoManager()->undo();
    ASSERT_EQ(p->count(), 3u);
    EXPECT_EQ(p->pathPoints()[1], middle);
    EXPECT_EQ(p->pathPoints()[0]->position(), CGPointMake(0, 0));
    EXPECT_EQ(p->pathPoints()[2]->position(), CGPointMake(20, 0));

    // The only point: the path leaves with it, and one undo brings both back.
    auto lone = line({{5, 5}});
    d->addElement(lone);
    turn();
    lone->removePointAtIndex(0);
    EXPECT_EQ(d->elements().size(), 1u);
    turn();
    d->undoManager()->undo();
    ASSERT_EQ(d->elements().size(), 2u);
    EXPECT_EQ(lone->count(), 1u);
    EXPECT_EQ(lone->drawing(), d);
    turn();
    d->undoManager()->redo();
    EXPECT_EQ(d->elements().size(), 1u);
    turn();
    // Undoing a second time, after the redo, shows that the redo recorded its own way back for
    // both the point and the path.
    d->undoManager()->undo();
    EXPECT_EQ(lone->count(), 1u);
    EXPECT_EQ(d->elements().size(), 2u);
}

TEST_F(DrawingModel, SelectionAndClearAllUndo) {
    auto d = MQDrawing::make();
    DrawingRecorder rec(d);
    auto a = line({{0, 0}, {10, 0}}), b = line({{0, 5}, {10, 5}});
    d->addElement(a);
    d->addElement(b);
    d->selectElements({a, b});
    turn();
    rec.take();
    d->selectElements({a, line({{1, 1}})});  // already selected, or of no document: nothing
    EXPECT_TRUE(rec.take().empty());

    d->deselectAllElements(true);
    // One call to deselect everything posts the will notification once but the did notification
    // twice, so an observer can't count on them coming in pairs.
    EXPECT_EQ(rec.take(), (std::vector<std::string>{kWill, kDid, kMeta, kDid, kMeta}));
    EXPECT_TRUE(d->selectedElements().empty());
    d->undoManager()->undo();
    EXPECT_EQ(d->selectedElements().size(), 2u);
    turn();

    // Both elements are selected at this point, so the undo below has to bring back the selection
    // as well as the elements, their order and their links to the drawing.
    d->clearAll();
    EXPECT_TRUE(d->elements().empty());
    EXPECT_TRUE(d->selectedElements().empty());
    turn();
    d->undoManager()->undo();
    EXPECT_EQ(d->elements(), (std::vector<MQDrawingElementRef>{a, b}));
    EXPECT_EQ(a->drawing(), d);
    EXPECT_EQ(d->selectedElements().size(), 2u);

    rec.take();
    // The switch is turned on again before the queue runs, and still nothing arrives. It is thus
    // consulted when the edit would post, not when notifications are delivered.
    d->setDoPostChangeNotifications(false);
    d->removeElement(a);
    d->setDoPostChangeNotifications(true);
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(DrawingModel, HitQueriesOrderInsideHitsLatestFirst) {
    auto d = MQDrawing::make();
    auto fill = [](MQDrawingPathRef p) {
        p->setFillColor(CGColorCreateGenericRGB(1, 0, 0, 1));
        return p;
    };
    auto a = fill(line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
    auto b = fill(line({{2, 2}, {8, 2}, {8, 8}, {2, 8}}, true));
    auto c = line({{0, 6}, {10, 6}});
    // The point is 5 from the nearest edge of a and 3 from that of b, both beyond the tolerance of
    // 2, so these two are hit through their filled interior. The open line c is hit by its
    // distance.
    auto hits = MQDrawing::elementsAtPoint({5, 5}, 2, {a, b, c});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0]->element, b);
    // An inside hit carries a negative value in place of a squared distance, which can't be below
    // 0, so sorting by this field puts inside hits first. b, the second in the list, has -2 and
    // comes ahead of a, which lies under it.
    EXPECT_EQ(hits[0]->distanceToSq, -2);
    EXPECT_EQ(hits[1]->element, a);
    EXPECT_EQ(hits[2]->element, c);
    // The squared distance from y = 5 to the line at y = 6.
    EXPECT_NEAR(hits[2]->distanceToSq, 1, 1e-9);
    // Near the end cap: contained, but no segment hit.
    EXPECT_TRUE(c->containsPoint({-1, 6}, 2));
    EXPECT_EQ(c->hitTestAtPoint({-1, 6}, 2), nullptr);
}

TEST_F(DrawingModel, TransformBoxDrags) {
    // A side scales about the centre by (half side + outward drag) / half side. For a 100 x 50
    // box, 10 outward gives (50 + 10) / 50 = 1.2 across and (25 + 10) / 25 = 1.4 down. For handle
    // 5 outward is negative on both axes. After a turn of 90 degrees a horizontal drag has no part
    // along the direction of handle 1, so the scale stays 1. Handle 4 moves the box without
    // scaling it.
    struct Case {
        CGRect rect;
        double rotation;
        int handle;
        CGVector drag;
        CGVector scale, offset;
    } cases[] = {
        {{{0, 0}, {100, 50}}, 0, 1, {10, 0}, {1.2, 1}, {0, 0}},
        {{{0, 0}, {100, 50}}, 0, 5, {-10, -10}, {1.2, 1.4}, {0, 0}},
        {{{0, 0}, {100, 50}}, 90, 1, {10, 0}, {1, 1}, {0, 0}},
        {{{0, 0}, {100, 50}}, 0, 4, {5, 7}, {1, 1}, {5, 7}},
        {{{0, 0}, {0, 50}}, 0, 7, {10, 10}, {1, 1.4}, {0, 0}},  // no width: that side keeps 1
    };
    for (auto& c : cases) {
        // A new box for each case, so no scale or offset carries over from the last one.
        auto box = std::make_shared<MQDrawingShapeRectangleTransformBox>();
        box->setRectangle(c.rect);
        box->transform2D()->rotation = c.rotation;
        // The first update() takes in the rectangle and the rotation. beginTransform() then marks
        // the state the drag is measured from, and the new scale or offset is read after the
        // second update().
        box->update();
        box->setDragHandle(box->handles()[size_t(c.handle)]);
        box->beginTransform();
        box->setDragOffset(c.drag);
        box->update();
        EXPECT_NEAR(box->transform2D()->scale.dx, c.scale.dx, 1e-9) << c.handle << " " << c.rotation;
        EXPECT_NEAR(box->transform2D()->scale.dy, c.scale.dy, 1e-9) << c.handle << " " << c.rotation;
        EXPECT_EQ(box->transform2D()->offset, c.offset);
    }
    // A drag begun before any update starts from the current record.
    auto fresh = std::make_shared<MQDrawingShapeRectangleTransformBox>();
    fresh->setRectangle({{0, 0}, {100, 100}});
    fresh->setDragHandle(fresh->handles()[1]);
    fresh->beginTransform();
    fresh->setDragOffset({10, 0});
    fresh->update();
    // Half of 100 is 50, so (50 + 10) / 50 = 1.2, as in the cases that did call update() first.
    EXPECT_NEAR(fresh->transform2D()->scale.dx, 1.2, 1e-12);
    EXPECT_TRUE(std::isfinite(fresh->handles()[7]->position.x));
    EXPECT_EQ(std::make_shared<MQTransform2D>()->description().substr(0, 10), "Position: ");
}

TEST_F(DrawingModel, SelectionBoxDragUndoesAndBakesOnDeselect) {
    auto d = MQDrawing::make();
    auto p = line({{0, 0}, {100, 0}, {100, 50}});
    d->addElement(p);
    d->selectElements({p});
    turn();
    auto box = d->selectionTransformBox();
    ASSERT_TRUE(box);
    box->setAllowsMultipleSelection(true);
    box->sizeToFitElements(d->selectedElements());
    box->update();
    box->setDragHandle(box->handles()[1]);
    box->beginTransform();
    box->setDragOffset({10, 0});
    box->update();
    // The finished drag becomes one undo step. Undo and redo below switch the points between shown
    // x values of 100 and 110 while their stored positions stay the same.
    box->finalizeTransform();
    turn();
    // Pending: positions stay, offsets show the box's transform (x about the centre 50).
    EXPECT_EQ(p->pathPoints()[1]->position(), CGPointMake(100, 0));
    EXPECT_NEAR(p->pathPoints()[1]->transformedPosition().x, 110, 1e-9);
    d->undoManager()->undo();
    EXPECT_NEAR(p->pathPoints()[1]->transformedPosition().x, 100, 1e-9);
    turn();
    d->undoManager()->redo();
    EXPECT_NEAR(p->pathPoints()[1]->transformedPosition().x, 110, 1e-9);
    turn();
    // Ending the selection writes the pending transform into the points: x = 100 becomes 50 + 50 *
    // 1.2 = 110 and x = 0 becomes 50 - 50 * 1.2 = -10.
    d->deselectAllElements(true);
    turn();
    EXPECT_NEAR(p->pathPoints()[1]->position().x, 110, 1e-9);
    EXPECT_NEAR(p->pathPoints()[0]->position().x, -10, 1e-9);
    // The offset must be cleared in the same step as the position is written. Left at 10, it would
    // show the point at 120. The box goes back to identity for the same reason, ready for the next
    // selection.
    EXPECT_EQ(p->pathPoints()[1]->offset(), CGVectorMake(0, 0));
    EXPECT_TRUE(box->transform2D()->isIdentity());
    EXPECT_TRUE(box->hidden());
}

// Reads the stored positions without pending offsets. The test paths lie along the x axis, so this
// list shows both which points a path has and their order.
std::vector<double> xs(const MQDrawingPathRef& p) {
    std::vector<double> v;
    for (auto& q : p->pathPoints()) v.push_back(q->position().x);
    return v;
}

TEST_F(DrawingModel, SplittingAndJoiningPaths) {
    auto closed = line({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, true);
    // Splitting a closed path opens it at the point and gives one part. The split point stands at
    // both ends, so five points become six.
    auto parts = closed->splitAt(closed->pathPoints()[2]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(xs(parts[0]), (std::vector<double>{2, 3, 4, 0, 1, 2}));
    EXPECT_FALSE(parts[0]->closed());
    // Points in a part must name that part as their path, not the one that was split.
    EXPECT_EQ(parts[0]->pathPoints()[0]->path(), parts[0]);

    auto open = line({{0, 0}, {1, 0}, {2, 0}});
    // An open path gives two parts: from the split point to the end, then from the start to the
    // split point. At the first point the second part is therefore a single point.
    auto halves = open->splitAt(open->pathPoints()[0]);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(xs(halves[0]), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(xs(halves[1]), (std::vector<double>{0}));
    // A point of another path gives an empty list.
    EXPECT_TRUE(open->splitAt(line({{9, 9}})->pathPoints()[0]).empty());

    // Joining at A's first point reverses A so that the join point ends it.
    auto a = line({{0, 0}, {1, 0}, {2, 0}}), b = line({{0, 0}, {-1, 0}, {-2, 0}});
    MQDrawingPointRef shared;
    auto joined = MQDrawingPath::joinPath(a, a->pathPoints()[0], b, b->pathPoints()[0], &shared);
    ASSERT_TRUE(joined);
    // The join point is kept once, so 3 + 3 points make 5.
    EXPECT_EQ(xs(joined), (std::vector<double>{2, 1, 0, -1, -2}));
    EXPECT_EQ(shared, joined->pathPoints()[2]);
    EXPECT_FALSE(MQDrawingPath::joinPath(a, b->pathPoints()[0], b, b->pathPoints()[0], &shared));
}

TEST_F(DrawingModel, AnElementJoiningATransformedSelectionStaysWhereItIs) {
    auto d = MQDrawing::make();
    auto a = line({{0, 0}, {10, 0}}), b = line({{0, 50}, {10, 50}});
    d->addElement(a);
    d->addElement(b);
    d->selectElements({a});
    turn();
    auto box = d->selectionTransformBox();
    box->sizeToFitElements({a});
    box->transform2D()->offset = CGVectorMake(5, 5);
    box->update();
    box->finalizeTransform();
    EXPECT_EQ(a->pathPoints()[0]->transformedPosition(), CGPointMake(5, 5));
    // Selecting b adds it and leaves a selected, so both now share the one transform of the box.
    d->selectElements({b});
    turn();
    // b carries the box's transform now and is shown where it was.
    EXPECT_EQ(b->pathPoints()[0]->transformedPosition(), CGPointMake(0, 50));
    // The stored position is moved back by the box's offset, (0, 50) - (5, 5) = (-5, 45), so that
    // adding the offset shows b in its old place.
    EXPECT_EQ(b->pathPoints()[0]->position(), CGPointMake(-5, 45));
    EXPECT_EQ(a->pathPoints()[0]->transformedPosition(), CGPointMake(5, 5));
}

TEST_F(DrawingModel, ClosingSegmentSplitUndoes) {
    auto d = MQDrawing::make();
    auto p = std::static_pointer_cast<MQDrawingPathBezier>(MQDrawingPathBezier::path());
    for (CGPoint q : {CGPoint{0, 0}, CGPoint{10, 0}, CGPoint{10, 10}}) {
        auto pt = std::static_pointer_cast<MQDrawingPointBezier>(p->addCGPoint(q));
        pt->setControlHandleIn(q);
        pt->setControlHandleOut(q);
    }
    p->setClosed(true);
    d->addElement(p);
    turn();
    auto before = p->pathPoints();
    // This is the segment from the last point back to the first. Its handles lie on the points, so
    // it is straight and its middle is (5, 5). The new point goes to the end of the list, index 3,
    // and not to the front.
    auto n = p->splitAtInterval(0.5, before[2], before[0]);
    ASSERT_TRUE(n);
    ASSERT_EQ(p->count(), 4u);
    EXPECT_EQ(p->pathPoints()[3], n);
    EXPECT_NE(p->pathPoints()[0], before[0]);  // B was replaced by its changed copy
    EXPECT_NEAR(n->position().x, 5, 1e-9);
    EXPECT_NEAR(n->position().y, 5, 1e-9);
    turn();
    d->undoManager()->undo();
    // Compares pointers, so the undo must put back the original first point and not keep its
    // changed copy.
    EXPECT_EQ(p->pathPoints(), before);
    turn();
    d->undoManager()->redo();
    EXPECT_EQ(p->count(), 4u);
}

// Archives.

NSData archive(const NSCodingRef& root) {
    MQDrawing::registerArchiveClasses();
    auto data = NSKeyedArchiver::archivedDataWithRootObject(root);
    // A gtest ASSERT can't be used in a function that returns a value. The empty data returned on
    // failure would itself be refused on reading, so this check is what reveals a forged archive
    // that was never built.
    EXPECT_TRUE(data);
    return data ? *data : NSData{};
}

TEST_F(DrawingModel, ArchiveRoundTripOfEveryKind) {
    auto d = MQDrawing::make();
    auto plain = line({{1, 2}, {3, 4}});
    plain->setLineWidth(0.1);
    plain->setStrokeColor(CGColorCreateGenericRGB(0.25, 0.5, 0.75, 1));
    plain->setFillColor(nullptr);
    auto bez = std::static_pointer_cast<MQDrawingPathBezier>(MQDrawingPathBezier::path());
    auto bp = std::static_pointer_cast<MQDrawingPointBezier>(bez->addCGPoint({5, 6}));
    bp->setControlHandleIn({4, 4});
    bp->setControlHandleOut({7, 8});
    bp->setSmoothMode(1);
    auto expr = MQDrawingPathExpressive::path();
    expr->addCGPoint({0, 0});
    expr->addCGPoint({10, 0});
    expr->variableWidth = false;
    expr->minWidthAsFractionOfWidth = 0.25;
    auto comp = MQDrawingPathComposite::path();
    comp->addCGPoint({0, 0});
    auto cp = std::static_pointer_cast<MQDrawingPointComposite>(comp->addCGPoint({20, 0}));
    cp->extendIn = 3, cp->extendOut = -2;
    auto screen = MQDrawingPathScreenInput::path();
    screen->addRawInputPoint({1, 1}, 0);
    // The checks below find elements by their place in this list: 0 plain, 1 Bezier, 4 composite,
    // 5 expressive. A new kind belongs at the end.
    std::vector<MQDrawingElementRef> all = {plain,
                                            bez,
                                            MQDrawingPathSmooth::path(),
                                            MQDrawingPathOptimized::path(),
                                            comp,
                                            expr,
                                            screen,
                                            std::make_shared<MQDrawingShapeRectangle>()};
    for (auto& e : all) d->addElement(e);
    plain->pathPoints()[0]->setOffset({100, 100});  // pending offsets are not stored

    NSErrorPtr error;
    auto back = MQDrawing::drawingWithData(*d->archivedData(), &error);
    ASSERT_TRUE(back) << (error ? error->localizedDescription : "");
    ASSERT_EQ(back->elements().size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(back->elements()[i]->className(), all[i]->className());
    auto p = std::static_pointer_cast<MQDrawingPath>(back->elements()[0]);
    // Widths are stored as 32-bit floats. 0.1 has no exact form there and comes back as this
    // double, so the comparison can be exact.
    EXPECT_EQ(p->lineWidth(), 0.10000000149011612);
    EXPECT_EQ(p->pathPoints()[0]->position(), CGPointMake(1, 2));
    EXPECT_EQ(p->pathPoints()[0]->offset(), CGVectorMake(0, 0));
    // The links from point to path and from path to drawing must be set up again while reading.
    EXPECT_EQ(p->pathPoints()[0]->path(), p);
    EXPECT_EQ(p->drawing(), back);
    EXPECT_FALSE(p->fillColor());
    EXPECT_FLOAT_EQ(float(CGColorGetComponents(p->strokeColor())[2]), 0.75f);
    auto b2 = std::static_pointer_cast<MQDrawingPointBezier>(
        std::static_pointer_cast<MQDrawingPath>(back->elements()[1])->pathPoints()[0]);
    EXPECT_EQ(b2->controlHandleOut(), CGPointMake(7, 8));
    EXPECT_EQ(b2->smoothMode(), 1);
    auto e2 = std::static_pointer_cast<MQDrawingPathExpressive>(back->elements()[5]);
    EXPECT_FALSE(e2->variableWidth);
    EXPECT_EQ(e2->minWidthAsFractionOfWidth, 0.25);
    EXPECT_EQ(e2->variableWidthFalloff, 3.0);  // not stored: the kind's initial value
    auto c2 = std::static_pointer_cast<MQDrawingPointComposite>(
        std::static_pointer_cast<MQDrawingPath>(back->elements()[4])->pathPoints()[1]);
    EXPECT_EQ(c2->extendIn, 3);
    EXPECT_EQ(c2->extendOut, -2);
    EXPECT_TRUE(back->undoManager());
    // Reading must not leave undo steps, or the first undo would take apart the document just
    // opened.
    EXPECT_FALSE(back->undoManager()->canUndo());
}

// A stroke of 30,000 smooth points (an archive of 3 MB) reads back whole and
// draws: reading and drawing a path cost time in proportion to its points.
TEST_F(DrawingModel, ALongSmoothStrokeReadsBackAndDraws) {
    constexpr size_t kPoints = 30000;
    auto d = MQDrawing::make();
    auto stroke = MQDrawingPathComposite::path();
    std::vector<MQDrawingPointRef> points;
    for (size_t i = 0; i < kPoints; ++i) {
        // Makes a point without adding it to the stroke. The whole list is handed over at once
        // below, in place of 30,000 separate insertions.
        auto p = std::static_pointer_cast<MQDrawingPointBezier>(
            stroke->pathPointWithCGPoint({20 + double(i) * 0.05, 300 + 100 * std::sin(double(i) * 0.01)}));
        // Corners are kept to the two ends because a composite path starts a new display path at
        // an interior corner, and the test expects exactly one.
        p->setSmoothMode(i == 0 || i + 1 == kPoints ? kMQSmoothModeCorner : kMQSmoothModeSmooth);
        points.push_back(p);
    }
    stroke->setPathPoints(std::move(points));
    stroke->update();
    d->addElement(stroke);

    NSErrorPtr error;
    auto back = MQDrawing::drawingWithData(*d->archivedData(), &error);
    ASSERT_TRUE(back) << (error ? error->localizedDescription : "");
    ASSERT_EQ(back->elements().size(), 1u);
    auto read = std::static_pointer_cast<MQDrawingPathComposite>(back->elements()[0]);
    EXPECT_EQ(read->count(), kPoints);
    ASSERT_EQ(read->displayPaths.size(), 1u);
    EXPECT_EQ(read->displayPaths[0]->count(), kPoints);
    std::vector<uint8_t> pixels(256 * 256 * 4, 0);
    auto ctx = CGBitmapContextCreate(pixels.data(), 256, 256, 8, 256 * 4, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast);
    // The stroke spans x from 20 to about 1520 and y from 200 to 400. At a tenth of that size it
    // fits the 256 pixel bitmap.
    CGContextScaleCTM(ctx, 0.1, 0.1);
    back->drawInContext(ctx, 10);
    size_t inked = 0;
    // Counts pixels with any ink by their alpha, the last byte of each group of four in this
    // bitmap format.
    for (size_t i = 3; i < pixels.size(); i += 4) inked += pixels[i] != 0;
    EXPECT_GT(inked, 100u) << "the stroke crosses the picture";
}

// An object that records itself under a drawing class name with chosen values.
struct Forged : NSCoding {
    std::string name;
    // Runs when the object is archived, not when it is built, so it must be set by then: calling
    // an empty std::function throws.
    std::function<void(NSCoder&)> write;
    Forged(std::string n, std::function<void(NSCoder&)> w) : name(std::move(n)), write(std::move(w)) {}
    std::string className() const override { return name; }
    void encodeWithCoder(NSCoder& c) const override { write(c); }
    // Forged objects are written but not read back: the archive carries the name from className(),
    // so reading looks for that class instead.
    bool initWithCoder(const NSCoder&) override { return false; }
};
NSCodingRef forged(std::string name, std::function<void(NSCoder&)> w) {
    return std::make_shared<Forged>(std::move(name), std::move(w));
}
NSCodingRef forgedPoint(const char* kind, const char* location) {
    return forged(kind, [location](NSCoder& c) { c.encodePlist(Plist(std::string(location)), ".location"); });
}
NSCodingRef forgedPath(const char* kind, std::vector<NSCodingRef> points) {
    // The list is captured by value because the closure runs later, when the caller's vector may
    // be gone.
    return forged(kind, [points](NSCoder& c) { c.encodeObjects(points, ".pathPoints"); });
}
NSCodingRef forgedDrawing(std::vector<NSCodingRef> elements) {
    return forged("MQDrawing", [elements](NSCoder& c) { c.encodeObjects(elements, ".elements"); });
}

// A path whose point list is a reference back to the path itself.
NSCodingRef pathListingItself() {
    auto path = std::make_shared<Forged>("MQDrawingPath", nullptr);
    // The closure belongs to the path, so a strong pointer here would make a cycle that is never
    // freed. lock() succeeds during archiving because the element list still holds the path.
    std::weak_ptr<Forged> self = path;
    path->write = [self](NSCoder& c) { c.encodeObject(self.lock(), ".pathPoints"); };
    return path;
}

TEST_F(DrawingModel, RefusedArchives) {
    // One object placed in two paths by the last of the forged drawings, so that both point lists
    // refer to the same point.
    auto shared = forgedPoint("MQDrawingPoint", "{1, 1}");
    auto selfListing = pathListingItself();
    struct Case {
        const char* what;
        NSData data;
    } cases[] = {
        {"a root that is no drawing", archive(forgedPath("MQDrawingPath", {}))},
        {"a class outside the drawing", archive(forgedDrawing({forged("NSFileManager", [](NSCoder&) {})}))},
        {"a point in the element list", archive(forgedDrawing({forgedPoint("MQDrawingPoint", "{1, 1}")}))},
        {"a path in a point list",
         archive(forgedDrawing({forgedPath("MQDrawingPath", {forgedPath("MQDrawingPath", {})})}))},
        {"a plain point in a Bezier path",
         archive(forgedDrawing({forgedPath("MQDrawingPathBezier", {forgedPoint("MQDrawingPoint", "{1, 1}")})}))},
        {"a not-finite position",
         archive(forgedDrawing({forgedPath("MQDrawingPath", {forgedPoint("MQDrawingPoint", "{nan, 1}")})}))},
        {"a position that is no point's text",
         archive(forgedDrawing({forgedPath("MQDrawingPath", {forgedPoint("MQDrawingPoint", "{abc}")})}))},
        {"a position of one number",
         archive(forgedDrawing({forgedPath("MQDrawingPath", {forgedPoint("MQDrawingPoint", "{1}")})}))},
        {"a control handle that is no point's text",
         archive(forgedDrawing({forgedPath("MQDrawingPathBezier",
                                           {forged("MQDrawingPointBezier",
                                                   [](NSCoder& c) {
                                                       // The location is valid, which leaves the control
                                                       // handle as the one reason to refuse this archive.
                                                       c.encodePlist(Plist(std::string("{1, 1}")), ".location");
                                                       c.encodePlist(Plist(std::string("{1, x}")), ".controlHandleIn");
                                                   })})}))},
        {"a position beyond the drawable range",
         archive(forgedDrawing({forgedPath("MQDrawingPath", {forgedPoint("MQDrawingPoint", "{1e15, 1}")})}))},
        {"a negative line width",
         archive(forgedDrawing({forged("MQDrawingPath", [](NSCoder& c) { c.encodeFloat(-2.0f, ".lineWidth"); })}))},
        {"a point list that refers to its own path", archive(forgedDrawing({selfListing}))},
        {"a point list that is one point",
         archive(forgedDrawing(
             {forged("MQDrawingPath",
                     [](NSCoder& c) { c.encodeObject(forgedPoint("MQDrawingPoint", "{1, 1}"), ".pathPoints"); })}))},
        {"a point list that is a string",
         archive(
             forgedDrawing({forged("MQDrawingPath", [](NSCoder& c) { c.encodePlist(Plist("x"), ".pathPoints"); })}))},
        // A value whose reference resolves to another kind of record: read as zero or as no colour it
        // would move a point to the corner or hide a stroke, and the next save would keep the loss.
        {"a position that is a point's record",
         archive(forgedDrawing({forgedPath(
             "MQDrawingPath",
             {forged("MQDrawingPoint",
                     [](NSCoder& c) { c.encodeObject(forgedPoint("MQDrawingPoint", "{1, 1}"), ".location"); })})}))},
        {"a control handle that is a point's record",
         archive(forgedDrawing(
             {forgedPath("MQDrawingPathBezier", {forged("MQDrawingPointBezier",
                                                        [](NSCoder& c) {
                                                            c.encodePlist(Plist(std::string("{1, 1}")), ".location");
                                                            c.encodeObject(forgedPoint("MQDrawingPoint", "{1, 1}"),
                                                                           ".controlHandleOut");
                                                        })})}))},
        {"a stroke colour that is a point's record",
         archive(forgedDrawing(
             {forged("MQDrawingPath",
                     [](NSCoder& c) { c.encodeObject(forgedPoint("MQDrawingPoint", "{1, 1}"), ".strokeColor"); })}))},
        {"a fill colour that is a string",
         archive(
             forgedDrawing({forged("MQDrawingPath", [](NSCoder& c) { c.encodePlist(Plist("x"), ".fillColor"); })}))},
        {"one point in two paths",
         archive(forgedDrawing({forgedPath("MQDrawingPath", {shared}), forgedPath("MQDrawingPath", {shared})}))},
        {"no bytes at all", {}},
        {"bytes that are no archive", NSData{'b', 'p', 'l', 'i', 's', 't'}},
    };
    for (auto& c : cases) {
        // Declared inside the loop, so an error from one case can't pass for the error of the
        // next.
        NSErrorPtr error;
        EXPECT_EQ(MQDrawing::drawingWithData(c.data, &error), nullptr) << c.what;
        EXPECT_TRUE(error) << c.what;
    }
    // Missing keys read as zero: caps 0 (a fresh path has 1), no points.
    auto d = MQDrawing::drawingWithData(archive(forgedDrawing({forgedPath("MQDrawingPath", {})})));
    // The same forging with no bad value is accepted, which shows that the cases above are refused
    // for what they contain and not for being forged.
    ASSERT_TRUE(d);
    auto p = std::static_pointer_cast<MQDrawingPath>(d->elements()[0]);
    EXPECT_EQ(p->startCap(), 0);
    EXPECT_EQ(p->endCap(), 0);
    EXPECT_EQ(p->lineWidth(), 0);
    EXPECT_EQ(MQDrawingPath::path()->startCap(), 1);
}

}  // namespace

// sketch: try the library's vector drawing model by hand.
//
//   sketch [FILE]                  a window like the program's; the mouse acts as a finger
//   sketch --render FILE OUT.png   draws FILE into a PNG without a window
//
// In the window: drag to draw a stroke (fitted, then drawn as expressive ink: a
// curve between corners is a little thinner at its ends than in its middle; a
// stroke that ends where it began is closed into a loop); click a stroke to select
// it; drag the box's handles to scale it, its centre to move it. Keys: r rotates
// the selection by 15°, Delete (or x) deletes it, Ctrl+Z undoes, Ctrl+Shift+Z or
// Ctrl+Y redoes, Ctrl+S saves FILE, Ctrl+O opens FILE again (asking first when
// unsaved changes would be lost), b switches between ink and brush, c clears the
// brush's paint, Ctrl+Q quits. The brush paints on a
// scratch layer that is never saved with the drawing. Unsaved changes are marked
// in the window's title, and opening again, Ctrl+Q or closing the window asks
// before they are lost. Saving writes the whole file or nothing; a file that
// cannot be read leaves the open drawing and the window says why. A file the
// window did not open as a drawing (a photo, a damaged drawing) is never
// written over: saving asks for another name, as it does when the file cannot
// be written.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Brush/MQBrushPainter.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path, Smooth/MQDrawingPathSmooth.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Shapes/MQDrawingShape.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/MQDrawing.h"
#include "SessionBus.h"

#include <CoreImage/CIContext.h>
#include <Dispatch/NSRunLoop.h>
#include <Foundation/NSData.h>
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UILabel.h>
#include <UIKit/UITextField.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWindow.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr double kHandleReach = 14;  // points around a handle that grab it
constexpr double kClickTravel = 4;   // a touch that moves less is a click
constexpr double kInkWidth = 8;
// A stroke whose ends lie this close, around points spread wider than kLoopSpan, is a loop.
constexpr double kLoopReach = kInkWidth;
constexpr double kLoopSpan = 4 * kInkWidth;
// The fitting's corner test: the path turns by more than 75 degrees.
constexpr double kCornerCosine = 0.25881904510254217;

// A long stroke is read and drawn through many megabytes of small objects and buffers, all of them
// memory the process touches for the first time; where the system fills such memory a small page at a
// time, that costs more than the work done in it. So the main heap is reserved in one piece, advised to
// be given large pages where the system has them, and keeps what is freed for the next use (large
// buffers come from it too, rather than from pages of their own).
void reserveHeapInLargePages() {
    constexpr size_t kReserve = size_t(512) << 20, kLargePage = size_t(2) << 20;
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, int(kReserve));
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    // An allocation larger than the heap's free top grows the heap by it plus the reserve.
    void* grow = std::malloc(mallinfo2().keepcost + kLargePage);
    if (grow) *static_cast<volatile char*>(grow) = 0;  // used, so that the allocation is made
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t from = (before + kLargePage - 1) & ~(kLargePage - 1), to = after & ~(kLargePage - 1);
    if (after != uintptr_t(-1) && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(grow);
}

void drawDrawing(MQDrawing& drawing, const CGContextRef& c, CGSize size) {
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    drawing.drawInContext(c, 1);
}

int render(const std::string& file, const std::string& out) {
    auto data = NSDataContentsOfFile(file);
    if (!data) {
        std::fprintf(stderr, "sketch: cannot read %s\n", file.c_str());
        return 1;
    }
    NSErrorPtr error;
    auto drawing = MQDrawing::drawingWithData(*data, &error);
    if (!drawing) {
        std::fprintf(stderr, "sketch: %s is not a drawing: %s\n", file.c_str(),
                     error ? error->localizedDescription.c_str() : "unknown reason");
        return 1;
    }
    const CGSize size = UIScreen::mainScreen()->bounds().size;
    UIGraphicsImageRenderer renderer(size);
    NSData png = renderer.PNGDataWithActions(
        [&](UIGraphicsImageRendererContext& r) { drawDrawing(*drawing, r.CGContext(), size); });
    if (!NSDataWriteToFile(png, out)) {
        std::fprintf(stderr, "sketch: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

class SketchView : public UIView {
public:
    explicit SketchView(std::string file) : file_(std::move(file)) {}

    void setUp() {
        status_ = std::make_shared<UILabel>();
        status_->setFont(UIFont::systemFontOfSize(13));
        status_->setTextColor(UIColor::colorWithWhite(0.3, 1));
        status_->setNumberOfLines(0);  // a message wider than the window wraps: its end (a path, a reason) shows
        addSubview(status_);
        setDrawing(MQDrawing::make());
        auto data = NSDataContentsOfFile(file_);
        if (data) fromFile_ = openData(*data, "A new drawing: Ctrl+S saves it under another name.");
        if (!data) say("New drawing: Ctrl+S saves " + file_);
        if (!fromFile_) markSaved();  // an opened drawing is marked saved as it opens
    }

    void layoutSubviews() override {
        UIView::layoutSubviews();
        // Inside the part of the screen the window shows (above the home-indicator band).
        CGRect b = bounds();
        const double bottom = b.size.height - safeAreaInsets().bottom;
        const double width = b.size.width - 24;
        const double height = std::max(24.0, std::ceil(status_->sizeThatFits(CGSizeMake(width, 1e6)).height));
        status_->setFrame(CGRectMake(12, bottom - 8 - height, width, height));
    }

    /// Whether the drawing differs from what was last opened or saved.
    bool hasUnsavedChanges() const { return unsaved_; }
    /// Whether the drawing was opened from the file or saved to it (else it is new).
    bool cameFromFile() const { return fromFile_; }
    const std::string& file() const { return file_; }
    std::string fileName() const { return std::filesystem::path(file_).filename().string(); }

    void drawRect(CGRect) override {
        CGContextRef c = UIGraphicsGetCurrentContext();
        if (!c) return;
        const CGSize size = bounds().size;
        if (canvas_)
            canvas_->drawInRect(bounds());
        else {
            CGContextSetRGBFillColor(c, 1, 1, 1, 1);
            CGContextFillRect(c, bounds());
        }
        drawing_->drawInContext(c, 1);
        auto box = drawing_->selectionTransformBox();
        if (box && !box->hidden() && !drawing_->selectedElements().empty())
            box->drawMetaInContext(c, kMQDrawingMetaModeOutline | kMQDrawingMetaModePoints, 1);
        (void)size;
    }

    void touchesBegan(const UITouchSet& touches, UIEvent*) override {
        const CGPoint p = touches.front()->locationInView(this);
        start_ = p;
        moved_ = false;
        if (brushMode_) {
            stampTo(p, true);
            return;
        }
        auto box = drawing_->selectionTransformBox();
        if (box && !drawing_->selectedElements().empty()) {
            box->update();
            auto hit = box->hitTestAtPoint(p, kHandleReach);
            if (hit && hit->handle) {
                box->setDragHandle(hit->handle);
                box->beginTransform();
                dragging_ = true;
                return;
            }
        }
        stroke_ = MQDrawingPathComposite::path();
        stroke_->setLineWidth(kInkWidth);
        stroke_->setStrokeColor(CGColorCreateGenericRGB(0.08, 0.09, 0.16, 1));
        stroke_->beginRawInput();
        stroke_->rawInputPath()->addRawInputPoint(p, touches.front()->timestamp());
    }

    void touchesMoved(const UITouchSet& touches, UIEvent*) override {
        const CGPoint p = touches.front()->locationInView(this);
        if (std::hypot(p.x - start_.x, p.y - start_.y) >= kClickTravel) moved_ = true;
        if (brushMode_) {
            stampTo(p, false);
            return;
        }
        if (dragging_) {
            auto box = drawing_->selectionTransformBox();
            box->setDragOffset(CGVectorMake(p.x - start_.x, p.y - start_.y));
            box->update();
            setNeedsDisplay();
            return;
        }
        if (!stroke_) return;
        stroke_->rawInputPath()->addRawInputPoint(p, touches.front()->timestamp());
        if (moved_ && !stroke_->drawing()) drawing_->addElement(stroke_);
        if (stroke_->drawing()) stroke_->update();
    }

    void touchesEnded(const UITouchSet& touches, UIEvent*) override {
        const CGPoint p = touches.front()->locationInView(this);
        if (brushMode_) {
            stampTo(p, false);
            showCanvas();
            return;
        }
        if (dragging_) {
            dragging_ = false;
            auto box = drawing_->selectionTransformBox();
            box->setDragOffset(CGVectorMake(p.x - start_.x, p.y - start_.y));
            box->update();
            box->finalizeTransform();
            box->update();
            setNeedsDisplay();
            return;
        }
        auto stroke = std::move(stroke_);
        if (!stroke) return;
        if (stroke->drawing()) {
            stroke->rawInputPath()->addRawInputPoint(p, touches.front()->timestamp());
            stroke->update();
            stroke->finalizeRawInput();
            closeIfLoop(*stroke);
            stroke->update();
            return;
        }
        select(drawing_->firstElementAtLocation(p, 10));
    }

    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override { touchesEnded(touches, event); }

    // Commands.
    void rotateSelection() {
        auto box = drawing_->selectionTransformBox();
        if (!box || drawing_->selectedElements().empty()) return;
        box->update();
        box->beginTransform();
        box->transform2D()->rotation += 15;
        box->update();
        box->finalizeTransform();
        box->update();
        setNeedsDisplay();
    }

    void deleteSelection() {
        auto selected = drawing_->selectedElements();
        for (auto& e : selected) drawing_->removeElement(e);
    }

    void undo(bool redo) {
        auto u = drawing_->undoManager();
        if (redo ? u->canRedo() : u->canUndo()) redo ? u->redo() : u->undo();
        NSRunLoop::mainRunLoop()->runUntilIdle();
        refitBox();
        setNeedsDisplay();
    }

    /// Why the drawing may not be saved as `path` ("" when it may): a file there that this window
    /// neither opened nor saved (a photo, a damaged drawing) is never written over.
    std::string whyNotSavedAs(const std::string& path) const {
        if (path.empty()) return "the name is empty";
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec) || ec;
        if (!exists || (fromFile_ && sameFile(path, file_))) return "";
        if (!sameFile(path, file_)) return path + " already exists and is not this drawing";
        return file_ + " could not be opened as a drawing, so saving would write over it";
    }

    /// Saves the drawing as `path` (its file from then on), the whole file or nothing; false (and the
    /// reason in `why`) when it is not written.
    bool saveAs(const std::string& path, std::string* why = nullptr) {
        std::string reason = whyNotSavedAs(path);
        if (reason.empty()) {
            NSErrorPtr error;
            auto data = shownData(&error);
            errno = 0;
            if (!data)
                reason = error ? error->localizedDescription : "the drawing could not be archived";
            else if (!NSDataWriteToFile(*data, path))
                reason = "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
            else {
                saved_ = std::move(*data);
                openedCopy_.reset();
                file_ = path;
                fromFile_ = true;
                setUnsaved(false);
                say("Saved " + file_);
                return true;
            }
        }
        say("Not saved: " + sentence(reason));
        if (why) *why = reason;
        return false;
    }

    bool save(std::string* why = nullptr) { return saveAs(file_, why); }

    /// A name beside the file (or in the home folder when its folder takes no files) where nothing is yet.
    std::string freeName() const {
        namespace fs = std::filesystem;
        fs::path folder = fs::path(file_).parent_path();
        if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
            if (const char* home = std::getenv("HOME")) folder = home;
        const std::string stem = fs::path(file_).stem().string();
        for (int n = 1;; ++n) {
            std::string name = stem;
            if (n > 1) name.append(" ").append(std::to_string(n));
            fs::path candidate = folder / (name + ".drawing");
            std::error_code ec;
            if (!fs::exists(candidate, ec) && !ec) return candidate.string();
        }
    }

    void reopen() {
        auto data = NSDataContentsOfFile(file_);
        if (!data)
            say("Not opened: cannot read " + file_ + ".");
        else if (openData(*data, "The open drawing stays."))
            fromFile_ = true;
    }

    void clearPaint() {
        if (!painter_) return;
        painter_->resetBatchBuffer();
        painter_->clearWithColor(CIColor::whiteColor());
        canvas_ = nullptr;
        setNeedsDisplay();
    }

    void toggleBrush() {
        brushMode_ = !brushMode_;
        if (brushMode_ && !painter_) {
            painter_ = MQBrushPainter::initWithContentSize(bounds().size);
            painter_->setBrushImage(roundBrush());
            painter_->setBrushSize(22);
            painter_->setBrushColor(CIColor::colorWithRed(0.85, 0.35, 0.2, 0.6));
        }
        say(brushMode_ ? "Brush: scratch paint, not saved with the drawing (c clears it, b for ink)"
                       : "Ink: drag to draw (b for brush)");
    }

    /// Text that ends as a sentence does.
    static std::string sentence(std::string text) {
        if (!text.empty() && std::string(".!?").find(text.back()) == std::string::npos) text += '.';
        return text;
    }

private:
    static bool sameFile(const std::string& a, const std::string& b) {
        std::error_code ec;
        return a == b || std::filesystem::equivalent(a, b, ec);
    }

    void say(const std::string& text) {
        std::fprintf(stderr, "sketch: %s\n", text.c_str());
        status_->setText(text);
        setNeedsLayout();  // as many lines as the text takes; the label draws itself, the drawing is not redrawn
    }

    /// Opens the drawing in `data`; if it is none, says why and `otherwise`.
    bool openData(const NSData& data, const std::string& otherwise) {
        NSErrorPtr error;
        auto d = MQDrawing::drawingWithData(data, &error);
        if (!d) {
            say("Not opened: " + sentence(error ? error->localizedDescription : std::string("not a drawing")) + " " +
                otherwise);
            return false;
        }
        setDrawing(d);
        clearPaint();
        // The drawing as opened is the saved state: it is archived when an edit first asks whether
        // the drawing still matches it, not while the drawing opens.
        openedCopy_ = shownCopy();
        setUnsaved(false);
        say("Opened " + file_);
        return true;
    }

    // A stroke that ends where it began is drawn closed: an open one would show its two
    // ends meeting in a seam. The closing belongs to drawing the stroke, so it registers
    // no undo of its own (undo takes the whole stroke away).
    void closeIfLoop(MQDrawingPathComposite& stroke) {
        const auto& points = stroke.pathPoints();
        if (points.size() < 4) return;
        CGRect span = CGRectNull;
        for (auto& q : points) span = CGRectUnion(span, CGRectMake(q->position().x, q->position().y, 0, 0));
        const CGPoint first = points.front()->position(), last = points.back()->position();
        if (std::hypot(last.x - first.x, last.y - first.y) > kLoopReach ||
            std::max(span.size.width, span.size.height) < kLoopSpan)
            return;
        auto undo = drawing_->undoManager();
        if (undo) undo->disableUndoRegistration();
        stroke.removePointAtIndex(int64_t(points.size()) - 1);  // the closing segment takes its place
        stroke.setClosed(true);
        // Where the loop meets itself it is smooth unless it turns there as sharply as at a fitted
        // corner (the fitting made its old end points corners).
        const auto& loop = stroke.pathPoints();
        const size_t count = loop.size();
        for (size_t k : {count - 1, size_t(0)}) {
            const CGPoint p = loop[(k + count - 1) % count]->position(), c = loop[k]->position(),
                          n = loop[(k + 1) % count]->position();
            const double a = std::hypot(p.x - c.x, p.y - c.y), b = std::hypot(c.x - n.x, c.y - n.y);
            const double turn = a > 0 && b > 0 ? ((p.x - c.x) * (c.x - n.x) + (p.y - c.y) * (c.y - n.y)) / (a * b) : 1;
            static_cast<MQDrawingPointBezier&>(*loop[k]).setSmoothMode(turn < kCornerCosine ? kMQSmoothModeCorner
                                                                                            : kMQSmoothModeSmooth);
        }
        if (undo) undo->enableUndoRegistration();
    }

    // The file holds what is shown: copies of the elements with their pending transforms
    // baked in; the open drawing and its undo stay as they are.
    MQDrawingRef shownCopy() const {
        auto copy = MQDrawing::make();
        std::vector<MQDrawingElementRef> baked;
        for (auto& e : drawing_->elements()) {
            auto c = e->copyElement();
            c->finalizeTransform();
            baked.push_back(c);
        }
        copy->setElements(baked);
        return copy;
    }
    std::optional<NSData> shownData(NSErrorPtr* error) const { return shownCopy()->archivedData(error); }

    // Each archives the whole drawing once: a long stroke takes a while to archive.
    void markSaved() {
        openedCopy_.reset();
        auto data = shownData(nullptr);
        saved_ = data ? std::move(*data) : NSData();
        setUnsaved(!data);
    }

    void updateUnsaved() {
        if (openedCopy_) {
            auto data = openedCopy_->archivedData();
            saved_ = data ? std::move(*data) : NSData();
            openedCopy_.reset();
        }
        auto data = shownData(nullptr);
        setUnsaved(!data || *data != saved_);
    }

    void setUnsaved(bool unsaved) {
        unsaved_ = unsaved;
        const std::string name = fileName();
        UIApplication::sharedApplication()->setWindowTitle((unsaved_ ? "*" : "") + name + " \u2014 sketch");
    }

    void setDrawing(MQDrawingRef d) {
        drawing_ = std::move(d);
        auto box = drawing_->selectionTransformBox();
        box->setAllowsMultipleSelection(true);  // show the box and its handles
        box->setHidden(true);                   // until something is selected
        auto& center = NSNotificationCenter::defaultCenter();
        changed_ =
            center.addObserverForName(kMQDrawingDidChangeNotification, drawing_.get(), [this](const NSNotification&) {
                updateUnsaved();
                setNeedsDisplay();
            });
        // Registered after the box's own observer, so the box has taken the new selection.
        selection_ = center.addObserverForName(kMQDrawingSelectionDidChangeNotification, drawing_.get(),
                                               [this](const NSNotification&) {
                                                   refitBox();
                                                   setNeedsDisplay();
                                               });
        setNeedsDisplay();
    }

    void refitBox() {
        auto box = drawing_->selectionTransformBox();
        if (!box->transform2D()->isIdentity()) return;
        box->sizeToFitElements(drawing_->selectedElements());
        box->setHidden(drawing_->selectedElements().empty());
        box->update();
    }

    /// Lets the box bake its transform into the elements it holds.
    void bake() {
        drawing_->deselectAllElements(true);
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }

    void select(const MQDrawingElementRef& element) {
        bake();
        if (element) drawing_->selectElements({element});
        NSRunLoop::mainRunLoop()->runUntilIdle();
        setNeedsDisplay();
    }

    static CIImageRef roundBrush() {
        const int n = 64;
        std::vector<uint8_t> px(size_t(n * n * 4), 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double r = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0) / (n / 2.0);
                double a = std::clamp(1.5 * (1 - r), 0.0, 1.0);
                uint8_t v = uint8_t(std::lround(a * 255));
                uint8_t* q = &px[size_t((y * n + x) * 4)];
                q[0] = q[1] = q[2] = v, q[3] = v;  // premultiplied white
            }
        auto ctx = CGBitmapContextCreate(px.data(), n, n, 8, n * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast);
        return CIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx));
    }

    void stampTo(CGPoint p, bool first) {
        const CGSize s = bounds().size;
        CGPoint from = first ? p : last_;
        double d = std::hypot(p.x - from.x, p.y - from.y);
        int steps = std::max(1, int(d / 4));
        for (int i = first ? 0 : 1; i <= steps; ++i) {
            double t = double(i) / steps;
            CGPoint q = CGPointMake(from.x + (p.x - from.x) * t, from.y + (p.y - from.y) * t);
            painter_->paintAtNormalizedPoint(CGPointMake(q.x / s.width, 1 - q.y / s.height));
        }
        last_ = p;
        if (painter_->pendingStamps() == 0) showCanvas();
    }

    void showCanvas() {
        auto image = painter_->image();
        auto cg = MarlquinImageUtilities::sharedCIContext()->createCGImage(image, image->extent());
        canvas_ = cg ? UIImage::imageWithCGImage(cg) : nullptr;
        setNeedsDisplay();
    }

    std::string file_;
    NSData saved_;             // the file's bytes as last saved, or the archive of the drawing as opened
    MQDrawingRef openedCopy_;  // the drawing as opened, until it is first archived into saved_
    bool unsaved_ = false, fromFile_ = false;
    MQDrawingRef drawing_;
    std::shared_ptr<MQDrawingPathComposite> stroke_;
    std::shared_ptr<MQBrushPainter> painter_;
    UIImageRef canvas_;
    std::shared_ptr<UILabel> status_;
    NSNotificationToken changed_, selection_;
    CGPoint start_{}, last_{};
    bool moved_ = false, dragging_ = false, brushMode_ = false;
};

class SketchController : public UIViewController {
public:
    explicit SketchController(std::string file) : file_(std::move(file)) {}
    void loadView() override {
        auto v = std::make_shared<SketchView>(file_);
        v->setBackgroundColor(UIColor::colorWithWhite(1, 1));
        setView(v);
        v->setUp();
        view_ = v.get();
        const unsigned ctrl = UIKeyModifierControl, shift = UIKeyModifierShift;
        auto add = [&](const char* key, unsigned flags, std::function<void(SketchView&)> f) {
            addKeyCommand(UIKeyCommand::keyCommandWithInput(key, flags, [this, f](UIKeyCommand*) { f(*view_); }));
        };
        add("r", 0, [](SketchView& s) { s.rotateSelection(); });
        add("\b", 0, [](SketchView& s) { s.deleteSelection(); });
        add("x", 0, [](SketchView& s) { s.deleteSelection(); });
        add("z", ctrl, [](SketchView& s) { s.undo(false); });
        add("z", ctrl | shift, [](SketchView& s) { s.undo(true); });
        add("y", ctrl, [](SketchView& s) { s.undo(true); });
        add("s", ctrl, [this](SketchView&) { saveAsking({}); });
        add("o", ctrl, [this](SketchView&) { reopenAsking(); });
        add("b", 0, [](SketchView& s) { s.toggleBrush(); });
        add("c", 0, [](SketchView& s) { s.clearPaint(); });
        add("q", ctrl, [](SketchView&) { UIApplication::sharedApplication()->requestQuitFromUser(); });
    }

    /// Opens the file again; unsaved changes are thrown away only when the person says so.
    void reopenAsking() {
        if (!view_->hasUnsavedChanges()) return view_->reopen();
        auto reopen = [this] { view_->reopen(); };
        if (view_->cameFromFile())
            return ask("Revert to the saved " + fileName() + "?", "The changes since it was last saved will be lost.",
                       {{"Revert", UIAlertActionStyleDestructive, reopen}});
        // A new drawing: with no file there is nothing to open and nothing is lost (the window says so).
        if (!std::filesystem::exists(view_->file())) return view_->reopen();
        ask("Open " + fileName() + " and discard this drawing?", "This drawing has never been saved and will be lost.",
            {{"Discard", UIAlertActionStyleDestructive, reopen}});
    }

    /// Whether the app may quit now; with unsaved changes it asks, and quits on the answer.
    bool mayQuit() {
        if (!view_ || !view_->hasUnsavedChanges()) return true;
        auto quit = [] { UIApplication::sharedApplication()->requestQuit(); };
        const bool saved = view_->cameFromFile();
        // A file there that is no drawing of this window's is kept: the drawing needs another name.
        const std::string blocked = view_->whyNotSavedAs(view_->file());
        ask(saved             ? "Save the changes to " + fileName() + " before quitting?"
            : blocked.empty() ? "Save this drawing as " + fileName() + " before quitting?"
                              : "Save this drawing under another name before quitting?",
            saved ? "Your changes will be lost if you don't save them."
                  : (blocked.empty() ? "" : SketchView::sentence(blocked) + " ") +
                        "This drawing has never been saved and will be lost if you don't save it.",
            {{"Save", UIAlertActionStyleDefault, [this, quit] { saveAsking(quit); }},
             {"Don't Save", UIAlertActionStyleDestructive, quit}});
        return false;
    }

    /// Saves the drawing, then runs `then`; where the file may not or cannot be written, it asks for
    /// another name and says why.
    void saveAsking(std::function<void()> then) {
        std::string why;
        if (view_->save(&why)) {
            if (then) then();
            return;
        }
        askName(why, std::move(then));
    }

private:
    struct Choice {
        std::string title;
        UIAlertActionStyle style;
        std::function<void()> run;
    };

    void ask(const std::string& title, const std::string& message, const std::vector<Choice>& choices) {
        if (presentedViewController()) return;  // a question is already open
        auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyleAlert);
        for (const auto& c : choices)
            alert->addAction(
                UIAlertAction::actionWithTitle(c.title, c.style, [run = c.run](UIAlertAction*) { run(); }));
        alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel));
        presentViewController(alert, true);
    }

    std::string fileName() const { return view_->fileName(); }

    /// The save-as question: a name (a free one offered), Save or Cancel. A name that cannot be used
    /// asks again with the reason.
    void askName(const std::string& why, std::function<void()> then) {
        if (presentedViewController()) return;
        auto alert = UIAlertController::alertControllerWithTitle(
            "Save As", "Not saved: " + SketchView::sentence(why) + " Save the drawing under another name:",
            UIAlertControllerStyleAlert);
        alert->addTextFieldWithConfigurationHandler([this](UITextField* f) { f->setText(view_->freeName()); });
        std::weak_ptr<UIAlertController> weak = alert;
        auto save =
            UIAlertAction::actionWithTitle("Save", UIAlertActionStyleDefault, [this, weak, then](UIAlertAction*) {
                auto a = weak.lock();
                const std::string name = a && !a->textFields().empty() ? a->textFields()[0]->text() : std::string();
                std::string again;
                if (view_->saveAs(name, &again)) {
                    if (then) then();
                } else {
                    askName(again, then);
                }
            });
        alert->addAction(save);
        alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel));
        alert->setPreferredAction(save);
        // Return in the name answers Save.
        auto field = alert->textFields()[0];
        field->addTarget(
            this,
            [weak, save](UIControl*) {
                if (auto a = weak.lock()) a->triggerAction(save);
            },
            UIControlEventEditingDidEndOnExit);
        presentViewController(alert, true);
        field->becomeFirstResponder();
    }

    std::string file_;
    SketchView* view_ = nullptr;
};

class SketchDelegate : public UIApplicationDelegate {
public:
    explicit SketchDelegate(std::string file) : file_(std::move(file)) {}
    bool didFinishLaunchingWithOptions(UIApplication*, const Plist&) override {
        window = std::make_shared<UIWindow>();
        controller_ = std::make_shared<SketchController>(file_);
        window->setRootViewController(controller_);
        return true;
    }
    bool applicationShouldQuit(UIApplication*) override { return controller_->mayQuit(); }

private:
    std::string file_;
    std::shared_ptr<SketchController> controller_;
};

}  // namespace

int main(int argc, char** argv) {
    reserveHeapInLargePages();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::printf(
            "usage: sketch [FILE]\n"
            "       sketch --render FILE OUT.png\n"
            "\n"
            "Draws on FILE (default sketch.drawing in the current folder) with the mouse as a finger.\n"
            "  drag            draw a stroke, or paint in brush mode. Ink is drawn as expressive strokes: a\n"
            "                  curve between corners is a little thinner at its ends (about four fifths of\n"
            "                  the full width) than in its middle, a straight piece nearly even; ends are\n"
            "                  square, and the width does not follow the speed (a fast stroke is only\n"
            "                  fitted with fewer points). A stroke that ends where it began is closed into\n"
            "                  a loop (smooth where it meets itself, it has no ends and is drawn at full\n"
            "                  width all round).\n"
            "  click           select a stroke; drag the box's handles to scale, its centre to move\n"
            "  r               rotate the selection by 15 degrees\n"
            "  Delete, x       delete the selection\n"
            "  Ctrl+Z          undo; Ctrl+Shift+Z or Ctrl+Y redo\n"
            "  Ctrl+S          save FILE (the whole file or nothing); where FILE could not be opened as a\n"
            "                  drawing, or cannot be written, it asks for another name\n"
            "  Ctrl+O          open FILE again (asks first when unsaved changes would be lost)\n"
            "  b               switch between ink and brush (the brush paints a scratch layer, never saved)\n"
            "  c               clear the brush's paint\n"
            "  Ctrl+Q          quit (asks first when there are unsaved changes)\n"
            "An asterisk in the window's title marks unsaved changes. --render draws FILE into a PNG\n"
            "without a window. Nothing is written but FILE (and OUT.png).\n");
        return 0;
    }
    if (!args.empty() && args[0] == "--render") {
        if (args.size() != 3) {
            std::fprintf(stderr, "usage: sketch --render FILE OUT.png\n");
            return 2;
        }
        return render(args[1], args[2]);
    }
    const std::string file = args.empty() ? "sketch.drawing" : args[0];
    if (!UIApplicationCanShowWindow()) {
        std::fprintf(stderr, "sketch: no display here; run it under a virtual one: xvfb-run %s\n", argv[0]);
        return 1;
    }
    // A private message bus for the libraries that reach for one (the window system's input methods), ended
    // at quit; without it the first of them has one started for the display, and it outlives the window.
    shell::SessionBus bus;
    bus.startIfMissing();
    const int status = UIApplicationMain(argc, argv, std::make_shared<SketchDelegate>(file));
    bus.stop();
    return status;
}

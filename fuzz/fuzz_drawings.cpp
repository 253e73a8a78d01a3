// Drawing archives from outside: each input is read or refused as a whole. A
// drawing that is read holds only finite positions, draws, answers hit queries,
// takes an edit with undo, and writes an archive that reads back.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path, Bezier/MQDrawingPathBezier.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/MQDrawing.h"

#include <CoreGraphics/CGContext.h>
#include <Dispatch/NSRunLoop.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void check(MQDrawing& drawing) {
    for (auto& e : drawing.elements()) {
        if (e->drawing().get() != &drawing) std::abort();
        auto path = std::dynamic_pointer_cast<MQDrawingPath>(e);
        if (!path) continue;
        for (auto& p : path->pathPoints()) {
            if (!finite(p->position()) || p->path() != path) std::abort();
            if (auto b = std::dynamic_pointer_cast<MQDrawingPointBezier>(p))
                if (!finite(b->controlHandleIn()) || !finite(b->controlHandleOut())) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto drawing = MQDrawing::drawingWithData(NSData(data, data + size));
    if (!drawing) return 0;
    check(*drawing);
    std::vector<uint8_t> pixels(64 * 64 * 4);
    auto ctx = CGBitmapContextCreate(pixels.data(), 64, 64, 8, 256, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast);
    CGContextScaleCTM(ctx, 0.1, 0.1);
    drawing->drawInContext(ctx, 10);
    (void)MQDrawing::elementsAtPoint(CGPointMake(100, 100), 10, drawing->elements());
    // An edit and its undo leave the drawing readable.
    if (!drawing->elements().empty()) {
        auto first = drawing->elements().front();
        drawing->selectElements({first});
        drawing->removeElement(first);
        NSRunLoop::mainRunLoop()->runUntilIdle();
        drawing->undoManager()->undo();
        NSRunLoop::mainRunLoop()->runUntilIdle();
    }
    auto again = drawing->archivedData();
    if (!again) std::abort();
    auto back = MQDrawing::drawingWithData(*again);
    if (!back || back->elements().size() != drawing->elements().size()) std::abort();
    check(*back);
    NSRunLoop::mainRunLoop()->removeAllPendingWork();
    return 0;
}

/*
 * Passes touches and action queries from responder to responder, and keeps the one first responder
 * of the process in a weak pointer. Focus moves by asking the present holder to resign before the
 * new one is recorded, and either side can refuse. Around this sit the conversion of touch
 * positions into a view's coordinates, the building of key commands, and the text forms of
 * geometry values with parsers for points and rectangles.
 */
#include <UIKit/UIResponder.h>
#include <UIKit/UIView.h>

#include "Keyboard.h"

#include <algorithm>
#include <cstdio>

const std::string UIKeyInputEscape = "UIKeyInputEscape", UIKeyInputUpArrow = "UIKeyInputUpArrow",
                  UIKeyInputDownArrow = "UIKeyInputDownArrow", UIKeyInputLeftArrow = "UIKeyInputLeftArrow",
                  UIKeyInputRightArrow = "UIKeyInputRightArrow";

namespace {
// Weak, so having the focus does not keep a responder alive; once the holder is destroyed, lock()
// gives null and nobody is first responder.
std::weak_ptr<UIResponder> gFirstResponder;
}

CGPoint UITouch::locationInView(const UIView* view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

// Matches the touch's own view by pointer, so touches that belong to a subview are left out.
UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (auto& t : touches_)
        if (t->view() == view) out.push_back(t);
    return out;
}

std::shared_ptr<UIKeyCommand> UIKeyCommand::keyCommandWithInput(const std::string& input, unsigned modifierFlags,
                                                                std::function<void(UIKeyCommand*)> action) {
    auto k = std::make_shared<UIKeyCommand>();
    k->input_ = input;
    k->modifiers_ = modifierFlags;
    k->action_ = std::move(action);
    return k;
}

std::shared_ptr<UIKeyCommand> UIKeyCommand::commandWithTitle(const std::string& title, const std::string& input,
                                                             unsigned modifierFlags,
                                                             std::function<void(UIKeyCommand*)> action) {
    auto k = keyCommandWithInput(input, modifierFlags, std::move(action));
    k->title_ = title;
    return k;
}

// Asks each responder in turn and stops at the first that responds; the end of the chain answers
// false.
bool UIResponder::canPerformAction(const std::string& action, const void* sender) const {
    if (respondsToAction(action)) return true;
    UIResponder* next = nextResponder();
    return next && next->canPerformAction(action, sender);
}

bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    kit::KeyboardFocusChange change;  // one keyboard change for the whole switch
    if (auto current = gFirstResponder.lock()) {
        // Already the holder: returning here avoids resigning and taking the focus again.
        if (current.get() == this) return true;
        // A holder that refuses to resign keeps the focus, and the switch fails with nothing
        // changed.
        if (!current->resignFirstResponder()) return false;
    }
    // The responder must already be owned by a shared_ptr, because weak_from_this is empty
    // otherwise.
    gFirstResponder = weak_from_this();
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (!canResignFirstResponder()) return false;
    kit::KeyboardFocusChange change;
    // Only the holder clears the pointer, so a responder without focus can resign without taking
    // it from another.
    if (gFirstResponder.lock().get() == this) gFirstResponder.reset();
    return true;
}

bool UIResponder::isFirstResponder() const { return gFirstResponder.lock().get() == this; }

UIResponder* UIResponder::currentFirstResponder() { return gFirstResponder.lock().get(); }

// This and the three handlers below hand the touch on unchanged, so a subclass that overrides one
// without calling the base ends the chain there.
void UIResponder::touchesBegan(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesBegan(t, e);
}
void UIResponder::touchesMoved(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesMoved(t, e);
}
void UIResponder::touchesEnded(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesEnded(t, e);
}
void UIResponder::touchesCancelled(const UITouchSet& t, UIEvent* e) {
    if (auto* n = nextResponder()) n->touchesCancelled(t, e);
}

void UIResponder::removeKeyCommand(const std::shared_ptr<UIKeyCommand>& command) {
    keyCommands_.erase(std::remove(keyCommands_.begin(), keyCommands_.end(), command), keyCommands_.end());
}

// Stored commands come first, then those from keyCommands(); a command found in both is listed
// twice.
std::vector<std::shared_ptr<UIKeyCommand>> UIResponder::allKeyCommands() const {
    auto all = keyCommands_;
    for (auto& k : keyCommands()) all.push_back(k);
    return all;
}

// ---- string forms of geometry ----

namespace {
// Callers with fewer values leave the rest at zero, as snprintf ignores arguments the format does
// not use. Text beyond 255 characters is cut.
std::string format(const char* fmt, double a, double b, double c = 0, double d = 0, double e = 0, double f = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e, f);
    return buf;
}
}  // namespace

std::string NSStringFromCGPoint(CGPoint p) { return format("{%g, %g}", p.x, p.y); }
std::string NSStringFromCGSize(CGSize s) { return format("{%g, %g}", s.width, s.height); }
// %g keeps six significant digits, so 1234567 is written as 1.23457e+06 and reading it back loses
// the rest.
std::string NSStringFromCGRect(CGRect r) {
    return format("{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
}
std::string NSStringFromCGVector(CGVector v) { return format("{%g, %g}", v.dx, v.dy); }
std::string NSStringFromCGAffineTransform(CGAffineTransform t) {
    return format("[%g, %g, %g, %g, %g, %g]", t.a, t.b, t.c, t.d, t.tx, t.ty);
}
std::string NSStringFromUIEdgeInsets(UIEdgeInsets i) {
    return format("{%g, %g, %g, %g}", i.top, i.left, i.bottom, i.right);
}
// A space in the format matches any amount of white space, even none, so "{{1,2},{3,4}}" reads as
// well as the spaced form. Fewer than four numbers give CGRectZero, not a partly filled rectangle.
CGRect CGRectFromString(const std::string& s) {
    double x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(s.c_str(), " {{%lf , %lf} , {%lf , %lf}}", &x, &y, &w, &h) != 4) return CGRectZero;
    return {{x, y}, {w, h}};
}

CGPoint CGPointFromString(const std::string& s) {
    double x = 0, y = 0;
    if (std::sscanf(s.c_str(), " {%lf , %lf}", &x, &y) != 2) return CGPointZero;
    return {x, y};
}

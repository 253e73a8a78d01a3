#pragma once
// Something a view takes part in beyond touches (drop interactions). A view
// keeps its interactions (UIView::addInteraction); an interaction knows its
// view while attached.

class UIView;

class UIInteraction {
public:
    virtual ~UIInteraction() = default;
    /// The view the interaction is attached to (nullptr when none).
    UIView* view() const { return view_; }
    virtual void willMoveToView(UIView* /*view*/) {}
    virtual void didMoveToView(UIView* /*view*/) {}

private:
    friend class UIView;
    UIView* view_ = nullptr;
};

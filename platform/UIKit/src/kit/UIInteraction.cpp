/*
 * Attaches interactions to views and keeps both sides in step: the view's list holds the
 * interaction, and its view_ points back.
 */
#include <UIKit/UIInteraction.h>
#include <UIKit/UIView.h>

#include <algorithm>

void UIView::addInteraction(const std::shared_ptr<UIInteraction>& interaction) {
    if (!interaction || interaction->view_ == this) return;
    // Leaving the former view first keeps an interaction in a single list; it hears the move to
    // null before the move to this view.
    if (UIView* former = interaction->view_) former->removeInteraction(interaction);
    interaction->willMoveToView(this);
    interactions_.push_back(interaction);
    // Set between the two callbacks, so view_ is still null in willMoveToView and is this view in
    // didMoveToView.
    interaction->view_ = this;
    interaction->didMoveToView(this);
}

void UIView::removeInteraction(const std::shared_ptr<UIInteraction>& interaction) {
    auto it = std::find(interactions_.begin(), interactions_.end(), interaction);
    if (it == interactions_.end()) return;
    interaction->willMoveToView(nullptr);
    interactions_.erase(it);
    interaction->view_ = nullptr;
    interaction->didMoveToView(nullptr);
}

// Sends no move callbacks, unlike removeInteraction.
void UIView::detachInteractions() {
    // Interactions held elsewhere outlive the view: they must not point at it.
    for (auto& interaction : interactions_) interaction->view_ = nullptr;
    interactions_.clear();
}

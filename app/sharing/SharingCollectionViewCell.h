#pragma once
// Small pieces around the sharing screen: the share-method icon cell, the
// storyboard segues that push the screen and take it off again, the short
// cross-fade the navigation controller uses for them, and the format selector
// row (photo, still+movie pair, video, GIF).

#include <UIKit/UIButton.h>
#include <UIKit/UICollectionView.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIStoryboard.h>

#include <cstdint>
#include <memory>
#include <string>

class UIImageView;

/// One icon of the share-method row (reuse identifier "ShareMethod").
class SharingCollectionViewCell : public UICollectionViewCell {
public:
    explicit SharingCollectionViewCell(CGRect frame);
    /// Shows the bundle image "<name> Icon M".
    void imageNamedForIcon(const std::string& baseName);
    /// Alpha 0.2 while highlighted or selected, 1.0 otherwise.
    void changeCellState(bool highlighted);
    const std::shared_ptr<UIImageView>& icon() const { return icon_; }

private:
    std::shared_ptr<UIImageView> icon_;
};

/// The 0.1 s cross-fade of pushes to and pops from the sharing screen.
class ShareFadeAnimator : public UIViewControllerAnimatedTransitioning {
public:
    explicit ShareFadeAnimator(int64_t operation) : operation_(operation) {}
    int64_t operation() const { return operation_; }
    double transitionDuration(UIViewControllerContextTransitioning*) override { return 0.1; }
    void animateTransition(UIViewControllerContextTransitioning* context) override;
    /// What the app's navigation controller answers: a fade for a push to the sharing
    /// screen or a pop from it, nothing (the system's transition) otherwise.
    static UIAnimatedTransitioningRef animationControllerForOperation(UINavigationControllerOperation operation,
                                                                      UIViewController* from, UIViewController* to);

private:
    int64_t operation_;
};

/// Pushes the destination onto the source's navigation controller, animated.
class ShareViewControllerFadeSegue : public UIStoryboardSegue {
public:
    using UIStoryboardSegue::UIStoryboardSegue;
    void perform() override;
};

/// Pops the top controller of the destination's navigation controller, animated.
class ShareViewControllerDismissFadeSegue : public UIStoryboardSegue {
public:
    using UIStoryboardSegue::UIStoryboardSegue;
    void perform() override;
};

class FormatSelectorView;

class FormatSelectorViewDelegate {
public:
    virtual ~FormatSelectorViewDelegate() = default;
    virtual void formatSelectorViewFormatSelected(FormatSelectorView* view, uint64_t format) = 0;
};

/// A row of four format buttons: 0 photo, 1 still+movie pair, 2 video, 3 GIF.
class FormatSelectorView : public UIView {
public:
    static std::shared_ptr<FormatSelectorView> initWithFrame(CGRect frame);
    explicit FormatSelectorView(CGRect frame);
    std::shared_ptr<FormatSelectorViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FormatSelectorViewDelegate> d) { delegate_ = std::move(d); }
    uint64_t currentlySelected() const { return currentlySelected_; }
    /// Formats 0 to 3 get a border of 2 on their button.
    void setCurrentlySelected(uint64_t format);
    void buttonTapped(UIButton* sender);
    const std::shared_ptr<UIButton>& button(uint64_t format) const { return buttons_[format & 3]; }

private:
    void build();
    std::shared_ptr<UIButton> buttons_[4];
    std::weak_ptr<FormatSelectorViewDelegate> delegate_;
    uint64_t currentlySelected_ = 0;
};

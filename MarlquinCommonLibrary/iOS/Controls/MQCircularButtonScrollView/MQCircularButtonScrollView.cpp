/*
 * Lays out buttons side by side in one group view and scrolls them, either between two ends or as
 * an endless ring. Buttons are added first, then finalizeLayout places them and sizes the content,
 * and layoutSubviews chooses between scrolling and centring. In the ring, scrollViewDidScroll
 * shifts the offset and single buttons by whole strip widths to keep the viewport filled. Touches
 * pass through the strip to its delegate, which can cancel the release before the button acts on
 * it.
 */
#include "MQCircularButtonScrollView.h"

#include "MQCircularButtonScrollViewButton.h"
#include "MQCircularButtonScrollViewExpandableButton.h"
#include "MQCircularButtonScrollViewMultistateButton.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

/// The index last reported as snapped, shared by every strip of the process.
std::atomic<long long> gLastSnappedIndex{-1};

// Both casts drop the fraction toward zero, so 10.9 gives 10 and -10.9 gives -10. The value must
// fit the result type, since the conversion is undefined otherwise.
int trunc32(double v) { return int(v); }
long long trunc64(double v) { return (long long)(v); }

}  // namespace

long long MQCircularButtonScrollView::lastSnappedIndex() { return gLastSnappedIndex.load(); }
void MQCircularButtonScrollView::setLastSnappedIndex(long long i) { gLastSnappedIndex.store(i); }

// Setup is a second step because sharedInit needs a shared reference to the strip, which does not
// exist while the constructor runs. It also creates group_, which the layout and scrolling code
// dereferences without a check.
std::shared_ptr<MQCircularButtonScrollView> MQCircularButtonScrollView::make(CGRect frame) {
    auto strip = std::make_shared<MQCircularButtonScrollView>(frame);
    strip->sharedInit();
    return strip;
}

MQCircularButtonScrollView::MQCircularButtonScrollView(CGRect frame) : UIScrollView(frame) {}

MQCircularButtonScrollView::~MQCircularButtonScrollView() {
    buttons_.clear();
    tabStops_.clear();
    badge_.reset();
    // group_ is still null if the strip was constructed without sharedInit.
    if (group_) group_->removeFromSuperview();
}

void MQCircularButtonScrollView::sharedInit() {
    setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(selfRef()));
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    group_ = UIView::make(CGRectZero);
}

// ---------------------------------------------------------------- adding buttons

MQCircularButtonScrollView::ButtonRef MQCircularButtonScrollView::addNewButtonWithImage(
    const std::shared_ptr<UIImage>& image, const std::string& tag) {
    // A null image gives a button of zero size, which takes up no width in the layout.
    return addNewButtonWithImage(image, image ? image->size() : CGSizeMake(0, 0), tag);
}

MQCircularButtonScrollView::ButtonRef MQCircularButtonScrollView::addNewButtonWithImage(
    const std::shared_ptr<UIImage>& image, CGSize size, const std::string& tag) {
    auto button = MQCircularButtonScrollViewButton::buttonWithType(0, selfRef());
    setStandardButtonImage(image, size, tag, *button);
    buttons_.push_back(button);
    return button;
}

MQCircularButtonScrollView::ButtonRef MQCircularButtonScrollView::addNewButtonWithImage(
    const std::shared_ptr<UIImage>& image, CGSize size, const std::string& title, const std::string& tag) {
    // The call adds the button with its frame and touch handlers; the title overload that follows
    // sets neither.
    auto button = addNewButtonWithImage(image, size, tag);
    setStandardButtonImage(image, size, title, tag, *button);
    return button;
}

MQCircularButtonScrollView::ButtonRef MQCircularButtonScrollView::addNewButtonWithImage(
    const std::shared_ptr<UIImage>& image, CGSize size, const std::string& title, const std::string& tag,
    const std::string& group) {
    auto button = addNewButtonWithImage(image, size, title, tag);
    button->setGroupName(group);
    return button;
}

void MQCircularButtonScrollView::setStandardButtonImage(const std::shared_ptr<UIImage>& image, CGSize size,
                                                        const std::string& tag,
                                                        MQCircularButtonScrollViewButton& button) {
    button.setFrame(CGRectMake(0, 0, size.width, size.height));
    button.setButtonImage(image);
    button.setNameTag(tag);
    // The button stores these handlers and the strip stores the button, so a strong capture would
    // form a cycle that keeps both alive.
    std::weak_ptr<MQCircularButtonScrollView> weak = selfRef();
    // Dropping the strip's earlier handlers first lets this run again on the same button without a
    // touch being handled twice.
    button.removeTarget(this);
    button.addTarget(
        this,
        [weak](UIControl* sender) {
            if (auto s = weak.lock()) s->buttonTouchDown(static_cast<MQCircularButtonScrollViewButton*>(sender));
        },
        UIControlEventTouchDown);
    button.addTarget(
        this,
        [weak](UIControl* sender) {
            if (auto s = weak.lock()) s->buttonTouchUpInside(static_cast<MQCircularButtonScrollViewButton*>(sender));
        },
        UIControlEventTouchUpInside);
}

void MQCircularButtonScrollView::setStandardButtonImage(const std::shared_ptr<UIImage>& image, CGSize,
                                                        const std::string& title, const std::string& tag,
                                                        MQCircularButtonScrollViewButton& button) {
    button.setEnabled(true);
    button.setContentMode(UIViewContentModeCenter);
    button.setButtonImage(image);
    button.setTitle(title, UIControlStateNormal);
    CGRect h = button.highlight()->frame(), b = button.badge()->frame();
    // Puts the badge up and to the left of the highlight, with a gap of 2 points above it. With
    // the highlight at (40, 50) and a badge of 10 by 8, the badge lands at (30, 40).
    button.badge()->setFrame(
        CGRectMake(h.origin.x - b.size.width, h.origin.y - b.size.height - 2, b.size.width, b.size.height));
    button.setNameTag(tag);
    button.setNeedsLayout();
}

// Does not add the button to buttons_; addNewMultistateButtonWithImages does that itself. The
// first child supplies the image, size and tag, so with an empty list the button gets no frame and
// no touch handlers here.
std::shared_ptr<MQCircularButtonScrollViewMultistateButton>
MQCircularButtonScrollView::addNewMultistateButtonWithButtons(const std::vector<ButtonRef>& children) {
    auto button = MQCircularButtonScrollViewMultistateButton::buttonWithType(0, selfRef());
    button->buttons() = children;
    if (!children.empty()) {
        const auto& first = children.front();
        setStandardButtonImage(first->imageForState(UIControlStateNormal), first->frame().size, first->nameTag(),
                               *button);
    }
    auto background = std::make_shared<UIImageView>(button->frame());
    background->setContentMode(UIViewContentModeCenter);
    button->setBackground(background);
    // The background goes below the image view so that it does not cover the icon.
    button->insertSubviewBelowSubview(background, button->imageView().get());
    return button;
}

std::shared_ptr<MQCircularButtonScrollViewMultistateButton>
MQCircularButtonScrollView::addNewMultistateButtonWithImages(const std::vector<std::shared_ptr<UIImage>>& images,
                                                             CGSize size, const std::vector<std::string>& titles,
                                                             const std::vector<std::string>& tags) {
    std::vector<ButtonRef> children;
    // The shortest list decides the number of states: 3 images, 2 titles and 3 tags give 2 states,
    // and the surplus is ignored.
    size_t n = std::min({images.size(), titles.size(), tags.size()});
    for (size_t i = 0; i < n; ++i) {
        auto child = MQCircularButtonScrollViewButton::buttonWithType(0, selfRef());
        setStandardButtonImage(images[i], size, tags[i], *child);
        setStandardButtonImage(images[i], size, titles[i], tags[i], *child);
        children.push_back(child);
    }
    auto button = addNewMultistateButtonWithButtons(children);
    button->updateStateWithAnimation(false);
    buttons_.push_back(button);
    return button;
}

void MQCircularButtonScrollView::setMultistateButtonBackground(MQCircularButtonScrollViewMultistateButton& button) {
    auto background = button.background();
    if (!background) return;
    const auto& images = button.backgroundImages();
    // The state wraps around the images, so state 4 with 3 images shows the one at index 1. The
    // empty check also guards the modulo against a zero divisor.
    background->setImage(images.empty() ? nullptr : images[button.currentState() % images.size()]);
    CGSize s = button.frame().size;
    // Centred across the button, but 11 points above its middle.
    background->layer()->setPosition(CGPointMake(s.width * 0.5, s.height * 0.5 - 11));
}

void MQCircularButtonScrollView::updateStateForExpandableButton(MQCircularButtonScrollViewButton*, bool) {}

void MQCircularButtonScrollView::addBackgroundImages(const std::vector<std::shared_ptr<UIImage>>& images) {
    // Expects the left end, the middle and the right end, in that order. The middle image is
    // required because its size sets the size of each tile.
    if (images.size() < 3 || !images[1]) return;
    CGSize middle = images[1]->size();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto tile = std::make_shared<UIImageView>(images[1]);
        if (i == 0) tile->setImage(images[0]);
        // Checked after the left end, so a strip with a single button gets the right end image.
        // One tile is made per button, so the buttons have to be added before this is called.
        if (i + 1 == buttons_.size()) tile->setImage(images[2]);
        tile->setFrame(CGRectMake(double(float(middle.width) * float(i)), 0, middle.width, middle.height));
        // Index 0 puts the tile behind whatever the group already holds, buttons included.
        group_->insertSubviewAtIndex(tile, 0);
    }
}

void MQCircularButtonScrollView::replaceButtonImages(const std::vector<std::shared_ptr<UIImage>>& images) {
    // Stops at the shorter list and leaves the frames alone, so a new image of another size does
    // not change the layout.
    for (size_t i = 0; i < std::min(images.size(), buttons_.size()); ++i)
        buttons_[i]->setImage(images[i], UIControlStateNormal);
}

// ---------------------------------------------------------------- layout

void MQCircularButtonScrollView::finalizeLayout() {
    // The previous setting is remembered and put back at the end, so a caller that had already
    // switched animations off keeps them off.
    bool enabled = UIView::areAnimationsEnabled();
    UIView::setAnimationsEnabled(false);
    for (auto& b : buttons_) b->removeFromSuperview();
    double x = 0, H = 0;
    for (auto& b : buttons_) {
        CGSize s = b->frame().size;
        b->setFrame(CGRectMake(x, 0, s.width, s.height));
        group_->addSubview(b);
        x += s.width;
        H = std::max(H, s.height);
    }
    const double W = x;
    // A ring gets a group three strips wide in the middle of content a hundred strips wide, which
    // leaves room to scroll both ways. With W = 300 the content is 30000 wide and the group spans
    // 900 from x = 14550. Without the ring, group and content are both exactly one strip wide.
    const double k = circular_ ? 3 : 1, m = circular_ ? 100 : 1;
    buttonContentSize_ = CGSizeMake(W, H);
    virtualContentSize_ = CGSizeMake(std::max(W, m * W), H);
    setContentSize(virtualContentSize_);
    group_->setFrame(
        CGRectMake((virtualContentSize_.width - k * W) / 2, (virtualContentSize_.height - H) / 2, k * W, H));
    if (group_->superview() != this) addSubview(group_);
    setContentOffset(CGPointMake((virtualContentSize_.width - frame().size.width) / 2,
                                 (virtualContentSize_.height - frame().size.height) / 2));
    UIView::setAnimationsEnabled(enabled);
}

void MQCircularButtonScrollView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    if (buttonContentSize_.width > frame().size.width) {
        // Has to be set before the call below, because scrollViewDidScroll returns at once while
        // it is false. A strip exactly as wide as the frame takes the other branch and does not
        // scroll.
        doScrollEvent_ = true;
        setScrollEnabled(true);
        scrollViewDidScroll(this);
    } else {
        NSLog("%s(%d): SMALLER", __FILE_NAME__, __LINE__);
        setScrollEnabled(false);
        doScrollEvent_ = false;
        centerLayout();
    }
}

void MQCircularButtonScrollView::centerLayout() {
    if (buttons_.empty()) return;
    const double fw = frame().size.width;
    CGPoint o = contentOffset();
    if (circular_) {
        setContentOffset(CGPointMake(virtualContentSize_.width / 2 - fw / 2, o.y));
        // Starts the buttons in the middle third of the group, 2 points in. With W = 200 the group
        // starts at 9700, so the buttons cover 9902 to 10102 around the viewport centre at 10000.
        double x = buttonContentSize_.width + 2;
        for (auto& b : buttons_) {
            CGRect f = b->frame();
            b->setFrame(CGRectMake(x, f.origin.y, f.size.width, f.size.height));
            x += f.size.width;
        }
    } else {
        setContentOffset(CGPointMake(
            virtualContentSize_.width / 2 - fw / 2 + trunc32(buttons_.front()->frame().size.width / 2), o.y));
    }
}

// ---------------------------------------------------------------- scrolling

void MQCircularButtonScrollView::scrollViewDidScroll(UIScrollView*) {
    // A drag ends the hint even when the strip is no ring, so this comes before the early return.
    if (isDragging()) stopHintAnimation();
    if (!doScrollEvent_ || !circular_) return;
    bool enabled = UIView::areAnimationsEnabled();
    UIView::setAnimationsEnabled(false);
    if (snap_) {
        long long i = buttonIndexAtSnapCenter();
        // The delegate hears of a button only when the index changes, not on each scroll event.
        // The new index is stored after the call, so lastSnappedIndex() still gives the previous
        // one inside the callback.
        if (i != gLastSnappedIndex.load()) {
            if (i >= 0 && size_t(i) < buttons_.size())
                if (auto d = buttonDelegate())
                    d->buttonSnappedIntoPosition(buttons_[size_t(i)].get(), buttons_[size_t(i)]->nameTag(), this);
            gLastSnappedIndex.store(i);
        }
    }
    const double W = buttonContentSize_.width;
    const double x0 = lastContentOffset_.x, x1 = contentOffset().x, y = contentOffset().y;
    int g = trunc32(group_->frame().origin.x);
    double fw = frame().size.width;
    // Jumps are whole multiples of the strip width, after which the viewport has the same position
    // relative to the repeating pattern. With W = 300 and the group at 14550, an offset of 15160
    // is past 15150 and becomes 14860.
    if (x1 > g + 2 * W)
        setContentOffset(CGPointMake(x1 - W, y));
    else if (x1 - fw < g)
        setContentOffset(CGPointMake(x1 + 2 * W, y));

    g = trunc32(group_->frame().origin.x);
    const double x2 = contentOffset().x;
    fw = frame().size.width;
    // The direction comes from the offset before the jump; the jumped offset could read as a move
    // the opposite way.
    if (x0 - x1 < 0) {
        for (auto& b : buttons_) {
            CGRect f = b->frame();
            // Moving right, a button that has fully left on the left side reappears one strip
            // further on. With W = 300, the group at 14550 and the offset at 14900, a button at x
            // = 0 of width 50 ends at 14600 and moves to x = 300.
            if (trunc32(f.origin.x + g + f.size.width) < trunc32(x2))
                b->setFrame(CGRectMake(f.origin.x + W, f.origin.y, f.size.width, f.size.height));
        }
    } else {
        for (auto& b : buttons_) {
            CGRect f = b->frame();
            // The mirror case: a button that starts beyond the right edge moves back by one strip.
            if (trunc32(f.origin.x + g) > trunc32(x2 + fw))
                b->setFrame(CGRectMake(f.origin.x - W, f.origin.y, f.size.width, f.size.height));
        }
    }
    UIView::setAnimationsEnabled(enabled);
    // Taken after the jump, so the next event measures its movement from the new position.
    lastContentOffset_ = contentOffset();
}

// Half of what is left of the width once whole snap intervals are taken out: a width of 320 with
// intervals of 100 leaves 20, so the margin is 10. Divides by snapWidth_, so callers check first
// that it is positive.
double MQCircularButtonScrollView::snapMargin() const {
    const float bw = float(bounds().size.width), s = float(snapWidth_);
    return (bw - std::floor(bw / s) * s) / 2;
}

long long MQCircularButtonScrollView::buttonIndexAtSnapCenter() const {
    if (!snap_ || snapWidth_ <= 0) return 0;
    // With a margin of 10 and intervals of 100, offset 290 gives 300 / 100 - 1 = 2.
    long long i = trunc64(contentOffset().x + snapMargin()) / snapWidth_ - 1;
    if (buttons_.empty()) return i;
    // The unsigned modulo keeps the result between 0 and the button count minus 1, even for a slot
    // of -1.
    return (long long)(uint64_t(i) % uint64_t(buttons_.size()));
}

void MQCircularButtonScrollView::scrollViewWillEndDragging(UIScrollView*, CGPoint, CGPoint* target) {
    // Ending the drag at the current offset suppresses the coasting, which would otherwise compete
    // with the snap started in scrollViewDidEndDragging.
    if (snap_ && snapWidth_ > 0 && target) *target = contentOffset();
}

void MQCircularButtonScrollView::scrollViewDidEndDragging(UIScrollView*, bool) { snapToNearestInterval(); }

void MQCircularButtonScrollView::snapToNearestInterval() {
    if (!snap_ || snapWidth_ <= 0) return;
    const double m = snapMargin(), s = double(snapWidth_);
    // Finds the interval holding the offset and aims for its middle, less the margin. With a
    // margin of 10 and intervals of 100, offset 250 gives n = 2 and a target of 200 + 50 - 10 =
    // 240. Offsets from 190 up to just below 290 all end there, so the strip travels at most half
    // an interval.
    const double n = std::floor((contentOffset().x + m) / s);
    const long long t = trunc64(double(trunc64(n * s + double(trunc64(s / 2)))) - m);
    setContentOffset(CGPointMake(double(t), contentOffset().y), true);
}

// A ring has no ends, so its target passes unchanged. Otherwise the target is held within the
// content: for 900 points in a frame of 320, 700 becomes 580 and -20 becomes 0.
double MQCircularButtonScrollView::clampOffsetX(double t) const {
    if (circular_) return t;
    return std::min(contentSize().width - frame().size.width, std::max(t, 0.0));
}

void MQCircularButtonScrollView::scrollToButtonIndex(unsigned long long index, bool animated) {
    if (!isScrollEnabled() || index >= buttons_.size()) return;
    CGRect f = buttons_[index]->frame();
    // Brings the middle of the button to the middle of the frame: x = 400, width 60, group at 0
    // and frame 320 give 400 + 30 - 160 = 270.
    double t = double(trunc64(f.origin.x + f.size.width / 2 + group_->frame().origin.x - frame().size.width / 2));
    setContentOffset(CGPointMake(clampOffsetX(t), contentOffset().y), animated);
}

void MQCircularButtonScrollView::scrollButtonAtIndex(unsigned long long index, bool animated) {
    if (!isScrollEnabled() || index >= buttons_.size()) return;
    CGRect f = buttons_[index]->frame();
    const double fw = frame().size.width;
    if (f.origin.x + f.size.width - contentOffset().x < fw + frame().origin.x) return;
    // Places the button's centre two button widths in from the right edge. With x = 400, width 60,
    // group at 0 and frame 320 the target is 430 - 200 = 230, which shows the centre at 200.
    double t = double(trunc64(f.origin.x + f.size.width / 2 + group_->frame().origin.x - (fw - 2 * f.size.width)));
    setContentOffset(CGPointMake(clampOffsetX(t), contentOffset().y), animated);
}

void MQCircularButtonScrollView::scrollToButton(MQCircularButtonScrollViewButton* button, int aligned, long offset,
                                                bool animated) {
    if (!isScrollEnabled() || !button) return;
    // The button may sit inside another view than the group, so its origin is converted to group
    // coordinates before the group's own position is added.
    const double px = button->superview()
                          ? button->superview()->convertPointToView(button->frame().origin, group_.get()).x
                          : button->frame().origin.x;
    const double gx = group_->frame().origin.x, fw = frame().size.width, w = button->frame().size.width;
    double t;
    // Mode 2 goes to the start and ignores the offset, mode 0 aligns left edges, and other values
    // centre the button. In mode 0 a button at 200 with offset -5 and the group at 0 gives 195,
    // leaving 5 points before it.
    if (aligned == 2)
        t = 0;
    else if (aligned == 0)
        t = double(trunc64(px + gx + double(offset)));
    else
        t = double(trunc64(px + w / 2 + gx - fw / 2 + double(offset)));
    setContentOffset(CGPointMake(clampOffsetX(t), contentOffset().y), animated);
}

void MQCircularButtonScrollView::scrollToButtonWithNameTag(const std::string& tag, long, bool animated) {
    if (!isScrollEnabled()) return;
    auto* b = firstButtonMatchingNameTag(tag);
    if (!b) return;
    // The match may be nested, so its enclosing buttons are expanded, from the inside out, before
    // scrollToButton reads its position.
    for (auto p = b->parent(); p; p = p->parent()) p->setExpanded(true);
    scrollToButton(b, 0, -5, animated);
}

bool MQCircularButtonScrollView::buttonAtIndexIsVisible(unsigned long long index) const {
    // An index out of range counts as not visible. This ends the search in scrollToNextTabStop,
    // whose scroll call then ignores the index.
    if (index >= buttons_.size()) return false;
    CGRect f = buttons_[index]->frame();
    const double gx = group_->frame().origin.x, x = contentOffset().x;
    const int left = trunc32(f.origin.x + gx - x), right = trunc32(f.origin.x + f.size.width + gx - x);
    NSLog("%s(%d): Target Left: %i Right: %i", __FILE_NAME__, __LINE__, left, right);
    const CGRect mine = frame();
    return !(mine.origin.x + mine.size.width < left || mine.origin.x > right);
}

// Collects buttons that overlap the viewport at least partly, each paired with its x within the
// group. They are sorted by that x because wrapping moves buttons one by one, so the order of
// buttons_ need not match the order on screen.
std::vector<MQPairRef> MQCircularButtonScrollView::visibleButtons() const {
    std::vector<MQPairRef> pairs;
    const int g = trunc32(group_->frame().origin.x);
    const double x = contentOffset().x, fw = frame().size.width;
    for (const auto& b : buttons_) {
        CGRect f = b->frame();
        if (x < trunc32(f.origin.x + g + f.size.width) && x + fw > trunc32(f.origin.x + g))
            pairs.push_back(MQPair::pairWithHead(double(trunc32(f.origin.x)), std::shared_ptr<void>(b)));
    }
    MQPairsSortByHead(pairs);
    return pairs;
}

void MQCircularButtonScrollView::scrollToNextTabStop(bool centre) {
    if (!isScrollEnabled() || tabStops_.empty()) return;
    const size_t n = tabStops_.size();
    size_t skipped = 0;
    // Passes over stops already on screen, at most n times, so it ends even when all are visible
    // and then uses the stop it started from. With stops 0, 4 and 8, and buttons 0 and 4 showing,
    // it scrolls to 8 and the next call starts at 0 again.
    while (buttonAtIndexIsVisible(tabStops_[currentTabStop_ % n]) && skipped < n) {
        currentTabStop_ = (currentTabStop_ + 1) % n;
        ++skipped;
    }
    unsigned long long index = tabStops_[currentTabStop_ % n];
    if (centre)
        scrollToButtonIndex(index, true);
    else
        scrollButtonAtIndex(index, true);
    currentTabStop_ = (currentTabStop_ + 1) % n;
}

// ---------------------------------------------------------------- hint

void MQCircularButtonScrollView::playHintAnimation() {
    if (hintPlayed_) return;
    // The hint needs a strip resting at its origin with at least the 25 points it reveals to
    // spare. Content of 340 in a frame of 320 has only 20, so the hint is marked as played and not
    // tried again.
    if (!(contentOffset().x == 0 && contentOffset().y == 0) || contentSize().width - 25 < frame().size.width ||
        !isScrollEnabled()) {
        hintPlayed_ = true;
        return;
    }
    hintPlaying_ = true;
    std::weak_ptr<MQCircularButtonScrollView> weak = selfRef();
    const UIViewAnimationOptions options =
        UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState;
    UIView::animateWithDuration(
        0.5, 0.75, options,
        [weak] {
            // The animation may outlive the strip or be stopped by a touch, so each step checks
            // for both before it moves the offset.
            if (auto s = weak.lock(); s && !s->hintCanceled_) s->setContentOffset(CGPointMake(25, 0));
        },
        [weak, options](bool) {
            UIView::animateWithDuration(
                1.0, 0.1, options,
                [weak] {
                    // Removing the animations still lets the completion run, so without the cancel
                    // check the strip would slide back to 0 under the user's finger.
                    if (auto s = weak.lock(); s && !s->hintCanceled_) {
                        s->hintPlaying_ = true;
                        s->setContentOffset(CGPointMake(0, 0));
                    }
                },
                [weak](bool) {
                    if (auto s = weak.lock()) {
                        s->hintPlayed_ = true;
                        s->hintPlaying_ = false;
                        NSLog("%s(%d): Yo!", __FILE_NAME__, __LINE__);
                    }
                });
        });
}

void MQCircularButtonScrollView::stopHintAnimation() {
    if (!hintPlaying_) return;
    if (layer()->hasAnimations()) {
        // The layer already holds the end value while the presentation layer holds what is on
        // screen, so this must be read before the animations are removed. With 25 in the layer and
        // 10 on screen, delta is -15 and the offset becomes 10, so the strip stops where it is
        // seen.
        const double delta = layer()->presentationLayer()->bounds().origin.x - layer()->bounds().origin.x;
        layer()->removeAllAnimations();
        setContentOffset(CGPointMake(contentOffset().x + delta, contentOffset().y));
    }
    hintPlaying_ = false;
    // Tells the hint steps still waiting to leave the offset alone.
    hintCanceled_ = true;
    hintPlayed_ = true;
}

// ---------------------------------------------------------------- tags and selection

void MQCircularButtonScrollView::selectButtonWithTagString(const std::string& tag) {
    for (auto& b : buttons_) {
        if (b->nameTag() != tag) continue;
        // The delegate is called during the simulated touch and could change buttons_, so this
        // reference keeps the button alive until both calls are done.
        auto keep = b;
        buttonTouchDown(keep.get());
        buttonTouchUpInside(keep.get());
        return;
    }
}

// Each button is asked about itself and what it contains, in strip order, so the result can be a
// nested button. The pointer does not own it.
MQCircularButtonScrollViewButton* MQCircularButtonScrollView::firstButtonMatchingNameTag(const std::string& tag) {
    for (auto& b : buttons_)
        if (auto* found = b->isOrHasButtonWithNameTag(tag)) return found;
    return nullptr;
}

std::vector<MQCircularButtonScrollView::ButtonRef> MQCircularButtonScrollView::buttonsMatchingNameTags(
    const std::vector<std::string>& tags) const {
    std::vector<ButtonRef> found;
    // Only looks at the strip's own buttons, not nested ones. The result follows strip order, and
    // a tag listed twice returns its button twice.
    for (auto& b : buttons_)
        for (auto& t : tags)
            if (b->nameTag() == t) found.push_back(b);
    return found;
}

MQCircularButtonScrollViewMultistateButton* MQCircularButtonScrollView::findMultistateButtonWithTag(
    const std::string& groupName) const {
    for (auto& b : buttons_) {
        if (typeid(*b) != typeid(MQCircularButtonScrollViewMultistateButton)) continue;
        if (&b->groupName() == &groupName) return static_cast<MQCircularButtonScrollViewMultistateButton*>(b.get());
    }
    return nullptr;
}

void MQCircularButtonScrollView::setSelected(bool selected) {
    for (auto& b : buttons_) b->setIsSelected(selected);
}

void MQCircularButtonScrollView::setSelectedOnButtonsMatchingGroupTag(bool selected, const std::string& group) {
    for (auto& b : buttons_) b->setIsSelectedForGroupName(selected, group);
}

void MQCircularButtonScrollView::setSelectedOnButtonsMatchingNameTag(bool selected, const std::string& tag) {
    for (auto& b : buttons_) b->setIsSelectedForNameTag(selected, tag);
}

void MQCircularButtonScrollView::unselectAllButtonsMatchGroupTag(const std::string& group) {
    unselectButtonOnButtonsMatchingGroupTag(buttons_, group);
}

void MQCircularButtonScrollView::unselectButtonOnButtonsMatchingGroupTag(const std::vector<ButtonRef>& list,
                                                                         const std::string& group) {
    for (auto& b : list) {
        b->setIsSelectedForGroupName(false, group);
        // Follows expandable buttons down to any depth. A parent's highlight is refreshed after
        // its children have been cleared, so it does not reflect their old selection.
        if (auto expandable = std::dynamic_pointer_cast<MQCircularButtonScrollViewExpandableButton>(b))
            unselectButtonOnButtonsMatchingGroupTag(expandable->childButtons(), group);
        b->updateHighlightState();
    }
}

void MQCircularButtonScrollView::setHighlightIsVisible(bool visible) {
    for (auto& b : buttons_) b->setHighlightIsVisible(visible);
}

namespace {

// Reaches the strip's buttons, their children and their grandchildren, but nothing deeper. Each is
// tested on its own, so a child can match when its parent does not.
template <class Matches>
void highlightTwoLevels(const std::vector<MQCircularButtonScrollView::ButtonRef>& buttons, bool visible,
                        const Matches& matches) {
    for (auto& b : buttons) {
        if (auto e = std::dynamic_pointer_cast<MQCircularButtonScrollViewExpandableButton>(b)) {
            for (auto& c : e->childButtons()) {
                if (auto ce = std::dynamic_pointer_cast<MQCircularButtonScrollViewExpandableButton>(c))
                    for (auto& gc : ce->childButtons())
                        if (matches(*gc)) gc->setHighlightIsVisible(visible);
                if (matches(*c)) c->setHighlightIsVisible(visible);
            }
        }
        if (matches(*b)) b->setHighlightIsVisible(visible);
    }
}

}  // namespace

void MQCircularButtonScrollView::setHighlightIsVisibleOnButtonsMatchingNameTag(bool visible, const std::string& tag) {
    highlightTwoLevels(buttons_, visible,
                       [&](const MQCircularButtonScrollViewButton& b) { return b.nameTag() == tag; });
}

void MQCircularButtonScrollView::setHighlightIsVisibleOnButtonsMatchingGroupTag(bool visible,
                                                                                const std::string& group) {
    highlightTwoLevels(buttons_, visible,
                       [&](const MQCircularButtonScrollViewButton& b) { return b.groupName() == group; });
}

// ---------------------------------------------------------------- touches

void MQCircularButtonScrollView::buttonTouchDown(MQCircularButtonScrollViewButton* button) {
    // Cleared on each press, so a refusal from an earlier touch does not carry over and a strip
    // without a delegate lets the release through. If the delegate returns true, the matching
    // release is dropped.
    abortTouchUp_ = false;
    if (auto d = buttonDelegate()) abortTouchUp_ = d->buttonTouchDown(button, button->nameTag(), this);
}

void MQCircularButtonScrollView::buttonTouchUpInside(MQCircularButtonScrollViewButton* button) {
    if (!abortTouchUp_) button->buttonTouchUpInside();
}

UIView* MQCircularButtonScrollView::hitTest(CGPoint point, UIEvent* event) {
    UIView* hit = UIScrollView::hitTest(point, event);
    // A touch landing on the strip stops the hint before any drag begins, so the strip holds still
    // under the finger. The hit itself is returned unchanged.
    if (hit) stopHintAnimation();
    return hit;
}

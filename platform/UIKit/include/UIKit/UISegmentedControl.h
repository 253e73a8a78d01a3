/*
 * Keeps an ordered list of segments and the index of the selected one, and redraws itself from
 * them. Callers edit the list by index, while a touch reaches the control through
 * endTrackingWithTouch, and segmentAtPoint maps a point to an index. Selection is a plain index,
 * so it has meaning only against the current order of the list.
 */
#pragma once
#include <UIKit/NSAttributedString.h>
#include <UIKit/UIControl.h>

#include <string>
#include <vector>

class UIImage;

/// Segments with titles or images; a tap selects one and sends ValueChanged.
class UISegmentedControl : public UIControl {
public:
    // Negative, so it can't collide with a real index; selected_ starts out with it.
    static constexpr long UISegmentedControlNoSegment = -1;
    explicit UISegmentedControl(std::vector<std::string> titles = {});
    // The cast keeps the count signed like the indices. Compared with an unsigned size, -1 would
    // become the largest value.
    long numberOfSegments() const { return long(segments_.size()); }
    void insertSegmentWithTitle(const std::string& title, long index, bool animated = false);
    void insertSegmentWithImage(std::shared_ptr<UIImage> image, long index, bool animated = false);
    void removeSegmentAtIndex(long index, bool animated = false);
    void removeAllSegments();
    void setTitle(const std::string& title, long index);
    std::string titleForSegmentAtIndex(long index) const;
    void setImage(std::shared_ptr<UIImage> image, long index);
    std::shared_ptr<UIImage> imageForSegmentAtIndex(long index) const;
    void setEnabledForSegmentAtIndex(bool enabled, long index);
    bool isEnabledForSegmentAtIndex(long index) const;
    long selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(long index);
    std::shared_ptr<UIColor> selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(std::shared_ptr<UIColor> c) {
        selectedTint_ = std::move(c);
        setNeedsDisplay();
    }
    void setTitleTextAttributes(const NSTextAttributes& attributes, UIControlState state);
    bool isMomentary() const { return momentary_; }
    // Only stores the flag; a selection already made stays as it is.
    void setMomentary(bool m) { momentary_ = m; }
    CGSize intrinsicContentSize() const override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;
    /// The segment under a point in the control's coordinates (−1 for none).
    long segmentAtPoint(CGPoint p) const;

private:
    struct Segment {
        std::string title;
        std::shared_ptr<UIImage> image;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    // A position, not a link to a segment: with 2 selected, removing segment 0 moves that segment
    // to 1.
    long selected_ = UISegmentedControlNoSegment;
    bool momentary_ = false;
    std::shared_ptr<UIColor> selectedTint_;
    NSTextAttributes normalAttributes_, selectedAttributes_;
};

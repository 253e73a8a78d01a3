#pragma once
// One wheel of the wheel picker: a column of rows (a label and/or an image
// each) inside a vertical scroll view that the picker makes and whose
// delegate the wheel is. While the user drags, the content jumps from row to
// row in short animated steps with a click, so the wheel feels notched; when
// the drag or the deceleration ends it settles on the nearest row and reports
// it to the picker. It also moves, resizes, hides and restores its scroll
// view, header and background together when a parent wheel opens.

#include <UIKit/UIScrollView.h>

#include <memory>
#include <string>
#include <vector>

class MQWheelPicker;
class UIColor;
class UIImage;
class UIImageView;
class UILabel;

class MQWheelPickerList : public UIView, public UIScrollViewDelegate {
public:
    static std::shared_ptr<MQWheelPickerList> make(const std::shared_ptr<MQWheelPicker>& picker,
                                                   const std::vector<std::string>& listItems,
                                                   const std::vector<std::shared_ptr<UIImage>>& listImages,
                                                   std::shared_ptr<UIColor> textColor, long offset, long width,
                                                   double rowHeight, long textOffsetX, long listId, long listDepth);
    MQWheelPickerList();

    // ---- Identity and rows ----
    std::shared_ptr<MQWheelPicker> picker() const { return picker_.lock(); }
    long listId() const { return listId_; }
    void setListId(long id) { listId_ = id; }
    const std::string& listName() const { return listName_; }
    void setListName(std::string n) { listName_ = std::move(n); }
    long listDepth() const { return listDepth_; }
    long currentIndex() const { return currentIndex_; }
    void setCurrentIndex(long i) { currentIndex_ = i; }
    double rowHeight() const { return rowHeight_; }
    double textSize() const { return textSize_; }
    long contentWidth() const { return contentWidth_; }
    long contentHeight() const { return contentHeight_; }
    long rowCount() const { return rowCount_; }
    std::vector<std::shared_ptr<UILabel>>& listLabels() { return labels_; }
    std::vector<std::shared_ptr<UIImageView>>& listImages() { return images_; }
    std::vector<std::string>& listDescriptions() { return descriptions_; }
    std::vector<std::shared_ptr<UIImageView>>& listChevrons() { return chevrons_; }
    std::vector<std::shared_ptr<MQWheelPickerList>>& childListArray() { return children_; }
    long animationGroupStep() const { return animationGroupStep_; }
    void setAnimationGroupStep(long s) { animationGroupStep_ = s; }
    bool didFirstWheelSnap() const { return didFirstWheelSnap_; }
    bool wheelHasFocus() const { return focus_; }
    void setWheelHasFocus(bool f) { focus_ = f; }

    // ---- Pieces the picker moves ----
    const std::shared_ptr<UIScrollView>& scroll() const { return scroll_; }
    void setScroll(std::shared_ptr<UIScrollView> s) { scroll_ = std::move(s); }
    const std::shared_ptr<UIImageView>& background() const { return background_; }
    void setBackground(std::shared_ptr<UIImageView> b) { background_ = std::move(b); }
    const std::shared_ptr<UIView>& headerParent() const { return header_; }
    void setHeaderParent(std::shared_ptr<UIView> h) { header_ = std::move(h); }
    std::shared_ptr<UIImageView> headerBackgroundFull, headerBackgroundPartial;

    // ---- Derived values ----
    double left() const;
    double leftOffset() const { return moveOffset_; }
    double rowBufferHeight() const;
    long itemCount() const;
    double computeSnapToFraction() const;
    long computeSnapToIndex() const;

    // ---- Operations ----
    void setListItems(const std::vector<std::string>& items, const std::vector<std::shared_ptr<UIImage>>& images);
    CGPoint defaultPositionForIndex(long row) const;
    std::shared_ptr<UILabel> makeBlankLabelAtIndex(long row) const;
    std::shared_ptr<UIImageView> makeBlankImageAtIndex(long row) const;
    /// Animated selection of a row, reported to the picker.
    void snapToNearestItemByIndex(long row);
    void snapToNearestItemByScrollView(UIScrollView* scrollView, bool finalValue);
    void moveTo(long x);
    void moveTo(long x, long width);
    void restorePosition();
    void hide();
    void show();
    long childContentWidth() const;
    long indexOfFirstMatchingDescription(const std::string& description) const;
    std::shared_ptr<UILabel> getLabelAtIndex(long row) const;
    std::shared_ptr<UIImageView> getChevronAtIndex(long row) const;
    std::string getTextAtIndex(long row) const;
    void setLabelText(const std::string& text, long row);
    std::string getCurrentText() const;
    void removeItemAtIndex(long row);
    void playSound();

    // ---- Scroll-view delegate ----
    void scrollViewDidScroll(UIScrollView* scrollView) override;
    void scrollViewWillBeginDragging(UIScrollView* scrollView) override;
    void scrollViewDidEndDragging(UIScrollView* scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(UIScrollView* scrollView) override;
    UIView* viewForZoomingInScrollView(UIScrollView*) override { return this; }

    // ---- Touches: reported to the picker as states 0-3 ----
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;

private:
    void reportTouch(int state, const char* what);

    std::weak_ptr<MQWheelPicker> picker_;
    std::vector<std::shared_ptr<UILabel>> labels_;
    std::vector<std::shared_ptr<UIImageView>> images_, chevrons_;
    std::vector<std::string> descriptions_;
    std::vector<std::shared_ptr<MQWheelPickerList>> children_;
    long listId_ = 0, listDepth_ = 0, currentIndex_ = 0;
    std::string listName_;
    double rowHeight_ = 25, textSize_ = 12;
    std::shared_ptr<UIColor> textColor_;
    long contentWidth_ = 0, contentHeight_ = 0, rowCount_ = 0, lastScrollIndex_ = 0;
    double textOffset_ = 0;
    std::shared_ptr<UIScrollView> scroll_;
    std::shared_ptr<UIImageView> background_;
    std::shared_ptr<UIView> header_;
    bool focus_ = false, didFirstWheelSnap_ = false;
    long animationGroupStep_ = 1;
    // The last move, undone by restorePosition.
    double moveOffset_ = 0, moveWidth_ = 0, oldScrollX_ = 0, oldHeaderX_ = 0, oldBackgroundX_ = 0;
    double oldScrollWidth_ = 0, oldHeaderWidth_ = 0, oldBackgroundWidth_ = 0, moveWidthScale_ = 1;
};

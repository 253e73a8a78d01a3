#pragma once
// MQFilterSwipeView: lies over the live preview and turns swipes into steps
// through the selectable styles, endlessly in both directions. Its internal
// scroll view (which never sees the finger) holds three copies of the list
// and stays in the middle one. In portrait, vertical swipes are reported as
// other swipes; in landscape they step like horizontal ones.
#include <Foundation/NSNotificationCenter.h>
#include <UIKit/UIScrollView.h>

#include <memory>

class MQFilterSwipeView;

class MQFilterSwipeViewDatasource {
public:
    virtual ~MQFilterSwipeViewDatasource() = default;
    virtual unsigned long numberOfItemsinFilterSwipeView(MQFilterSwipeView*) = 0;
    virtual double widthOfItemInFilterSwipeView(MQFilterSwipeView*) = 0;
};

class MQFilterSwipeViewDelegate {
public:
    virtual ~MQFilterSwipeViewDelegate() = default;
    virtual void filterSwipeViewIndexDidChangeTo(MQFilterSwipeView*, unsigned long index) = 0;
    virtual void filterSwipeViewDidOtherSwipe(MQFilterSwipeView*, unsigned long direction) = 0;
};

class MQFilterSwipeView : public UIView, public UIScrollViewDelegate {
public:
    /// Not supported: raises NSInvalidArgumentException.
    [[noreturn]] static void init();
    static std::shared_ptr<MQFilterSwipeView> make(CGRect frame);
    explicit MQFilterSwipeView(CGRect frame);
    ~MQFilterSwipeView() override;

    std::shared_ptr<MQFilterSwipeViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQFilterSwipeViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MQFilterSwipeViewDatasource> datasource() const { return datasource_.lock(); }
    /// Also lays the content out.
    void setDatasource(std::weak_ptr<MQFilterSwipeViewDatasource> d);

    void scrollToIndex(long index, bool shouldCenter, bool animation);
    void swipe(UIGestureRecognizer* recognizer);
    void deviceDidRotate() { updateOrientation(); }
    void updateOrientation();
    void layoutSubviews() override;
    void scrollViewDidScroll(UIScrollView*) override;

    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    unsigned long scrolledIndex() const { return scrolledIndex_; }
    CGRect lastFrame() const { return lastFrame_; }
    long deviceOrientation() const { return deviceOrientation_; }
    void setDeviceOrientation(long o) { deviceOrientation_ = o; }
    bool scrollEventInProgress() const { return scrollEventInProgress_; }

private:
    void sharedSetup();
    unsigned long itemCount() const;
    double itemWidth() const;

    bool scrollEventInProgress_ = false;
    std::weak_ptr<MQFilterSwipeViewDelegate> delegate_;
    std::weak_ptr<MQFilterSwipeViewDatasource> datasource_;
    std::shared_ptr<UIScrollView> scrollView_;
    unsigned long scrolledIndex_ = 0;
    long deviceOrientation_ = 1;
    CGRect lastFrame_{};
    NSNotificationToken orientationToken_;
};

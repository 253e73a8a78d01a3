#pragma once
// An image shown as a card: at the smallest zoom the whole image sits inset
// from the view's edges with rounded corners; zooming in straightens the
// corners (square from the plain fit onwards).

#include "MarlquinCommonLibrary/iOS/Controls/MQSimpleScrollView/MQSimpleScrollView.h"

class MQSimpleImageCardScrollView : public MQSimpleImageScrollView {
public:
    static std::shared_ptr<MQSimpleImageCardScrollView> make(CGRect frame);
    explicit MQSimpleImageCardScrollView(CGRect frame = CGRectZero) : MQSimpleImageScrollView(frame) {}
    /// The base loading; the contents view clips to its bounds.
    void awakeFromNib() override;

    double cardInset() const { return cardInset_; }
    void setCardInset(double v) { cardInset_ = v; }
    double cardRadius() const { return cardRadius_; }
    void setCardRadius(double v) { cardRadius_ = v; }

    /// The base scales, with the minimum leaving the inset on the tighter side.
    void resetZoomValues() override;
    void layoutSubviews() override;
    /// cardRadius on screen at the smallest zoom, square at the plain fit and beyond.
    void resetCardRadius();

private:
    double cardInset_ = 16, cardRadius_ = 16;
};

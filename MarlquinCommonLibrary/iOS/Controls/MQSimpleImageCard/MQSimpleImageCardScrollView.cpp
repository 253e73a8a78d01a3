/*
 * Widens the zoom range below the plain fit by the card inset and turns that extra range into
 * corner rounding. Each layout pass lets the base refresh limits and insets before the radius is
 * set.
 */
#include "MQSimpleImageCardScrollView.h"

#include <QuartzCore/CALayer.h>

#include <algorithm>

std::shared_ptr<MQSimpleImageCardScrollView> MQSimpleImageCardScrollView::make(CGRect frame) {
    auto v = std::make_shared<MQSimpleImageCardScrollView>(frame);
    v->sharedInit();
    return v;
}

void MQSimpleImageCardScrollView::awakeFromNib() {
    MQSimpleImageScrollView::awakeFromNib();
    contentsView()->setClipsToBounds(true);
}

void MQSimpleImageCardScrollView::resetZoomValues() {
    MQSimpleImageScrollView::resetZoomValues();
    if (!contentsView()) return;
    const CGSize b = bounds().size, c = contentsView()->bounds().size;
    if (c.width <= 0 || c.height <= 0) return;
    // A 400 by 800 view, inset 16 and contents 1000 by 1000 give min(0.368, 0.768) = 0.368, where
    // the plain fit is 0.4.
    setMinimumZoomScale(std::min((b.width - 2 * cardInset_) / c.width, (b.height - 2 * cardInset_) / c.height));
}

void MQSimpleImageCardScrollView::layoutSubviews() {
    MQSimpleImageScrollView::layoutSubviews();
    resetCardRadius();
}

void MQSimpleImageCardScrollView::resetCardRadius() {
    if (!contentsView()) return;
    const CGSize b = bounds().size, c = contentsView()->bounds().size;
    const double zoom = zoomScale();
    if (c.width <= 0 || c.height <= 0 || zoom <= 0) return;
    const double fit = std::min(b.width / c.width, b.height / c.height);
    double t = 0;
    if (fit != minimumZoomScale()) t = std::clamp((fit - zoom) / (fit - minimumZoomScale()), 0.0, 1.0);
    // The zoom scales the layer's radius too, so dividing by it keeps the size on screen
    // independent of the zoom.
    contentsView()->layer()->setCornerRadius(cardRadius_ * t * t / zoom);
}

#pragma once
// MQImageViewFitNicely: an image view that fills when the image has the
// view's own shape (both tall or both wide) and fits otherwise.
#include <UIKit/UIImageView.h>

class MQImageViewFitNicely : public UIImageView {
public:
    using UIImageView::UIImageView;
    /// Chooses the content mode for the image, then shows it.
    void setImage(std::shared_ptr<UIImage> image);
};

/*
 * Chooses aspect fill or aspect fit from the current frame and the image's size, then passes the
 * image on; a null image leaves the mode as it was.
 */
#include "MQImageViewFitNicely.h"

#include <UIKit/UIImage.h>

void MQImageViewFitNicely::setImage(std::shared_ptr<UIImage> image) {
    if (image) {
        const CGSize view = frame().size, size = image->size();
        UIViewContentMode mode = UIViewContentModeScaleAspectFit;
        if (view.width < view.height && size.height > size.width) mode = UIViewContentModeScaleAspectFill;
        if (view.width > view.height && size.width > size.height) mode = UIViewContentModeScaleAspectFill;
        setContentMode(mode);
    }
    UIImageView::setImage(std::move(image));
}

#pragma once
// The view controller on top of the key window, the screen size, and the
// framework's standard bar buttons.

#include <UIKit/UIBarButtonItem.h>
#include <ImageIO/CGImageProperties.h>
#include <UIKit/UIImageSymbolConfiguration.h>

#include <memory>

class UIViewController;
class UIImage;

class MQViewHelper {
public:
    /// The key window's root controller, followed through what each presents; nullptr without one.
    static std::shared_ptr<UIViewController> getTopViewController();
    static CGFloat deviceHeight();
    static CGFloat deviceWidth();
};

class MQBarButtonHelper {
public:
    static std::shared_ptr<UIBarButtonItem> close(UIBarButtonItem::Action action);
    static std::shared_ptr<UIBarButtonItem> add(UIBarButtonItem::Action action);
    /// "doc.on.clipboard", or "arrow.right.doc.on.clipboard" drawn with the configuration when one is given.
    static std::shared_ptr<UIBarButtonItem> clipboardPaste(UIBarButtonItem::Action action,
                                                           const UIImageSymbolConfigurationRef& config = nullptr);
};

namespace MQUIImage {
/// The image's orientation as the image-file (EXIF) orientation.
CGImagePropertyOrientation cgImageOrientation(const UIImage& image);
}  // namespace MQUIImage

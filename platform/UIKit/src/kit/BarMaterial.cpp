#include "BarMaterial.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIVisualEffectView.h>

namespace kit {

// A bar's material: the blurred chrome material when translucent, else the
// tint colour (or an opaque light grey).
std::shared_ptr<UIView> barMaterial(bool translucent, const std::shared_ptr<UIColor>& tint) {
    std::shared_ptr<UIView> v;
    if (translucent && !tint) {
        v = std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemChromeMaterial));
    } else {
        v = std::make_shared<UIView>();
        v->setBackgroundColor(tint ? tint : UIColor::colorWithWhite(0.97, 1));
    }
    v->setUserInteractionEnabled(false);
    return v;
}

std::shared_ptr<UIView> barHairline() {
    auto v = std::make_shared<UIView>();
    v->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    v->setUserInteractionEnabled(false);
    return v;
}

// Swaps the material under a bar's items for one of the current style.
void replaceBarMaterial(UIView& bar, std::shared_ptr<UIView>& backdrop, bool translucent,
                        const std::shared_ptr<UIColor>& tint) {
    auto fresh = barMaterial(translucent, tint);
    if (backdrop) {
        fresh->setFrame(backdrop->frame());
        backdrop->removeFromSuperview();
    }
    backdrop = fresh;
    bar.insertSubviewAtIndex(backdrop, 0);
    bar.setNeedsLayout();
}

}  // namespace kit

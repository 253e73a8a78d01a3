#pragma once
// What toolbars and navigation bars share: the material under their items
// and the hairline that parts them from the content.

#include <UIKit/UIView.h>

#include <memory>

namespace kit {

/// The bar's material: the blurred chrome material when translucent, else
/// the tint colour (or an opaque light grey).
std::shared_ptr<UIView> barMaterial(bool translucent, const std::shared_ptr<UIColor>& tint);
/// A hairline view parting a bar from the content.
std::shared_ptr<UIView> barHairline();
/// Swaps the material under a bar's items for one of the current style.
void replaceBarMaterial(UIView& bar, std::shared_ptr<UIView>& backdrop, bool translucent,
                        const std::shared_ptr<UIColor>& tint);

}  // namespace kit

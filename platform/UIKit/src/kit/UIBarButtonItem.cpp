// Bar button items: the button (or custom view) a bar shows for each.

#include <UIKit/UIBarButtonItem.h>

#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>

#include "KitGlyphs.h"

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                                Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->title_ = title;
    i->style_ = style;
    i->action_ = std::move(action);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithImage(std::shared_ptr<UIImage> image,
                                                                UIBarButtonItemStyle style, Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->image_ = std::move(image);
    i->style_ = style;
    i->action_ = std::move(action);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItem item, Action action) {
    auto i = std::make_shared<UIBarButtonItem>();
    // A negative systemItem_ means that the item is not a system one, which displayTitle() and
    // changed() test for.
    i->systemItem_ = int(item);
    i->action_ = std::move(action);
    // The Done style is what makes barView() choose the bold font.
    if (item == UIBarButtonSystemItemDone) i->style_ = UIBarButtonItemStyleDone;
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithCustomView(std::shared_ptr<UIView> view) {
    auto i = std::make_shared<UIBarButtonItem>();
    i->customView_ = std::move(view);
    return i;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::fixedSpaceItem(CGFloat width) {
    // The empty action is never needed: barView() makes no button for a space, so only width_
    // matters.
    auto i = itemWithSystemItem(UIBarButtonSystemItemFixedSpace, {});
    i->width_ = width;
    return i;
}

std::string UIBarButtonItem::displayTitle() const {
    // A title set by the caller wins over the system item's own. Without a system item the title
    // is returned even if it is empty.
    if (!title_.empty() || systemItem_ < 0) return title_;
    switch (systemItem_) {
    case UIBarButtonSystemItemDone: return "Done";
    case UIBarButtonSystemItemCancel: return "Cancel";
    case UIBarButtonSystemItemEdit: return "Edit";
    case UIBarButtonSystemItemSave: return "Save";
    case UIBarButtonSystemItemAdd: return "+";
    case UIBarButtonSystemItemClose: return "\u2715";
    case UIBarButtonSystemItemTrash: return "Delete";
    case UIBarButtonSystemItemAction: return "Share";
    case UIBarButtonSystemItemUndo: return "Undo";
    case UIBarButtonSystemItemRedo: return "Redo";
    case UIBarButtonSystemItemPlay: return "\u25B6";
    case UIBarButtonSystemItemPause: return "\u275A\u275A";
    case UIBarButtonSystemItemSearch: return "Search";
    case UIBarButtonSystemItemRefresh: return "\u21BB";
    case UIBarButtonSystemItemCamera: return "Camera";
    default: return "";
    }
}

void UIBarButtonItem::changed() {
    // Until barView() has built the button there is nothing to refresh, and a custom view is left
    // to its owner.
    if (!barView_ || customView_) return;
    if (auto b = std::dynamic_pointer_cast<UIButton>(barView_)) {
        // System items with a picture (share, camera, trash, …) show it.
        std::string glyph =
            title_.empty() && !image_ && systemItem_ >= 0 ? kit::glyphNameForSystemItem(systemItem_) : "";
        // Reached only when the item has neither a title nor an image of its own. The title is
        // emptied so that the glyph stands alone, and the disabled state gets a grey glyph of its
        // own because the normal one is drawn in tint_.
        if (!glyph.empty()) {
            CGFloat size = glyph == "play.fill" || glyph == "pause.fill" ? 17 : 20;
            b->setTitle("", UIControlStateNormal);
            b->setImage(kit::glyphImage(glyph, size, UIImageSymbolWeightRegular, tint_), UIControlStateNormal);
            b->setImage(kit::glyphImage(glyph, size, UIImageSymbolWeightRegular, UIColor::colorWithWhite(0.5, 0.5)),
                        UIControlStateDisabled);
            b->setEnabled(enabled_);
            b->sizeToFit();
            return;
        }
        b->setTitle(displayTitle(), UIControlStateNormal);
        b->setImage(image_, UIControlStateNormal);
        b->setEnabled(enabled_);
        if (tint_) b->setTintColor(tint_);
        // The new title or image may need another size, so the button is measured last.
        b->sizeToFit();
    }
}

std::shared_ptr<UIView> UIBarButtonItem::barView() {
    if (customView_) return customView_;
    // Callers must expect null for a space.
    if (isSpace()) return nullptr;
    if (!barView_) {
        auto b = UIButton::buttonWithType(UIButtonTypeSystem);
        // The item owns the button through barView_, so a strong pointer in the button's closure
        // would keep both alive forever. weak_from_this() yields a usable pointer only if a
        // shared_ptr owns the item, as it does for those the factories make.
        std::weak_ptr<UIBarButtonItem> weak = weak_from_this();
        b->addTarget(
            this,
            [weak](UIControl*) {
                if (auto self = weak.lock()) self->performAction();
            },
            UIControlEventTouchUpInside);
        if (style_ == UIBarButtonItemStyleDone) b->setTitleFont(UIFont::boldSystemFontOfSize(17));
        // Must be stored before changed() runs, which returns at once while barView_ is null.
        // Later calls reuse this button.
        barView_ = b;
        changed();
    }
    return barView_;
}

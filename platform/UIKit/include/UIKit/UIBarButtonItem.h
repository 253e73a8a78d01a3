/*
 * Holds the data behind the buttons and titles of a bar, and the callbacks that tie this data to
 * the views showing it. A button item comes from one of the static factories, is edited through
 * setters, and gives a bar its view through barView(); a tap comes back through performAction(). A
 * navigation item groups button items into a left and a right list, next to a back item, a title
 * and a prompt. The setters that call changed() store the new value first, so whoever reacts to
 * the call reads the new state.
 */
#pragma once
// Bar items (toolbar and navigation buttons) and navigation items; the bars
// that show them are UIToolbar and UINavigationBar.

#include <UIKit/UIView.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage;
class UIMenu;
class UIButton;
class UILabel;

// An item keeps its value in a plain int where -1 means no system item, so the values here must
// stay non-negative. They are not contiguous: 23 is absent between Redo (22) and Close (24), so a
// loop over the range would meet a number without an enumerator.
enum UIBarButtonSystemItem {
    UIBarButtonSystemItemDone = 0,
    UIBarButtonSystemItemCancel = 1,
    UIBarButtonSystemItemEdit = 2,
    UIBarButtonSystemItemSave = 3,
    UIBarButtonSystemItemAdd = 4,
    UIBarButtonSystemItemFlexibleSpace = 5,
    UIBarButtonSystemItemFixedSpace = 6,
    UIBarButtonSystemItemCompose = 7,
    UIBarButtonSystemItemReply = 8,
    UIBarButtonSystemItemAction = 9,
    UIBarButtonSystemItemOrganize = 10,
    UIBarButtonSystemItemBookmarks = 11,
    UIBarButtonSystemItemSearch = 12,
    UIBarButtonSystemItemRefresh = 13,
    UIBarButtonSystemItemStop = 14,
    UIBarButtonSystemItemCamera = 15,
    UIBarButtonSystemItemTrash = 16,
    UIBarButtonSystemItemPlay = 17,
    UIBarButtonSystemItemPause = 18,
    UIBarButtonSystemItemRewind = 19,
    UIBarButtonSystemItemFastForward = 20,
    UIBarButtonSystemItemUndo = 21,
    UIBarButtonSystemItemRedo = 22,
    UIBarButtonSystemItemClose = 24,
};

enum UIBarButtonItemStyle {
    UIBarButtonItemStylePlain = 0,
    UIBarButtonItemStyleBordered = 1,
    UIBarButtonItemStyleDone = 2
};

// The base class lets code that has only the raw pointer, such as an Action, obtain an owning one
// with shared_from_this(). That works only while a shared_ptr owns the item, as with the ones the
// factories return.
class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
public:
    using Action = std::function<void(UIBarButtonItem*)>;
    static std::shared_ptr<UIBarButtonItem> itemWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                          Action action);
    static std::shared_ptr<UIBarButtonItem> itemWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style,
                                                          Action action);
    static std::shared_ptr<UIBarButtonItem> itemWithSystemItem(UIBarButtonSystemItem item, Action action);
    static std::shared_ptr<UIBarButtonItem> itemWithCustomView(std::shared_ptr<UIView> view);
    // A space has nothing to do on a tap, hence the empty action, which performAction() skips.
    static std::shared_ptr<UIBarButtonItem> flexibleSpaceItem() {
        return itemWithSystemItem(UIBarButtonSystemItemFlexibleSpace, {});
    }
    static std::shared_ptr<UIBarButtonItem> fixedSpaceItem(CGFloat width);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) {
        title_ = t;
        changed();
    }
    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> i) {
        image_ = std::move(i);
        changed();
    }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle s) { style_ = s; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) {
        enabled_ = e;
        changed();
    }
    std::shared_ptr<UIView> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> v) {
        customView_ = std::move(v);
        changed();
    }
    CGFloat width() const { return width_; }
    void setWidth(CGFloat w) { width_ = w; }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    std::shared_ptr<UIColor> tintColor() const { return tint_; }
    void setTintColor(std::shared_ptr<UIColor> c) {
        tint_ = std::move(c);
        changed();
    }
    std::shared_ptr<UIMenu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<UIMenu> m) { menu_ = std::move(m); }
    bool isSystemItem() const { return systemItem_ >= 0; }
    // Meaningful only when isSystemItem() is true: the initial -1 matches no enumerator.
    UIBarButtonSystemItem systemItem() const { return UIBarButtonSystemItem(systemItem_); }
    bool isSpace() const {
        return systemItem_ == UIBarButtonSystemItemFlexibleSpace || systemItem_ == UIBarButtonSystemItemFixedSpace;
    }
    // An action that captures a shared_ptr to its own item forms a cycle and keeps the item alive.
    // Use the pointer passed to the action instead.
    void setAction(Action a) { action_ = std::move(a); }
    /// What a tap on the item does.
    void performAction() {
        // A disabled item ignores the tap. The test of action_ is needed because calling an empty
        // std::function throws std::bad_function_call.
        if (enabled_ && action_) action_(this);
    }
    /// The view a bar shows for the item (made on first use).
    std::shared_ptr<UIView> barView();
    /// The label shown for system items.
    std::string displayTitle() const;

private:
    void changed();
    std::string title_;
    std::shared_ptr<UIImage> image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStylePlain;
    bool enabled_ = true;
    // The caller's own view is kept apart from the view handed to the bar, so customView() stays
    // null for an item that was given none.
    std::shared_ptr<UIView> customView_, barView_;
    CGFloat width_ = 0;
    long tag_ = 0;
    int systemItem_ = -1;
    std::shared_ptr<UIColor> tint_;
    std::shared_ptr<UIMenu> menu_;
    Action action_;
};
using UIBarButtonItemRef = std::shared_ptr<UIBarButtonItem>;

class UINavigationItem {
public:
    explicit UINavigationItem(std::string title = "") : title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) {
        title_ = t;
        changed();
    }
    std::shared_ptr<UIView> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> v) {
        titleView_ = std::move(v);
        changed();
    }
    // The single-item methods work on the same list as the plural ones. With left_ holding A and B
    // this returns A; setLeftBarButtonItem(C) then leaves only C, and a null argument leaves the
    // list empty.
    UIBarButtonItemRef leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(UIBarButtonItemRef i) {
        left_.clear();
        if (i) left_.push_back(std::move(i));
        changed();
    }
    UIBarButtonItemRef rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(UIBarButtonItemRef i) {
        right_.clear();
        if (i) right_.push_back(std::move(i));
        changed();
    }
    // Refers to the live list, so take a copy before calling a setter while iterating over it.
    const std::vector<UIBarButtonItemRef>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<UIBarButtonItemRef> items) {
        left_ = std::move(items);
        changed();
    }
    const std::vector<UIBarButtonItemRef>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<UIBarButtonItemRef> items) {
        right_ = std::move(items);
        changed();
    }
    UIBarButtonItemRef backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(UIBarButtonItemRef i) {
        back_ = std::move(i);
        changed();
    }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h) {
        hidesBack_ = h;
        changed();
    }
    const std::string& prompt() const { return prompt_; }
    void setPrompt(const std::string& p) { prompt_ = p; }

private:
    // onChange_ has no public setter; friendship is how the bar gets at it.
    friend class UINavigationBar;
    // The bar that shows this item rebuilds itself when the item changes there.
    void changed() const {
        // With no callback set, a change is just stored and takes effect when a bar next reads the
        // item.
        if (onChange_) onChange_();
    }
    std::string title_, prompt_;
    std::shared_ptr<UIView> titleView_;
    std::vector<UIBarButtonItemRef> left_, right_;
    UIBarButtonItemRef back_;
    bool hidesBack_ = false;
    // There is room for one listener, so a second assignment replaces the first. Items are shared
    // and can outlive a bar, so a callback that captures a bar must be cleared before that bar
    // goes away.
    std::function<void()> onChange_;
};
using UINavigationItemRef = std::shared_ptr<UINavigationItem>;

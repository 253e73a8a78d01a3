/*
 * An optional message is usually a pair: a respondsTo query that answers false, and a method with
 * a harmless default. A client that takes part overrides both, since overriding the method alone
 * leaves the query at false. The sheet keeps one delegate in its base class and finds the icon
 * messages by casting it. Rows own their buttons, and the sheet's stack shares ownership of the
 * controllers put in it, so these live at least as long as they stay listed.
 */
#pragma once
// The icon action sheet: rows of labelled icon buttons between thin dividers,
// headed by section labels, above Cancel. An icon reports to the delegate,
// which decides whether the sheet closes first. A second level slides a
// sub-controller in from the right under a toolbar with Back, a title and Done.

#include "MQActionSheetSection.h"
#include "MQActionSheetToolbar.h"
#include "MQActionSheetViewController.h"

#include <Foundation/Plist.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIImage.h>

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MQIconActionSheetSectionButton;
class MQIconActionSheetViewController;
class UIGestureRecognizer;
class UIPageControl;
class UIVisualEffectView;

// Extends the base sheet's delegate, so one object serves both roles. The selection message on the
// next line is pure virtual and must be implemented; the others have defaults.
class MQIconActionSheetViewControllerDelegate : public MQActionSheetViewControllerDelegate {
public:
    virtual bool dismissActionSheetWithIconSelected(MQIconActionSheetSectionButton* button,
                                                    MQIconActionSheetViewController* sheet) = 0;
    virtual bool respondsToShouldDismissActionSheetWithIconSelected() const { return false; }
    // Defaults to true, so a delegate that leaves this alone does not hold the sheet open.
    virtual bool shouldDismissActionSheetWithIconSelected(MQIconActionSheetSectionButton*,
                                                          MQIconActionSheetViewController*) {
        return true;
    }
    virtual bool respondsToDoneTapped() const { return false; }
    // The second argument is a plain pointer that passes no ownership; a delegate that wants to
    // keep the controller needs its own shared reference.
    virtual bool doneTappedFromSheet(MQIconActionSheetViewController*, UIViewController*) { return false; }
    virtual void backTappedFromSheet(MQIconActionSheetViewController*, UIViewController*) {}
    virtual bool respondsToIconSelected() const { return false; }
    virtual bool iconSelected(MQIconActionSheetSectionButton*, MQIconActionSheetViewController*) { return false; }
};

/// For pushed sub-controllers; every message optional.
class MQIconActionSheetTransitionProtocol {
public:
    virtual ~MQIconActionSheetTransitionProtocol() = default;
    virtual bool respondsToShouldAddGestureRecognizer() const { return false; }
    virtual bool sheetShouldAddGestureRecognizer(MQIconActionSheetViewController*, UIGestureRecognizer*) {
        // Accepts the recognizer by default; a controller whose own touches would clash with it
        // returns false and also answers true to the query above.
        return true;
    }
    virtual bool respondsToAboutToShow() const { return false; }
    virtual void aboutToShowFromSheet(MQIconActionSheetViewController*) {}
    virtual bool respondsToAboutToHide() const { return false; }
    virtual void aboutToHideFromSheet(MQIconActionSheetViewController*) {}
};

// A button that carries its own context, so a delegate can tell icons apart without a lookup
// table. Values in its data map are type-erased: reading one takes std::any_cast with exactly the
// stored type, and a missing key should be looked up with find, since operator[] would insert an
// empty entry.
class MQIconActionSheetSectionButton : public UIButton {
public:
    explicit MQIconActionSheetSectionButton(CGRect frame = CGRectZero);
    void setEnabled(bool enabled) override;
    std::string desc;
    // Not owned: null until set, and valid only while something else keeps the image view alive.
    UIImageView* buttonImageViewReference = nullptr;
    /// Client values (the import sheet keeps the photo asset under "Asset").
    std::map<std::string, std::any> data;
};

class MQIconActionSheetSectionButtonRow : public MQActionSheetSection {
public:
    static std::shared_ptr<MQIconActionSheetSectionButtonRow> initAndAppendToActionSheet(
        MQIconActionSheetViewController* sheet);
    std::shared_ptr<MQIconActionSheetSectionButton> makeNewButtonWithLabel(const std::string& label,
                                                                           const UIImageRef& icon);
    std::shared_ptr<MQIconActionSheetSectionButton> makeNewButtonWithLabel(const std::string& label, double width,
                                                                           CGSize imageSize);
    double buttonWidth() const;
    double layoutStartX() const;
    std::shared_ptr<UILabel> createLabel(const std::string& text) const;
    void changePage();
    void scrollViewDidEndDecelerating(UIScrollView*) override;
    // Every scroll movement is passed on as an animated visibility update, so an override of
    // setButtonVisibilityAnimated runs many times during one drag and should stay cheap.
    void scrollViewDidScroll(UIScrollView*) override { setButtonVisibilityAnimated(true); }
    bool respondsToSetButtonVisibilityAnimated() const override { return true; }
    // Empty here although the query above answers true: callers may send the message to any row,
    // and a subclass gives it an effect.
    void setButtonVisibilityAnimated(bool) override {}

    // Returns the row's own list, not a copy. Adding a button while iterating over it can
    // invalidate the iterators.
    const std::vector<std::shared_ptr<MQIconActionSheetSectionButton>>& buttons() const { return buttons_; }
    bool centerButtonsInRow = false;
    std::shared_ptr<UIPageControl> groupPageControl;
    long layoutPaddingX = 0;

private:
    std::vector<std::shared_ptr<MQIconActionSheetSectionButton>> buttons_;
};

class MQActionSheetSectionDivider : public MQActionSheetSection {
public:
    static std::shared_ptr<MQActionSheetSectionDivider> initAndAppendToActionSheet(MQActionSheetViewController* sheet);
    void drawRect(CGRect rect) override;
};

class MQIconActionSheetViewController : public MQActionSheetViewController {
public:
    MQIconActionSheetViewController();
    static std::shared_ptr<MQIconActionSheetViewController> make();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void cleanup() override;

    void iconSelected(MQIconActionSheetSectionButton* button);
    // Same push with an empty bar title.
    void pushViewController(const std::shared_ptr<UIViewController>& controller) { pushViewController(controller, ""); }
    void pushViewController(const std::shared_ptr<UIViewController>& controller, const std::string& barTitle);
    void popViewController();
    void tapDone();
    void tapBack();
    void removeDoneButton();
    void restoreDoneButton();
    static std::shared_ptr<UILabel> createLabel(const std::string& text);
    unsigned supportedInterfaceOrientations() const;

    // Cast anew on each call, so it follows a changed delegate. The result is null when there is
    // no delegate or when it implements only the base protocol, so callers test it before use.
    std::shared_ptr<MQIconActionSheetViewControllerDelegate> iconDelegate() const {
        return std::dynamic_pointer_cast<MQIconActionSheetViewControllerDelegate>(delegate());
    }
    const std::vector<std::shared_ptr<UIViewController>>& viewControllerStack() const { return stack_; }
    // This and the next two getters lend plain pointers that stay null until the view exists; the
    // sheet keeps ownership.
    MQActionSheetToolbar* secondLevelToolbar() const { return secondLevelToolbar_.get(); }
    UIBarButtonItem* subviewDone() const { return subviewDone_.get(); }
    UIButton* subviewBackButton() const { return subviewBackButton_.get(); }
    std::string subviewTitleText() const;
    void setSubviewTitleText(const std::string& text);
    bool doneButtonEnabled() const;
    void setDoneButtonEnabled(bool enabled);
    const std::string& selectedDesc() const { return selectedDesc_; }

    std::string doneButtonTitle;
    bool doneButtonIsHidden = false;

private:
    void attachTapRecognizer(UIViewController* controller);
    void updateCardMask();
    // Shared ownership keeps a pushed controller alive even when the caller drops its own
    // reference.
    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<MQActionSheetToolbar> secondLevelToolbar_;
    std::shared_ptr<UILabel> subviewTitle_;
    std::shared_ptr<UIView> subviewTitleView_;
    std::shared_ptr<UIBarButtonItem> subviewBack_, subviewDone_, flexibleSpace_, titleItem_;
    std::shared_ptr<UIButton> subviewBackButton_;
    std::shared_ptr<UIGestureRecognizer> tapRecognizer_;
    std::shared_ptr<UIVisualEffectView> blurBackingView_;
    std::string selectedDesc_;
    long secondLevelToolbarWidth_ = 0, secondLevelToolbarOffset_ = 4;
    long backingViewFrameHeightBeforeResize_ = 0, backingViewFrameYBeforeResize_ = 0;
};

/*
 * Runs a sheet whose card shows rows of icon buttons and a stack of further pages that slide in
 * beside them. A row places each button as it is added and hands its taps to the sheet, which lets
 * the delegate decide whether to close and then reports the choice. Pages share parentGroupView_
 * with the rows: a push slides that group left and then grows the card if needed, and a pop
 * restores the card first and then slides back. The card's mask has a fixed shape, so it has to be
 * rebuilt after the card's height changes.
 */
#include "MQIconActionSheetViewController.h"

#include "MQSheetSupport.h"
#include "MarlquinImageUtilities.h"
#include "MarlquinUtilities.h"

#include <CoreGraphics/CGPath.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIPageControl.h>
#include <UIKit/UIVisualEffectView.h>

#include <cmath>

using mqsheets::isPad;

// ---- button ----

MQIconActionSheetSectionButton::MQIconActionSheetSectionButton(CGRect frame) : UIButton(frame, UIButtonTypeCustom) {
    // While one icon is held down, no other view in the window gets touches, so two icons cannot
    // be chosen at once.
    setExclusiveTouch(true);
}

void MQIconActionSheetSectionButton::setEnabled(bool enabled) {
    setAlpha(enabled ? 1.0 : 0.4);
    UIButton::setEnabled(enabled);
}

// ---- divider ----

std::shared_ptr<MQActionSheetSectionDivider> MQActionSheetSectionDivider::initAndAppendToActionSheet(
    MQActionSheetViewController* sheet) {
    auto divider = std::make_shared<MQActionSheetSectionDivider>();
    MQActionSheetSection::setUp(divider);
    divider->setFrame(CGRectMake(0, 0, sheet->view()->bounds().size.width, 1));
    // The view must not be opaque, because drawRect paints a translucent line and the card has to
    // show through it.
    divider->setOpaque(false);
    divider->setBackgroundColor(UIColor::clearColor());
    divider->setController(sheet);
    sheet->appendSection(divider);
    return divider;
}

void MQActionSheetSectionDivider::drawRect(CGRect) {
    auto c = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(c, UIColor::colorWithRed(0, 0, 0, 0.15)->CGColor());
    CGContextFillRect(c, CGRectMake(0, 0, bounds().size.width, 1));
}

// ---- row ----

std::shared_ptr<MQIconActionSheetSectionButtonRow> MQIconActionSheetSectionButtonRow::initAndAppendToActionSheet(
    MQIconActionSheetViewController* sheet) {
    auto row = std::make_shared<MQIconActionSheetSectionButtonRow>();
    MQActionSheetSection::setUp(row);
    // Taken before the append, while groupings() still tells whether this is the first row. The
    // first row starts 20 points higher, the same distance that a button leaves above its image.
    double y = sheet->groupings().empty() ? -20 : 0;
    row->setFrame(CGRectMake(0, y, sheet->view()->bounds().size.width, 130));
    // The controller has to be set before buttons are made: layoutStartX reads its edge inset and
    // each button's tap handler captures it.
    row->setController(sheet);
    row->setClipsToBounds(true);
    sheet->appendSection(row);
    return row;
}

// Paged rows choose the width so that three icons fit a page on common phones: 375 / 100 and 320 /
// 90 both give 3 after truncation.
double MQIconActionSheetSectionButtonRow::buttonWidth() const {
    if (usePaging_) return groupBackingView_->frame().size.width > 320 ? 100 : 90;
    return isPad() ? 85 : 80;
}

double MQIconActionSheetSectionButtonRow::layoutStartX() const {
    double inset = controller_ ? controller_->edgeInset() : 0;
    if (usePaging_) return inset + 10;
    return isPad() ? 10 : inset;
}

std::shared_ptr<UILabel> MQIconActionSheetSectionButtonRow::createLabel(const std::string& text) const {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(11));
    label->setTextColor(UIColor::blackColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setBackgroundColor(UIColor::clearColor());
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    label->setText(text);
    double w = buttonWidth();
    if (usePaging_) {
        // A paged label is a single line as wide as its button.
        double h = std::trunc(label->sizeThatFits(CGSizeMake(1e6, 1e6)).height);
        label->setFrame(CGRectMake(0, 87, w, h));
    } else {
        label->setNumberOfLines(2);
        label->setLineBreakMode(NSLineBreakByWordWrapping);
        // An unpaged label wraps to at most two lines in a 60 point column centred in the button.
        // For an 80 point button x is (80 - 60) / 2 = 10; for 85 points 12.5 is cut to 12.
        double h = label->sizeThatFits(CGSizeMake(60, 1e6)).height;
        label->setFrame(CGRectMake(double(long(w - 60) / 2), 87, 60, h));
    }
    return label;
}

std::shared_ptr<MQIconActionSheetSectionButton> MQIconActionSheetSectionButtonRow::makeNewButtonWithLabel(
    const std::string& label, const UIImageRef& icon) {
    // Without an icon the image view gets size zero, and the button still has its label and its
    // place in the row.
    auto button = makeNewButtonWithLabel(label, buttonWidth(), icon ? icon->size() : CGSizeZero);
    if (button->buttonImageViewReference) button->buttonImageViewReference->setImage(icon);
    return button;
}

std::shared_ptr<MQIconActionSheetSectionButton> MQIconActionSheetSectionButtonRow::makeNewButtonWithLabel(
    const std::string& text, double w, CGSize imageSize) {
    // Adds one button after those already in the row and then works out the scroll area anew, so
    // buttons have to be made in display order.
    auto label = createLabel(text);
    auto imageView = std::make_shared<UIImageView>(
        CGRectMake(double(long((w - imageSize.width) / 2)), 20, imageSize.width, imageSize.height));
    double width = bounds().size.width;
    size_t n = buttons_.size();
    double x = layoutStartX();
    if (n > 0) {
        double previousRight = CGRectGetMaxX(buttons_.back()->frame());
        if (!usePaging_) {
            x = previousRight;
        } else {
            // k is the number of buttons per page, at least 1 so the modulo below cannot divide by
            // zero in a very narrow row. With a width of 320 and 90 point buttons k is 3, so the
            // fourth button (n = 3) opens the second page at x = 320 + layoutPaddingX, while the
            // second and third follow the button before them.
            long k = std::max<long>(1, long(long(width) / w));
            x = (long(n) % k != 0) ? previousRight : double(long(n) / k) * width + double(layoutPaddingX);
        }
    }
    auto button = std::make_shared<MQIconActionSheetSectionButton>(CGRectMake(x, 0, w, 90));
    button->setShowsTouchWhenHighlighted(true);
    // The cast is unchecked: rows holding icon buttons must belong to an
    // MQIconActionSheetViewController. The handler keeps this plain pointer, so the sheet has to
    // outlive the button.
    auto* sheet = static_cast<MQIconActionSheetViewController*>(controller_);
    button->addTarget(
        this,
        [sheet](UIControl* c) {
            if (sheet) sheet->iconSelected(static_cast<MQIconActionSheetSectionButton*>(c));
        },
        UIControlEventTouchUpInside);
    button->desc = text;
    groupBackingView_->addSubview(button);
    buttons_.push_back(button);
    n = buttons_.size();

    double contentWidth;
    if (usePaging_) {
        long perPage = std::max<long>(1, long(width / w));
        // Rounds up to whole pages with n already counting the new button: at 3 per page, 3
        // buttons give 1 page and 4 give 2.
        long pages = long(n - 1) / perPage + 1;
        if (groupPageControl) groupPageControl->setNumberOfPages(pages);
        contentWidth = width * double(pages);
    } else {
        contentWidth = CGRectGetMaxX(button->frame()) + double(layoutPaddingX);
    }
    // Going back to the full bounds also undoes the 30 point shift that an earlier button may have
    // caused below.
    groupBackingView_->setFrame(bounds());
    groupBackingView_->setContentSize(CGSizeMake(contentWidth + (centerButtonsInRow ? 0 : w / 2),
                                                 button->frame().origin.y + button->frame().size.height));
    if (centerButtonsInRow) {
        double inset = controller_ ? controller_->edgeInset() : 0;
        // K is the width between the edge insets and E the right edge of the newest button. Icons
        // are shifted only while they fit. On a phone with width 320, inset 10 and two 80 point
        // buttons, K is 300 and E is 170, so the offset is -(300 - 10 - 170) / 2 = -60, which
        // moves the icons 60 points right.
        long K = long(groupBackingView_->frame().size.width - 2 * inset);
        long E = long(CGRectGetMaxX(button->frame()));
        if (K > E) {
            if (isPad()) {
                CGRect f = groupBackingView_->frame();
                groupBackingView_->setFrame(CGRectMake(30, f.origin.y, f.size.width, f.size.height));
            } else {
                groupBackingView_->setContentOffset(CGPointMake(-double(long(K - long(layoutStartX()) - E) / 2), 0));
            }
        } else {
            // Once the icons no longer fit, the negative offset left by an earlier button must go,
            // or the row would start shifted.
            groupBackingView_->setContentOffset(CGPointMake(0, 0));
        }
    }
    button->addSubview(label);
    button->addSubview(imageView);
    // A plain pointer, valid only as long as the image view remains a subview of the button.
    button->buttonImageViewReference = imageView.get();
    return button;
}

void MQIconActionSheetSectionButtonRow::changePage() {
    if (!groupPageControl) return;
    // The page control's own width serves as the page width here, whereas
    // scrollViewDidEndDecelerating uses the scroll view's. The two must be equally wide for dots
    // and pages to agree.
    CGSize size = groupPageControl->frame().size;
    groupBackingView_->scrollRectToVisible(
        CGRectMake(size.width * double(groupPageControl->currentPage()), 0, size.width, size.height), true);
}

void MQIconActionSheetSectionButtonRow::scrollViewDidEndDecelerating(UIScrollView*) {
    if (!groupPageControl) return;
    double width = groupBackingView_->frame().size.width;
    if (width <= 0) return;
    // Rounds to the nearest page. At width 320, offset 150 gives floor(-10 / 320) + 1 = 0 and
    // offset 170 gives floor(10 / 320) + 1 = 1.
    groupPageControl->setCurrentPage(long(std::floor((groupBackingView_->contentOffset().x - width / 2) / width)) + 1);
}

// ---- sheet ----

MQIconActionSheetViewController::MQIconActionSheetViewController() { doneButtonTitle = mqsheets::text("Done"); }

// Sheets are to be created through here, because this sets tapRecognizer_, which
// attachTapRecognizer puts on each pushed page that does not refuse it. A tap on the page takes
// the focus from a text field inside it, which closes the keyboard. The handler does not capture
// the sheet, so no ownership cycle arises.
std::shared_ptr<MQIconActionSheetViewController> MQIconActionSheetViewController::make() {
    auto sheet = std::make_shared<MQIconActionSheetViewController>();
    std::weak_ptr<MQIconActionSheetViewController> weak = sheet;
    auto tap = std::make_shared<UITapGestureRecognizer>([](UIGestureRecognizer* g) {
        if (g->view()) {
            if (auto* r = MQActionSheetViewController::findFirstResponderView(g->view())) r->resignFirstResponder();
        }
    });
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    sheet->tapRecognizer_ = tap;
    return sheet;
}

void MQIconActionSheetViewController::loadView() {
    MQActionSheetViewController::loadView();
    double w = backingView_->frame().size.width;
    // The second level's bar waits just past the card's right edge until a push slides it in.
    secondLevelToolbar_ = std::make_shared<MQActionSheetToolbar>(CGRectMake(w, 0, w + 8, 44));
    backingView_->addSubview(secondLevelToolbar_);
    subviewBackButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    subviewBackButton_->setFrame(CGRectMake(0, 0, 120, 44));
    subviewBackButton_->addTarget(
        this, [this](UIControl*) { tapBack(); }, UIControlEventTouchUpInside);
    subviewBack_ = UIBarButtonItem::itemWithCustomView(subviewBackButton_);
    subviewTitleView_ = std::make_shared<UIView>(CGRectMake(0, 0, 140, 44));
    subviewTitle_ = std::make_shared<UILabel>(subviewTitleView_->bounds());
    subviewTitle_->setTextAlignment(NSTextAlignmentCenter);
    subviewTitle_->setFont(UIFont::boldSystemFontOfSize(17));
    subviewTitle_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    subviewTitleView_->addSubview(subviewTitle_);
    titleItem_ = UIBarButtonItem::itemWithCustomView(subviewTitleView_);
    flexibleSpace_ = UIBarButtonItem::flexibleSpaceItem();
    subviewDone_ = UIBarButtonItem::itemWithTitle(doneButtonTitle, UIBarButtonItemStyleDone,
                                                  [this](UIBarButtonItem*) { tapDone(); });
    // The same flexible item stands on both sides of the title and shares out the free room. Done
    // comes last, which removeDoneButton and restoreDoneButton rely on.
    secondLevelToolbar_->setItems({subviewBack_, flexibleSpace_, titleItem_, flexibleSpace_, subviewDone_});
}

void MQIconActionSheetViewController::viewDidLoad() {
    MQActionSheetViewController::viewDidLoad();
    cancelButton_->setTitle(mqsheets::text("Cancel"), UIControlStateNormal);
    cancelButton_->setBackgroundColor(UIColor::whiteColor());
    subviewBackButton_->setTitle(mqsheets::text("Back"), UIControlStateNormal);
    subviewBackButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    subviewBackButton_->setContentEdgeInsets(UIEdgeInsetsMake(0, isPad() ? 8 : 28, 0, 0));
    double w = isPad() ? 360 : UIScreen::mainScreen()->bounds().size.width;
    bottomMarginView_->setBackgroundColor(UIColor::colorWithHue(0, 0, 0.96, 1));
    bottomMarginView_->setHidden(false);
    secondLevelToolbarOffset_ = 4;
    secondLevelToolbarWidth_ = long(w + 8);
    CGRect t = secondLevelToolbar_->frame();
    // Puts the bar's left edge at w, since a centre of w plus half the bar's width leaves the edge
    // there.
    secondLevelToolbar_->setCenter(CGPointMake(w + t.size.width / 2, t.origin.y + t.size.height / 2));
    // What follows is for phones only: a blur behind the sections, which shows because the card is
    // half transparent and the views above it are not opaque.
    if (isPad()) return;
    blurBackingView_ = std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleExtraLight));
    blurBackingView_->setFrame(backingView_->bounds());
    blurBackingView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    backingView_->insertSubviewBelowSubview(blurBackingView_, parentGroupView_.get());
    backingView_->setBackgroundColor(UIColor::colorWithWhite(1, 0.5));
    backingView_->setOpaque(false);
    parentGroupView_->setOpaque(false);
    bottomMarginView_->setBackgroundColor(UIColor::clearColor());
}

void MQIconActionSheetViewController::viewWillAppear(bool animated) {
    MQActionSheetViewController::viewWillAppear(animated);
    updateCardMask();
}

// The card: the sections and the Cancel area as two squircles with a gap
// between. The blur view fills the card and is clipped with it. The shape
// follows the card when a second level grows or shrinks it.
void MQIconActionSheetViewController::updateCardMask() {
    // Call this after the card's frame has its final size. On the iPad the card is left unmasked.
    if (isPad() || !backingView_) return;
    CGSize size = backingView_->frame().size;
    auto path = CGPathCreateMutable();
    // The lower 57 points are the Cancel area, with a gap of edgeInset_ above it. For a card 400
    // high and an inset of 8, the sections take 0 to 335 and Cancel takes 343 to 400.
    CGPathAddPath(path, nullptr,
                  MarlquinImageUtilities::constructSquircleInRect(
                      CGRectMake(0, 0, size.width, size.height - 57 - edgeInset_), 15));
    CGPathAddPath(path, nullptr,
                  MarlquinImageUtilities::constructSquircleInRect(CGRectMake(0, size.height - 57, size.width, 57), 15));
    auto mask = CAShapeLayer::layer();
    mask->setPath(path);
    mask->setFillColor(UIColor::blackColor()->CGColor());
    backingView_->layer()->setMask(mask);
}

void MQIconActionSheetViewController::viewDidAppear(bool animated) {
    MQActionSheetViewController::viewDidAppear(animated);
    for (auto& s : groupings_)
        if (s->respondsToSetButtonVisibilityAnimated()) s->setButtonVisibilityAnimated(false);
    // The delayed block holds the sheet weakly, so a sheet closed within the 0.35 seconds is not
    // kept alive just to flash its scroll bars.
    std::weak_ptr<UIViewController> weak = sharedController();
    MarlquinUtilities::runBlock(
        [weak] {
            auto self = std::static_pointer_cast<MQIconActionSheetViewController>(weak.lock());
            if (!self) return;
            for (auto& s : self->groupings_) s->groupBackingView()->flashScrollIndicators();
        },
        0.35);
    actionSheetTitle_->setFont(UIFont::preferredFontForTextStyle(UIFontTextStyleHeadline));
    actionSheetTitle_->setTextColor(UIColor::blackColor());
    subviewBackButton_->setTitleFont(
        UIFont::systemFontOfSize(UIFont::preferredFontForTextStyle(UIFontTextStyleHeadline)->pointSize()));
    subviewBackButton_->setTitleColor(view()->tintColor(), UIControlStateNormal);
    secondLevelToolbar_->setTintColor(view()->tintColor());
    CGRect t = secondLevelToolbar_->frame();
    secondLevelToolbar_->setFrame(CGRectMake(t.origin.x + double(secondLevelToolbarOffset_), t.origin.y,
                                             double(secondLevelToolbarWidth_), t.size.height));
    // The title moves 11 points right (as content inset: a title inset would narrow the title here).
    UIEdgeInsets insets = subviewBackButton_->contentEdgeInsets();
    subviewBackButton_->setContentEdgeInsets(
        UIEdgeInsetsMake(insets.top, insets.left + 11, insets.bottom, insets.right));
    CGRect tv = subviewTitleView_->frame();
    subviewTitleView_->setFrame(
        CGRectMake(tv.origin.x, tv.origin.y, std::max<double>(0, tv.size.width - 11), tv.size.height));
    // Back takes the room of what it shows (chevron and word), not its background's, so the bar's title can
    // stand over the card's middle.
    subviewBack_->setWidth(subviewBackButton_->contentEdgeInsets().left +
                           subviewBackButton_->titleLabel()->intrinsicContentSize().width + 4);
    // The back chevron in the tint colour.
    if (auto back = mqsheets::frameworkImage("MQIconActionSheet_Button_Nav_Back-v04-style11.png")) {
        CGSize s = back->size();
        // On phones 20 transparent points are added on the left of the chevron, as part of the
        // picture.
        double x = isPad() ? 0 : 20;
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(s.width + x, s.height), false, 0);
        back->drawInRect(CGRectMake(x, 0, s.width, s.height));
        auto c = UIGraphicsGetCurrentContext();
        // Source-atop paints only where the image already has coverage, so the fill recolours the
        // chevron and leaves its transparent surroundings alone.
        CGContextSetBlendMode(c, kCGBlendModeSourceAtop);
        CGContextSetFillColorWithColor(c, view()->tintColor()->CGColor());
        CGContextFillRect(c, CGRectMake(x, 0, s.width, s.height));
        auto tinted = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        subviewBackButton_->setBackgroundImage(tinted, UIControlStateNormal);
    }
}

void MQIconActionSheetViewController::cleanup() {
    MQActionSheetViewController::cleanup();
    // Otherwise the text of the last chosen icon would remain after the sheet is done.
    selectedDesc_.clear();
}

// The choice is recorded first, even with no delegate. A delegate whose iconSelected returns true
// has dealt with the tap, and nothing more happens. Otherwise dismissActionSheetWithIconSelected
// is called in one of three ways: at once with the sheet left open, at once after starting to
// close the popover, or when the modal dismissal has finished.
void MQIconActionSheetViewController::iconSelected(MQIconActionSheetSectionButton* button) {
    if (!button) return;
    selectedDesc_ = button->desc;
    auto d = iconDelegate();
    if (!d) return;
    if (d->respondsToIconSelected() && d->iconSelected(button, this)) return;
    // The sheet closes unless the delegate implements the question and answers no.
    bool close = !(d->respondsToShouldDismissActionSheetWithIconSelected() &&
                   !d->shouldDismissActionSheetWithIconSelected(button, this));
    // A strong reference, so that the button still exists when the dismissal completes, even if
    // its row has gone by then.
    auto keepButton = std::static_pointer_cast<MQIconActionSheetSectionButton>(button->sharedView());
    if (!close) {
        d->dismissActionSheetWithIconSelected(button, this);
        return;
    }
    if (popover_) {
        popover_->dismissPopoverAnimated(true);
        popover_.reset();
        d->dismissActionSheetWithIconSelected(button, this);
        return;
    }
    std::weak_ptr<UIViewController> weak = sharedController();
    std::weak_ptr<MQIconActionSheetViewControllerDelegate> weakDelegate = d;
    dismissModalWithCompletion([weak, weakDelegate, keepButton] {
        auto self = std::static_pointer_cast<MQIconActionSheetViewController>(weak.lock());
        auto del = weakDelegate.lock();
        // If the sheet or the delegate has gone in the meantime, the choice is not reported.
        if (self && del) del->dismissActionSheetWithIconSelected(keepButton.get(), self.get());
    });
}

// A page can refuse the recogniser through the transition protocol; one that does not implement
// that question gets it. The search below keeps it from being added twice to the same view.
void MQIconActionSheetViewController::attachTapRecognizer(UIViewController* controller) {
    auto* t = dynamic_cast<MQIconActionSheetTransitionProtocol*>(controller);
    if (t && t->respondsToShouldAddGestureRecognizer() &&
        !t->sheetShouldAddGestureRecognizer(this, tapRecognizer_.get()))
        return;
    auto& existing = controller->view()->gestureRecognizers();
    if (std::find(existing.begin(), existing.end(), tapRecognizer_) == existing.end())
        controller->view()->addGestureRecognizer(tapRecognizer_);
}

void MQIconActionSheetViewController::pushViewController(const std::shared_ptr<UIViewController>& c,
                                                         const std::string& barTitle) {
    if (!c) return;
    view();
    // The page now on top is told that it will be hidden before the new one joins the stack, while
    // back() still means the old page.
    if (!stack_.empty())
        if (auto* t = dynamic_cast<MQIconActionSheetTransitionProtocol*>(stack_.back().get());
            t && t->respondsToAboutToHide())
            t->aboutToHideFromSheet(this);
    double a = backingView_->center().x, b = firstLevelToolbar_->center().y;
    stack_.push_back(c);
    // Without a popover, popViewController puts the card back to this height and y, so they must
    // be read before the card grows.
    backingViewFrameHeightBeforeResize_ =
        long(isPad() ? view()->frame().size.height : backingView_->frame().size.height);
    backingViewFrameYBeforeResize_ = long(backingView_->frame().origin.y);
    // N is the card height that the new page needs. With the group at y 44, a page of 300 and a
    // bottom margin of 65, N is 409; in a view 568 high newY is then 159, which keeps the card's
    // bottom at the view's bottom.
    long N = long(parentGroupView_->frame().origin.y + c->view()->frame().size.height + double(bottomMargin_));
    double newY = popover_ ? 0 : double(long(view()->frame().size.height - double(N)));

    // Touches stay off until the last animation has ended, so that a page in motion cannot be
    // used.
    parentGroupView_->setUserInteractionEnabled(false);
    double sheetWidth = view()->frame().size.width, cardWidth = backingView_->frame().size.width;
    // The page starts transparent and one sheet width to the right. Subtracting the group's x
    // makes this work at any depth: with a sheet width of 320, the first page goes to 320 in a
    // group at 0 and the second to 640 in a group at -320. Both end at 0 once the group has moved
    // 320 left.
    c->view()->setAlpha(0);
    c->view()->setFrame(
        CGRectMake(sheetWidth - parentGroupView_->frame().origin.x, 0, cardWidth, c->view()->frame().size.height));
    parentGroupView_->addSubview(c->view());
    CGRect pg = parentGroupView_->frame();
    parentGroupView_->setFrame(CGRectMake(pg.origin.x, pg.origin.y, pg.size.width + cardWidth,
                                          std::max(pg.size.height, c->view()->frame().size.height)));
    subviewTitle_->setText(barTitle);
    if (auto* t = dynamic_cast<MQIconActionSheetTransitionProtocol*>(c.get()); t && t->respondsToAboutToShow())
        t->aboutToShowFromSheet(this);
    if (doneButtonIsHidden)
        removeDoneButton();
    else
        restoreDoneButton();
    // The flag counts for one transition only. It is read after aboutToShowFromSheet, so a page
    // can set it there, and is then cleared so that the next page gets its Done button back.
    doneButtonIsHidden = false;
    attachTapRecognizer(c.get());

    // The animation blocks work on these local copies and reach the sheet through the weak
    // pointer, so a sheet that goes away during the animation is not touched.
    auto group = parentGroupView_;
    auto first = firstLevelToolbar_;
    auto second = secondLevelToolbar_;
    auto card = backingView_;
    auto controllerView = c->view();
    double offset = double(secondLevelToolbarOffset_);
    long heightBefore = backingViewFrameHeightBeforeResize_;
    std::weak_ptr<UIViewController> weak = sharedController();
    UIView::animateWithDuration(
        0.35,
        [=] {
            CGPoint gc = group->center();
            group->setCenter(CGPointMake(gc.x - sheetWidth, gc.y));
            first->setCenter(CGPointMake(-a, b));
            second->setCenter(CGPointMake(a - offset, b));
            controllerView->setAlpha(1);
        },
        [=](bool) {
            auto self = std::static_pointer_cast<MQIconActionSheetViewController>(weak.lock());
            if (!self) return;
            // A push never shrinks the card: with 450 before and N = 409 only the touches are
            // turned on again, and with 300 the card grows in a second step.
            if (heightBefore >= N) {
                group->setUserInteractionEnabled(true);
                return;
            }
            // With resizing off, the growing card does not move or stretch the group. The mask is
            // restored when the growth has finished.
            group->setAutoresizingMask(UIViewAutoresizingNone);
            auto popover = self->popover_;
            UIView::animateWithDuration(
                0.175,
                [=] {
                    if (popover) popover->setPopoverContentSize(CGSizeMake(card->frame().size.width, double(N)));
                    CGRect f = card->frame();
                    card->setFrame(CGRectMake(f.origin.x, newY, f.size.width, double(N)));
                },
                [group, weak](bool) {
                    group->setAutoresizingMask(UIViewAutoresizingFlexibleBottomMargin);
                    group->setUserInteractionEnabled(true);
                    if (auto self = std::static_pointer_cast<MQIconActionSheetViewController>(weak.lock()))
                        self->updateCardMask();
                });
        });
}

void MQIconActionSheetViewController::popViewController() {
    if (stack_.empty()) return;
    parentGroupView_->setUserInteractionEnabled(false);
    double a = backingView_->center().x, b = firstLevelToolbar_->center().y;
    // P stays in stack_ until the slide has ended, so code that looks at stack_ before then still
    // finds the leaving page on top.
    auto P = stack_.back();
    // The recogniser is taken off the leaving page before it goes to the page below, as all pages
    // share the one object.
    P->view()->removeGestureRecognizer(tapRecognizer_);
    if (auto* t = dynamic_cast<MQIconActionSheetTransitionProtocol*>(P.get()); t && t->respondsToAboutToHide())
        t->aboutToHideFromSheet(this);
    std::shared_ptr<UIViewController> R;
    // R is the page that comes back into view, or null when the rows themselves do.
    if (stack_.size() >= 2) {
        R = stack_[stack_.size() - 2];
        if (auto* t = dynamic_cast<MQIconActionSheetTransitionProtocol*>(R.get()); t && t->respondsToAboutToShow())
            t->aboutToShowFromSheet(this);
        attachTapRecognizer(R.get());
    }
    auto card = backingView_;
    auto group = parentGroupView_;
    auto first = firstLevelToolbar_;
    auto second = secondLevelToolbar_;
    auto popover = popover_;
    CGSize frameSize = backingViewFrame_.size;
    double yBefore = double(backingViewFrameYBeforeResize_), hBefore = double(backingViewFrameHeightBeforeResize_);
    double sheetWidth = view()->frame().size.width;
    double offset = double(secondLevelToolbarOffset_);
    // Must be worked out now, because the page is erased from the stack only at the very end.
    bool onlyOne = stack_.size() == 1;
    std::weak_ptr<UIViewController> weak = sharedController();
    // The order is the reverse of a push: the card first returns to its earlier size, and only
    // then do the pages slide.
    UIView::animateWithDuration(
        0.175,
        [=] {
            if (popover) {
                popover->setPopoverContentSize(frameSize);
            } else {
                CGRect f = card->frame();
                card->setFrame(CGRectMake(f.origin.x, yBefore, f.size.width, hBefore));
            }
        },
        [=](bool) {
            if (auto self = std::static_pointer_cast<MQIconActionSheetViewController>(weak.lock()))
                self->updateCardMask();
            // With a popover the slide waits a further 0.25 seconds after the resize animation.
            UIView::animateWithDuration(
                0.35, popover ? 0.25 : 0, 0,
                [=] {
                    CGPoint gc = group->center();
                    group->setCenter(CGPointMake(gc.x + sheetWidth, gc.y));
                    double cw = card->frame().size.width;
                    // The toolbars change places only on the way back to the rows. Between two
                    // pages the second bar stays where it is.
                    if (onlyOne) {
                        first->setCenter(CGPointMake(a, b));
                        second->setCenter(CGPointMake(a + cw + offset, b));
                    }
                    if (R)
                        R->view()->setCenter(
                            CGPointMake(cw + R->view()->frame().size.width / 2, R->view()->center().y));
                    P->view()->setAlpha(0);
                },
                [=](bool) {
                    auto self = std::static_pointer_cast<MQIconActionSheetViewController>(weak.lock());
                    // The page's view is removed even when the sheet no longer exists; the
                    // captured P keeps the page alive until here.
                    P->view()->removeFromSuperview();
                    if (!self) return;
                    auto& stack = self->stack_;
                    // The page is looked up and not simply popped off the end, since the stack may
                    // have changed while the animation ran.
                    auto it = std::find(stack.begin(), stack.end(), P);
                    if (it != stack.end()) stack.erase(it);
                    group->setUserInteractionEnabled(true);
                    if (self->doneButtonIsHidden)
                        self->removeDoneButton();
                    else
                        self->restoreDoneButton();
                    self->doneButtonIsHidden = false;
                });
        });
}

void MQIconActionSheetViewController::tapDone() {
    auto d = iconDelegate();
    // Without a delegate that implements doneTapped the button does nothing. The delegate gets the
    // top page, or null when there is none, and the sheet closes only if it returns true.
    if (!d || !d->respondsToDoneTapped()) return;
    if (d->doneTappedFromSheet(this, stack_.empty() ? nullptr : stack_.back().get())) dismiss();
}

void MQIconActionSheetViewController::tapBack() {
    // Keeps the page alive for the delegate call below, which comes when the pop has been started
    // and not when its animations have ended.
    auto leaving = stack_.empty() ? nullptr : stack_.back();
    popViewController();
    if (auto d = iconDelegate()) d->backTappedFromSheet(this, leaving.get());
}

void MQIconActionSheetViewController::removeDoneButton() {
    auto items = secondLevelToolbar_->items();
    // Calling this twice is harmless: the last item is removed only if it is the Done button, so
    // Back and the title are never taken.
    if (!items.empty() && items.back() == subviewDone_) {
        items.pop_back();
        secondLevelToolbar_->setItems(items);
    }
}

void MQIconActionSheetViewController::restoreDoneButton() {
    // The title is set each time, so a new doneButtonTitle shows from the next transition on. The
    // button is appended only if it is not already last, which prevents a second one.
    subviewDone_->setTitle(doneButtonTitle);
    auto items = secondLevelToolbar_->items();
    if (items.empty() || items.back() != subviewDone_) {
        items.push_back(subviewDone_);
        secondLevelToolbar_->setItems(items);
    }
}

std::string MQIconActionSheetViewController::subviewTitleText() const {
    return subviewTitle_ ? subviewTitle_->text() : "";
}
void MQIconActionSheetViewController::setSubviewTitleText(const std::string& text) {
    // Loads the view if necessary, as the label is created in loadView. The getter does not do
    // this and answers with an empty string before loading.
    view();
    subviewTitle_->setText(text);
}
// Answers false before the view is loaded, whereas the setter loads it first.
bool MQIconActionSheetViewController::doneButtonEnabled() const { return subviewDone_ && subviewDone_->isEnabled(); }
void MQIconActionSheetViewController::setDoneButtonEnabled(bool enabled) {
    view();
    subviewDone_->setEnabled(enabled);
}

unsigned MQIconActionSheetViewController::supportedInterfaceOrientations() const {
    return isPad() ? UIInterfaceOrientationMaskAll : UIInterfaceOrientationMaskPortrait;
}

std::shared_ptr<UILabel> MQIconActionSheetViewController::createLabel(const std::string& text) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignmentLeft);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::fontWithName("Helvetica-Bold", 20));
    label->setText(text);
    // The limits are large enough to leave the text unbounded, so the label gets its natural size
    // on one line.
    CGSize s = label->sizeThatFits(CGSizeMake(1e6, 1e6));
    label->setFrame(CGRectMake(15, 0, s.width, s.height));
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    return label;
}

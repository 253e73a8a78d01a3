/*
 * Presents a modal list of title and subtitle rows and reports when it goes away. show() copies
 * the presenter's settings into a new screen, wraps that in a navigation controller and presents
 * it. The views come from two builders registered under nib names at the end, so registration has
 * to happen before a screen loads its view. Rows are measured with an off-screen cell that is
 * filled by the same code as the displayed ones, which keeps heights and text in step. The close
 * button and a swipe both end in closed(), which tells the delegate and releases the screen so
 * that show() works again.
 */
#include "MQTitleSubtitleController.h"

#include "MQAutoLayoutHelper.h"
#include "MQFrameworkNibs.h"
#include "MQStringHelper.h"
#include "MQViewHelper.h"
#include "MQViewStyling.h"
#include "MQFrameworkBundle.h"

#include <QuartzCore/CALayer.h>
#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>

// ---- Cell ----

void MQTitleSubtitleCell::configure(const std::string& title, const std::string& subtitle, CGFloat minimumLineHeight) {
    // The labels are held weakly, so a cell that was not built by the nib builder has none and its
    // text is simply not set.
    if (auto t = titleLabel.lock())
        t->setAttributedText(MQString::attributedString(title, minimumLineHeight, std::nullopt));
    if (auto s = subtitleLabel.lock())
        s->setAttributedText(MQString::attributedString(subtitle, minimumLineHeight, std::nullopt));
    // The frames depend on the height of the text, so new text needs a new layout pass even when a
    // reused cell keeps its bounds.
    setNeedsLayout();
}

// Both labels take the label colour and differ only in opacity, 1.0 against 0.7. The colours are
// derived again after a trait change, so a switch between light and dark reaches them.
void MQTitleSubtitleCell::applyColors() {
    if (auto t = titleLabel.lock()) t->setTextColor(UIColor::labelColor()->colorWithAlphaComponent(1.0));
    if (auto s = subtitleLabel.lock()) s->setTextColor(UIColor::labelColor()->colorWithAlphaComponent(0.7));
}

void MQTitleSubtitleCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    applyColors();
}

void MQTitleSubtitleCell::traitCollectionDidChange(const UITraitCollection& previous) {
    UITableViewCell::traitCollectionDidChange(previous);
    applyColors();
}

namespace {

// Height the label needs when wrapped at this width, or 0 without a label. The width is raised to
// at least 1 because the callers subtract 40 and a very narrow cell would give a negative value;
// 10000 is the upper bound for the height.
CGFloat labelHeight(const std::weak_ptr<UILabel>& weak, CGFloat width) {
    auto label = weak.lock();
    return label ? label->sizeThatFits(CGSizeMake(std::max<CGFloat>(1, width), 10000)).height : 0;
}

}  // namespace

// Stacks the labels by hand with 20 points at each side. In a cell 375 wide they get 335; a title
// 22 high sits at y 12 and the subtitle starts at 12 + 22 + 2 = 36.
void MQTitleSubtitleCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGFloat w = bounds().size.width - 40;
    const CGFloat titleHeight = labelHeight(titleLabel, w);
    if (auto t = titleLabel.lock()) t->setFrame(CGRectMake(20, 12, w, titleHeight));
    if (auto s = subtitleLabel.lock())
        s->setFrame(CGRectMake(20, 12 + titleHeight + 2, w, labelHeight(subtitleLabel, w)));
}

// Has to add up the same margins and gap as layoutSubviews(), plus 12 below. Two labels of 22 give
// 12 + 22 + 2 + 22 + 12 = 70. If only one of the two methods changes, text is cut off or gaps
// appear.
CGFloat MQTitleSubtitleCell::preferredHeight(CGFloat width) const {
    return 12 + labelHeight(titleLabel, width - 40) + 2 + labelHeight(subtitleLabel, width - 40) + 12;
}

// ---- List screen ----

MQTitleSubtitleTableVC::MQTitleSubtitleTableVC(std::vector<MQTitleSubtitleData> data)
    : UIViewController("MQTitleSubtitleTableVC"), bgColor(UIColor::systemBackgroundColor()), data(std::move(data)) {
    MQFrameworkBundle::bundle();
}

// Made on first use and then kept. The screen owns the button and the button owns its handler, so
// the handler captures the screen weakly; a strong capture would keep the screen alive for good.
const std::shared_ptr<UIBarButtonItem>& MQTitleSubtitleTableVC::closeButton() {
    if (!closeButton_) {
        std::weak_ptr<UIViewController> weak = sharedController();
        closeButton_ = UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemClose, [weak](UIBarButtonItem*) {
            if (auto self = std::static_pointer_cast<MQTitleSubtitleTableVC>(weak.lock())) self->closeButtonTapped();
        });
    }
    return closeButton_;
}

// Reads bgColor and the e-mail or website details once to set up the views, so they must be
// assigned before the view loads. A later change of the details does not alter the button's title
// or visibility.
void MQTitleSubtitleTableVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    navigationItem()->setRightBarButtonItems({closeButton()});
    auto self = std::dynamic_pointer_cast<MQTitleSubtitleTableVC>(sharedController());
    if (auto table = tableView.lock()) {
        table->registerNib(UINib::nibWithNibName("MQTitleSubtitleCell"), "MQTitleSubtitleCell");
        table->setAllowsSelection(false);
        table->setEstimatedRowHeight(120);
        table->setBackgroundColor(UIColor::clearColor());
        table->setTableDelegate(self);
        table->setDataSource(self);
        table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
        // Only the bottom inset is replaced, the other sides keep their values. It lets the last
        // rows scroll clear of the action button, which takes 52 + 20 = 72 points above the safe
        // area.
        UIEdgeInsets insets = table->contentInset();
        insets.bottom = 120;
        table->setContentInset(insets);
    }
    if (auto button = actionButton.lock()) {
        // E-mail wins if both details are set; didTapIconImageView() tests them in the same order,
        // so title and action belong together.
        if (emailDetails)
            button->setTitle(emailDetails->emailID);
        else if (websiteDetails)
            button->setTitle(websiteDetails->title);
        button->setBgColor(bgColor);
        MQUIView::applyBorder(*button, UIColor::colorWithWhite(1, 0.1), 0.5);
        button->layer()->setMasksToBounds(true);
        button->setDelegate(self);
        button->setHidden(!emailDetails && !websiteDetails);
    }
    applyFade();
    view()->setBackgroundColor(bgColor);
}

// Fades from the solid background at the bottom to the same colour at zero alpha at the top, so
// rows seem to vanish behind the action button. It runs again after layout and trait changes to
// follow the current size and colours.
void MQTitleSubtitleTableVC::applyFade() {
    auto fade = gradientView.lock();
    if (!fade) return;
    MQUIView::applyGradient(*fade, bgColor, bgColor->colorWithAlphaComponent(0), 0, 1, MQGradientPointLocation::bottom,
                            MQGradientPointLocation::top);
}

void MQTitleSubtitleTableVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (auto table = tableView.lock()) MQShareSafeArea(*view(), *table);
    applyFade();
}

void MQTitleSubtitleTableVC::traitCollectionDidChange(const UITraitCollection& previous) {
    UIViewController::traitCollectionDidChange(previous);
    // Traits can change before the view exists, and in UIKit asking for view() would load it too
    // early.
    if (!isViewLoaded()) return;
    applyFade();
    view()->setBackgroundColor(bgColor);
}

void MQTitleSubtitleTableVC::configure(UITableViewCell* cell, const NSIndexPath& indexPath) {
    auto* c = dynamic_cast<MQTitleSubtitleCell*>(cell);
    // A cell of another class or a row past the end of the data is left as it is.
    if (!c || indexPath.row() >= long(data.size())) return;
    const auto& row = data[size_t(indexPath.row())];
    // The displayed cells and the sizing cell both pass through here, so the minimum line height
    // of 22 enters the measured heights as well.
    c->configure(row.title, row.subtitle, 22);
    c->setBackgroundColor(UIColor::clearColor());
}

UITableViewCellRef MQTitleSubtitleTableVC::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    auto cell = table->dequeueReusableCellWithIdentifier("MQTitleSubtitleCell", indexPath);
    // The table must be given some cell, so an unexpected class is answered with a plain empty
    // one.
    if (!std::dynamic_pointer_cast<MQTitleSubtitleCell>(cell)) return std::make_shared<UITableViewCell>();
    configure(cell.get(), indexPath);
    return cell;
}

std::optional<CGFloat> MQTitleSubtitleTableVC::heightForRowAtIndexPath(UITableView* table,
                                                                       const NSIndexPath& indexPath) {
    // The sizing cell is built once from the nib and reused for later rows; it is never handed to
    // the table. If the nib yields no such cell, nullopt leaves the height to the table.
    if (!sizingCell_)
        for (auto& object : UINib::nibWithNibName("MQTitleSubtitleCell")->instantiateWithOwner(nullptr))
            if ((sizingCell_ = std::dynamic_pointer_cast<MQTitleSubtitleCell>(object))) break;
    if (!sizingCell_) return std::nullopt;
    configure(sizingCell_.get(), indexPath);
    return sizingCell_->preferredHeight(table->bounds().size.width);
}

// Fills the cell a second time just before it appears. This is harmless, since configure() only
// sets values taken from the row.
void MQTitleSubtitleTableVC::willDisplayCell(UITableView*, UITableViewCell* cell, const NSIndexPath& indexPath) {
    configure(cell, indexPath);
}

void MQTitleSubtitleTableVC::didTapIconImageView(MQIconImageView* view) {
    if (view != actionButton.lock().get()) return;
    if (emailDetails) {
        // Without a working mail setup the tap has no effect.
        if (!MFMailComposeViewController::canSendMail()) return;
        auto mail = std::make_shared<MFMailComposeViewController>();
        mail->setSubject(emailDetails->subject);
        // The false marks the body as plain text, not HTML.
        mail->setMessageBody(emailDetails->body, false);
        mail->setToRecipients({emailDetails->emailID});
        mail->setMailComposeDelegate(
            std::dynamic_pointer_cast<MFMailComposeViewControllerDelegate>(sharedController()));
        presentViewController(mail, true);
    } else if (websiteDetails) {
        NSURL url = NSURL::URLWithString(websiteDetails->url);
        if (url.isValid()) UIApplication::sharedApplication()->openURL(url, Plist::dictionary());
    }
}

// Closes the composer whether the mail was sent, saved, cancelled or failed; result and error are
// not looked at.
void MQTitleSubtitleTableVC::mailComposeController(MFMailComposeViewController* controller, MFMailComposeResult,
                                                   NSErrorPtr) {
    if (controller) controller->dismissViewControllerAnimated(true);
}

// The delegate hears of it only after the dismissal has finished. The weak capture means that a
// screen destroyed in the meantime reports nothing.
void MQTitleSubtitleTableVC::closeButtonTapped() {
    std::weak_ptr<UIViewController> weak = sharedController();
    dismissViewControllerAnimated(true, [weak] {
        auto self = std::static_pointer_cast<MQTitleSubtitleTableVC>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->titleSubtitleTableVCDidClose();
    });
}

// ---- Presenter ----

MQTitleSubtitleController::MQTitleSubtitleController(std::shared_ptr<UIViewController> presentingController,
                                                     std::vector<MQTitleSubtitleData> data, std::string title,
                                                     std::optional<MQEmailData> emailDetails)
    : title(std::move(title)),
      emailDetails(std::move(emailDetails)),
      data(std::move(data)),
      bgColor(UIColor::systemBackgroundColor()),
      presentingController_(std::move(presentingController)) {}

// Leaves emailDetails empty, which is what allows the screen to take its website branch.
MQTitleSubtitleController::MQTitleSubtitleController(std::shared_ptr<UIViewController> presentingController,
                                                     std::vector<MQTitleSubtitleData> data, std::string title,
                                                     std::optional<MQWebsiteData> websiteDetails)
    : title(std::move(title)),
      websiteDetails(std::move(websiteDetails)),
      data(std::move(data)),
      bgColor(UIColor::systemBackgroundColor()),
      presentingController_(std::move(presentingController)) {}

void MQTitleSubtitleController::show() {
    if (navigationController_ || !presentingController_) return;  // one list at a time
    // The screen gets copies, so changes made to this object after this point do not reach a list
    // that is already shown.
    titleSubtitleVC_ = std::make_shared<MQTitleSubtitleTableVC>(data);
    titleSubtitleVC_->emailDetails = emailDetails;
    titleSubtitleVC_->websiteDetails = websiteDetails;
    titleSubtitleVC_->bgColor = bgColor ? bgColor : UIColor::systemBackgroundColor();
    titleSubtitleVC_->setTitle(title);
    titleSubtitleVC_->setDelegate(weak_from_this());
    navigationController_ = std::make_shared<UINavigationController>(titleSubtitleVC_);
    // Set before presenting, because the presentation asks this delegate for its adaptive style
    // and later reports a swipe to it. weak_from_this() is empty unless a shared_ptr owns this
    // object; then no close would arrive and the next show() would be refused.
    navigationController_->presentationController()->setDelegate(weak_from_this());
    presentingController_->presentViewController(navigationController_, true);
}

// The delegate is called while both controllers are still set, so it can read them through the
// getters. For the same reason a show() made inside that callback does nothing; it works only
// after the resets below.
void MQTitleSubtitleController::closed() {
    if (auto d = delegate()) d->titleSubtitleControllerDidDismiss(this);
    navigationController_.reset();
    titleSubtitleVC_.reset();
}

void MQTitleSubtitleController::titleSubtitleTableVCDidClose() { closed(); }

// UIKit calls this for a swipe but not for a dismissal made in code, so the close button does not
// lead to a second report.
void MQTitleSubtitleController::presentationControllerDidDismiss(UIPresentationController*) { closed(); }

void MQFrameworkNibs::registerListNibs() {
    UINib::registerNib("MQTitleSubtitleCell", [](UIResponder*) -> std::vector<std::shared_ptr<UIResponder>> {
        auto cell = std::make_shared<MQTitleSubtitleCell>(UITableViewCellStyleDefault, "MQTitleSubtitleCell");
        auto title = std::make_shared<UILabel>();
        title->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
        title->setNumberOfLines(0);
        auto subtitle = std::make_shared<UILabel>();
        subtitle->setFont(UIFont::systemFontOfSize(15));
        subtitle->setNumberOfLines(0);
        // The content view now owns the labels. The cell's own pointers are weak and would be
        // empty after this builder returns if the labels were not added here.
        cell->contentView()->addSubview(title);
        cell->contentView()->addSubview(subtitle);
        cell->titleLabel = title;
        cell->subtitleLabel = subtitle;
        return {cell};
    });
    UINib::registerNib("MQTitleSubtitleTableVC", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 812));
        auto* screen = dynamic_cast<MQTitleSubtitleTableVC*>(owner);
        // For any other owner there are no outlets to fill, so it gets a bare view.
        if (!screen) return {root};
        auto table = std::make_shared<UITableView>(root->bounds(), UITableViewStylePlain);
        table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        auto fade = std::make_shared<UIView>();
        // The fade lies over the lower part of the table; without this it would swallow the
        // touches meant for scrolling there.
        fade->setUserInteractionEnabled(false);
        auto button = MQIconImageView::make(CGRectMake(0, 0, 280, 52));
        button->setCornerType(CornerType::squircleRadius(14));
        button->setPaddingInsets(UIEdgeInsets{0, 0, 0, 0});
        // The order is the stacking order: the fade covers the table and the button stays on top
        // of both.
        root->addSubview(table);
        root->addSubview(fade);
        root->addSubview(button);
        fade->setTranslatesAutoresizingMaskIntoConstraints(false);
        fade->leadingAnchor()->constraintEqualToAnchor(root->leadingAnchor())->setActive(true);
        fade->trailingAnchor()->constraintEqualToAnchor(root->trailingAnchor())->setActive(true);
        fade->bottomAnchor()->constraintEqualToAnchor(root->bottomAnchor())->setActive(true);
        fade->heightAnchor()->constraintEqualToConstant(150)->setActive(true);
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        button->centerXAnchor()->constraintEqualToAnchor(root->centerXAnchor())->setActive(true);
        // Measured from the safe area, while the fade reaches the true bottom edge of the screen.
        button->bottomAnchor()
            ->constraintEqualToAnchor(root->safeAreaLayoutGuide()->bottomAnchor(), -20)
            ->setActive(true);
        button->widthAnchor()->constraintEqualToConstant(280)->setActive(true);
        button->heightAnchor()->constraintEqualToConstant(52)->setActive(true);
        if (auto b = button->blankButton.lock()) {
            b->setTitleColor(UIColor::labelColor(), UIControlStateNormal);
            b->titleLabel()->setFont(UIFont::systemFontOfSize(16, UIFontWeightSemibold));
        }
        button->setIconTintColor(UIColor::labelColor());
        screen->tableView = table;
        screen->gradientView = fade;
        screen->actionButton = button;
        return {root};
    });
}

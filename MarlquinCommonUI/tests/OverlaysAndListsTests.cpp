// The title-and-subtitle list, the text-pill strip, the custom alert card,
// the loading overlay and the canned animations, in a real window.

#include "CommonUITestSupport.h"
#include "MQAnimationHelper.h"
#include "MQCustomAlertVC.h"
#include "MQLoadingProgressView.h"
#include "MQSimpleCollectionView.h"
#include "MQSquircleViews.h"
#include "MQTitleSubtitleController.h"
#include "MQViewHelper.h"
#include "MQViewStyling.h"

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAShapeLayer.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIProgressView.h>
#include <UIKit/UIStackView.h>

namespace {

// The count is cumulative across openings, so one closing that reported twice would show as 2
// where the tests expect 1, which a plain flag could not reveal.
class ListHost : public MQTitleSubtitleControllerDelegate {
public:
    void titleSubtitleControllerDidDismiss(MQTitleSubtitleController*) override { ++dismissals; }
    int dismissals = 0;
};

class ListTest : public CommonUITest {};

// Shared by the e-mail and the website test. No expectation reads these texts, so it is the saved
// picture that shows how they are laid out. The emoji takes four bytes in UTF-8 and two units in
// UTF-16, unlike the other characters here.
const std::vector<MQTitleSubtitleData> kRows{
    {"What is new", "Twelve new styles, drawn from real sketchbooks, and a faster camera."},
    {"Exports", "Movies keep their sound; still images keep their place and date."},
    {"Emoji 🎨", "Titles with characters outside the basic plane keep their line height."},
};

// Runs one list object through two openings. The first is closed with its button and the second
// through the presentation controller, as a swipe would do, and the host's count goes from 0 to 1
// to 2.
TEST_F(ListTest, MailButtonCloseAndSwipeReportOnce) {
    showWindow();
    auto host = std::make_shared<ListHost>();
    auto list = std::make_shared<MQTitleSubtitleController>(
        controller, kRows, "What's New",
        std::optional<MQEmailData>(MQEmailData{"hello@marlquin.example", "Hi", "Body"}));
    // With both an e-mail and a website record present, the button title checked below shows which
    // one is preferred. The record is set before show().
    list->websiteDetails = MQWebsiteData{"https://www.marlquin.example", "Website"};
    list->setDelegate(host);
    list->show();
    // The run loop has not turned since the first call, so this second one arrives while the first
    // presentation is still under way.
    list->show();  // shown: nothing more
    run(0.8);
    auto screen = list->titleSubtitleVC();
    ASSERT_TRUE(screen);
    EXPECT_EQ(controller->presentedViewController(), list->navigationController());
    auto button = screen->actionButton.lock();
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->title(), "hello@marlquin.example") << "the e-mail wins over the website";
    EXPECT_EQ(MQUIView::gradientBackingViews(*screen->gradientView.lock()).size(), 1u);
    window->layoutAndDisplay();
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("title-subtitle")));
    // The button is passed as the sender. With an e-mail record the tap puts a mail composer on
    // top of the list, and that is why the next lines look for the topmost controller rather than
    // for one presented by the list's own presenter.
    screen->didTapIconImageView(button.get());
    run(0.8);
    auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(MQViewHelper::getTopViewController());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject(), "Hi");
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"hello@marlquin.example"});
    // The composer has to be gone before the list's close button is pressed. Its closing must not
    // count as a dismissal of the list, since the total is still expected to be 1 after the list
    // itself has closed.
    mail->cancel();
    run(0.8);

    screen->closeButton()->performAction();
    run(0.8);
    EXPECT_EQ(host->dismissals, 1);
    // After a closing the list holds no screen any more. The same object is shown again right
    // below, so state left over from the first round would matter.
    EXPECT_FALSE(list->titleSubtitleVC());

    list->show();
    run(0.8);
    // Starts from what the presenter shows and asks its presentation controller to dismiss. The
    // close button's code is not called here, so the second report has to come from the dismissal
    // itself.
    controller->presentedViewController()->presentationController()->dismissInteractively();
    run(0.8);
    EXPECT_EQ(host->dismissals, 2);
    EXPECT_FALSE(list->navigationController());
}

// Covers the two other kinds of button record. The empty optional is typed as an e-mail record,
// while the second controller passes a website record in the same place.
TEST_F(ListTest, NoRecordHidesTheButtonAndWebsitesOpen) {
    showWindow();
    auto none = std::make_shared<MQTitleSubtitleController>(controller, std::vector<MQTitleSubtitleData>{}, "Empty",
                                                            std::optional<MQEmailData>());
    none->show();
    run(0.8);
    EXPECT_TRUE(none->titleSubtitleVC()->actionButton.lock()->isHidden());
    EXPECT_EQ(none->titleSubtitleVC()->tableView.lock()->numberOfRowsInSection(0), 0);
    // Both lists are presented from the same controller, so the first is closed and given time to
    // leave before the second is shown.
    none->titleSubtitleVC()->closeButtonTapped();
    run(0.8);
    auto web = std::make_shared<MQTitleSubtitleController>(
        controller, kRows, "Links",
        std::optional<MQWebsiteData>(MQWebsiteData{"https://www.marlquin.example/faq", "Open FAQ"}));
    web->show();
    run(0.8);
    // The list of opened URLs belongs to the shared application and may already hold entries from
    // elsewhere. The test therefore compares with the size before the tap: 0 must become 1, and 3
    // must become 4.
    const size_t before = UIApplication::sharedApplication()->openedURLs().size();
    auto button = web->titleSubtitleVC()->actionButton.lock();
    EXPECT_EQ(button->title(), "Open FAQ");
    web->titleSubtitleVC()->didTapIconImageView(button.get());
    ASSERT_EQ(UIApplication::sharedApplication()->openedURLs().size(), before + 1);
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back(), "https://www.marlquin.example/faq");
}

// Answers the strip's questions and keeps the selection. A reported tap writes the selected text,
// and the strip reads it back through selectedItemWithCollectionVC, so a selection that is not
// reported leaves the text as it was.
class Pills : public MQSimpleCollectionViewDelegate {
public:
    explicit Pills(std::vector<std::string> items) : items(std::move(items)) {}
    long numberOfSectionsWithCollectionVC(MQSimpleCollectionView*) override { return 1; }
    long numberOfItems(MQSimpleCollectionView*, long) override { return long(items.size()); }
    std::string selectedItemWithCollectionVC(MQSimpleCollectionView*) override { return selected; }
    std::string itemWithCollectionVC(MQSimpleCollectionView*, const NSIndexPath& p) override {
        // The index must be below items.size(). That holds while the strip asks only for positions
        // within the count given by numberOfItems, so shortening the list calls for a reload.
        return items[size_t(p.item)];
    }
    CGSize itemSizeWithCollectionVC(MQSimpleCollectionView*, const NSIndexPath&) override {
        return CGSizeMake(width, 40);
    }
    void didSelectItemWithCollectionVC(MQSimpleCollectionView*, const std::string& item, const NSIndexPath&) override {
        selected = item;
        ++reports;
    }
    std::optional<CGFloat> containerViewHeightWithCollectionVC(MQSimpleCollectionView*) override { return 30.0; }
    std::vector<std::string> items;
    std::string selected = "Small";
    // Decides which inset rule applies in a 375-point strip: three pills of 80 take 240 and fit,
    // while three of 200 take 600 and do not.
    CGFloat width = 80;
    int reports = 0;
};

TEST_F(ListTest, PillStripCentresSelectsAndReports) {
    showWindow();
    controller->view()->setBackgroundColor(UIColor::blackColor());
    auto strip = MQSimpleCollectionView::make(CGRectMake(0, 200, 375, 44));
    controller->view()->addSubview(strip);
    run(0.1);
    EXPECT_EQ(strip->collectionView()->numberOfSections(), 0) << "no delegate: an empty strip";
    auto pills = std::make_shared<Pills>(std::vector<std::string>{"Small", "Medium", "Large"});
    strip->setDelegate(pills);
    // Until now the strip had no one to ask and showed no sections. Reload and layout update are
    // called together after each change in the delegate's answers, here and again for the wider
    // pills, before the insets are read.
    strip->reloadData();
    strip->updateLayout();
    run(0.3);
    auto cv = strip->collectionView();
    EXPECT_NEAR(cv->contentInset().left, cv->contentInset().right, 1e-9);
    // (375 - 240) / 2 is 67.5 on each side, and the tolerance of one point allows for rounding.
    EXPECT_NEAR(cv->contentInset().left, (375 - 240) / 2.0, 1.0) << "narrower than the view: centred";
    auto first = std::dynamic_pointer_cast<MQTextPillCell>(cv->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->containerViewHeightConstraint.lock()->constant(), 30);
    EXPECT_TRUE(first->titleLabel.lock()->textColor()->isEqual(UIColor::whiteColor()));
    window->layoutAndDisplay();
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("pills")));
    // Every pill stands at one height, the last as well.
    for (long i = 1; i < 3; ++i) {
        auto pill = std::dynamic_pointer_cast<MQTextPillCell>(cv->cellForItemAtIndexPath({0, i}));
        ASSERT_TRUE(pill);
        auto c = pill->containerView.lock(), c0 = first->containerView.lock();
        // Each container lies in its own cell, so their frames cannot be compared directly.
        // Converting to a nil view gives window coordinates, which they share.
        EXPECT_NEAR(c->convertRectToView(c->bounds(), nullptr).origin.y,
                    c0->convertRectToView(c0->bounds(), nullptr).origin.y, 0.01)
            << "pill " << i;
    }

    // The cell's frame is in the collection view's coordinates, but tap() is given a point in the
    // window. The conversion also takes the scroll position and the insets into account.
    CGRect r = cv->convertRectToView(cv->cellForItemAtIndexPath({0, 2})->frame(), nullptr);
    window->tap(CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2));
    run(0.3);
    EXPECT_EQ(pills->reports, 1);
    EXPECT_EQ(strip->selectedItem, "Large");
    // This is the cell fetched before the tap. It was white while "Small" was selected and must
    // turn to 75 percent white now that "Large" has taken over.
    EXPECT_TRUE(first->titleLabel.lock()->textColor()->isEqual(UIColor::colorWithWhite(1, 0.75)));

    // Moves only the highlight. The pill "Medium" turns white, but the delegate is not told and
    // still answers "Large", so the strip's selectedItem stays "Large" too.
    strip->selectItem({0, 1});
    EXPECT_EQ(pills->reports, 1) << "selection from code tells no one";
    EXPECT_EQ(strip->selectedItem, "Large");
    auto middle = std::dynamic_pointer_cast<MQTextPillCell>(cv->cellForItemAtIndexPath({0, 1}));
    EXPECT_TRUE(middle->titleLabel.lock()->textColor()->isEqual(UIColor::whiteColor()));

    pills->width = 200;
    strip->reloadData();
    strip->updateLayout();
    run(0.3);
    // Centring would give (375 - 600) / 2, which is -112.5, and would push the first pill out of
    // view.
    EXPECT_EQ(cv->contentInset().left, 12) << "wider than the view: fixed insets";
}

// The test's own callback writes into the same vector, so the order between the callback and the
// delegate's methods can be checked as well as the calls themselves.
class AlertHost : public MQCustomAlertVCDelegate {
public:
    void customAlertDidDismiss() override { events.push_back("dismiss"); }
    void customAlertDidSelectCancel(MQCustomAlertVC*) override { events.push_back("cancel"); }
    void customAlertDidSelectAction(MQCustomAlertVC*) override { events.push_back("action"); }
    std::vector<std::string> events;
};

TEST_F(ListTest, CustomAlertCardAndItsTaps) {
    showWindow();
    auto host = std::make_shared<AlertHost>();
    MQCustomAlertOptions options;
    // The vertical style uses the second set of buttons and hides the container of the first. The
    // alert at the end of this test keeps the default style and is checked on the first set.
    options.buttonStyle = CustomAlertButtonStyle::vertical;
    auto alert = std::make_shared<MQCustomAlertVC>(
        MQCustomAlertModel{"Delete this style?", "The style and its settings will be removed.", "Keep", "Delete",
                           nullptr},
        options);
    alert->setDelegate(host);
    alert->onSelectAction = [&] { host->events.push_back("callback"); };
    controller->presentViewController(alert, true);
    run(0.8);
    EXPECT_TRUE(alert->imageContainerView.lock()->isHidden());
    // The model has no image, so the image container is hidden and the text stack starts 20 points
    // from the top.
    EXPECT_EQ(alert->stackViewTopConstraint.lock()->constant(), 20);
    EXPECT_TRUE(alert->buttonsStyle1ContainerView.lock()->isHidden());
    auto action = alert->actionStyle2Button.lock();
    EXPECT_TRUE(action->backgroundColor()->isEqual(UIColor::systemBlueColor()));
    EXPECT_TRUE(alert->cancelStyle2Button.lock()
                    ->titleColorForState(UIControlStateNormal)
                    ->isEqual(UIColor::systemBlueColor()));
    EXPECT_EQ(alert->contentView.lock()->layer()->borderWidth(), 0.5);
    window->layoutAndDisplay();
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("custom-alert")));

    alert->actionButtonTapped();
    // Read without turning the run loop, so both reports must be made before actionButtonTapped()
    // returns, with the callback ahead of the delegate.
    EXPECT_EQ(host->events, (std::vector<std::string>{"callback", "action"}));
    EXPECT_EQ(controller->presentedViewController(), alert) << "an action leaves the card up";
    alert->options.isDismissableOnOutsideTap = false;
    alert->tapGesture();
    run(0.8);
    EXPECT_EQ(controller->presentedViewController(), alert);
    alert->cancelButtonTapped();
    // Cancel is reported during the tap, while the dismissal has not been reported yet. That
    // follows once the run loop has turned and the card has left the screen.
    EXPECT_EQ(host->events.back(), "cancel");
    run(0.8);
    EXPECT_EQ(host->events, (std::vector<std::string>{"callback", "action", "cancel", "dismiss"}));
    EXPECT_FALSE(controller->presentedViewController());

    MQCustomAlertOptions plain;
    plain.border.reset();
    auto bare = std::make_shared<MQCustomAlertVC>(MQCustomAlertModel{"T", "M", "OK", std::nullopt, nullptr}, plain);
    // This alert is not presented, so the view has to be loaded by hand before its buttons and
    // constraints can be read. Without a second title there is no action button, and no separator
    // is needed beside the remaining one.
    bare->loadViewIfNeeded();
    EXPECT_TRUE(bare->actionStyle1Button.lock()->isHidden());
    EXPECT_TRUE(bare->verticalSeparatorView.lock()->isHidden());
    EXPECT_EQ(bare->contentView.lock()->layer()->borderWidth(), 0);
}

class CancelRecorder : public MQLoadingProgressViewDelegate {
public:
    void loadingProgressViewDidTapCancel() override { ++taps; }
    int taps = 0;
};

TEST_F(ListTest, LoadingOverlayStatesAndBlink) {
    showWindow();
    auto overlay = MQLoadingProgressView::make(CGRectMake(60, 300, 255, 170));
    controller->view()->addSubview(overlay);
    run(0.1);
    auto label = overlay->titleLabel.lock();
    EXPECT_EQ(label->text(), "LOADING");
    EXPECT_TRUE(overlay->progressContainerView.lock()->isHidden());
    EXPECT_EQ(overlay->mainStackView.lock()->spacing(), 12);
    overlay->showLoadingDots = true;
    // The dots flag is set first because the text is expected to be complete, dots included, as
    // soon as the process type has been set.
    overlay->setProcessType(MQLoadingProgressView::ProcessType::preparing);
    EXPECT_EQ(label->text(), "PREPARING...");
    EXPECT_FALSE(MQLoadingProgressView::ProcessType::fromRawValue("Loading"));
    overlay->setDisplayType(MQLoadingProgressView::DisplayType::progressBar);
    EXPECT_FALSE(overlay->progressContainerView.lock()->isHidden());
    EXPECT_EQ(overlay->mainStackView.lock()->spacing(), 0);
    window->layoutAndDisplay();
    ASSERT_TRUE(window->writeScreenshot(screenshotPath("loading")));

    // The blink keeps its half-cycle; reset ends it fully opaque.
    MQAnimationHelper::blink(label, 0.6, 2.0);
    run(1.0);
    // The lowest opacity is 0.6, so after 1 s of a 2 s fall the value is near 0.8. If 2 s were the
    // whole cycle it would be at 0.6 by now, outside the tolerance. The moving value is found on
    // the presentation layer.
    EXPECT_NEAR(label->layer()->presentationLayer()->opacity(), 1 - 0.4 * 0.5, 0.12)
        << "halfway through a 2 s half-cycle";
    auto recorder = std::make_shared<CancelRecorder>();
    overlay->setDelegate(recorder);
    // Nothing else here stops the blink, so the cancel tap must both tell the delegate and end the
    // animation.
    overlay->cancelButtonTapped();
    EXPECT_EQ(recorder->taps, 1);
    EXPECT_TRUE(label->layer()->animationKeys().empty());
    EXPECT_EQ(label->alpha(), 1);
}

TEST_F(ListTest, ShowAndHideWithScaleKeepTheirTimings) {
    showWindow();
    auto view = UIView::make(CGRectMake(0, 0, 100, 100));
    controller->view()->addSubview(view);
    MQAnimationHelper::hideViewAndScale(view, CGAffineTransformMakeScale(0.1, 0.1), 0.2, 0);
    run(0.3);
    EXPECT_TRUE(view->isHidden());
    // After the fade the view is hidden with its alpha back at 1, but the small scale stays.
    // Showing it again therefore has to restore the transform.
    EXPECT_EQ(view->alpha(), 1);
    EXPECT_NEAR(view->transform().a, 0.1, 1e-9);
    view->setAlpha(0);
    bool done = false;
    MQAnimationHelper::showViewAndScale(view, CGAffineTransformIdentity, 0.2, 0.5, [&] { done = true; });
    EXPECT_FALSE(view->isHidden());
    run(0.4);
    // At 0.4 s the 0.5 s delay is still running. The view is already unhidden but stays
    // transparent. The next wait reaches 0.9 s, past the end at 0.5 + 0.2 = 0.7 s.
    EXPECT_NEAR(view->layer()->presentationLayer()->opacity(), 0, 1e-6) << "waits for its delay";
    run(0.5);
    EXPECT_TRUE(done);
    EXPECT_TRUE(CGAffineTransformIsIdentity(view->transform()));

    auto shape = std::make_shared<CAShapeLayer>();
    auto small = CGPathCreateWithRect(CGRectMake(0, 0, 10, 10), nullptr);
    auto large = CGPathCreateWithRect(CGRectMake(0, 0, 50, 50), nullptr);
    MQAnimationHelper::animatePath(shape, small, large, 0.3);
    MQAnimationHelper::animatePath(shape, large, small, 0.3);
    EXPECT_EQ(shape->animationKeys(), std::vector<std::string>{"path"}) << "the second replaces the first";
    MQAnimationHelper::animateFillColor(shape, UIColor::redColor()->CGColor(), 0.3);
    EXPECT_TRUE(CGColorEqualToColor(shape->fillColor(), UIColor::redColor()->CGColor())) << "model value at once";

    // The frame is 100 by 60, so the disc has radius 30 around (100, 330). The point (55, 305) is
    // inside the frame but about 51 points from the centre, so it must not be black.
    auto circle = std::make_shared<MQCircleView>(CGRectMake(50, 300, 100, 60));
    controller->view()->addSubview(circle);
    run(0.1);
    window->layoutAndDisplay();
    const uint32_t centre = window->colorAtPoint(CGPointMake(100, 330));
    const uint32_t outside = window->colorAtPoint(CGPointMake(55, 305));
    EXPECT_EQ(centre & 0xFFFFFF, 0x000000u) << "a black disc of diameter 60 at the centre";
    EXPECT_NE(outside & 0xFFFFFF, 0x000000u);
}

}  // namespace

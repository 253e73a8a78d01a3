// Controllers: lifecycle order for present, push and segues; nibs and
// storyboards as registries of code; alerts and share sheets.

#include "KitTestSupport.h"

#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIStoryboard.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Drives view controllers through a test window and checks which callbacks run, in what order and
// at what moment. Recording controllers append a line per callback to the shared gLog, and a test
// clears it, starts a transition and compares the whole list, so a missing, extra or swapped call
// fails. Animated transitions are checked twice, once right after the call and again after advance
// has moved time past the animation; unanimated ones must be finished when the call returns. Other
// tests read pixels, frames, stderr or registered scenes and nibs instead of the log.
std::vector<std::string> gLog;

// Writes name.method for its callbacks, so several instances can share one log and still be told
// apart.
class Logged : public UIViewController {
public:
    explicit Logged(std::string name) : name_(std::move(name)) {}
    void viewDidLoad() override { gLog.push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { gLog.push_back(name_ + ".viewWillAppear"); }
    void viewDidAppear(bool) override { gLog.push_back(name_ + ".viewDidAppear"); }
    void viewWillDisappear(bool) override { gLog.push_back(name_ + ".viewWillDisappear"); }
    void viewDidDisappear(bool) override { gLog.push_back(name_ + ".viewDidDisappear"); }
    // The " (loaded)" suffix appears only if the destination's view already exists. Expected
    // strings without it therefore also prove that a segue prepares its destination before that
    // view is loaded.
    void prepareForSegue(UIStoryboardSegue* segue, const std::shared_ptr<void>&) override {
        gLog.push_back(name_ + ".prepareForSegue:" + segue->identifier() +
                       (segue->destinationViewController()->isViewLoaded() ? " (loaded)" : ""));
    }
    // Public because NavDelegate reads it when a screen has been shown.
    std::string name_;
};

class KitControllerTest : public KitTest {
protected:
    // gLog is a global that outlives a single test, so it is emptied here; otherwise entries from
    // an earlier test would show up in the first comparison.
    void SetUp() override {
        KitTest::SetUp();
        gLog.clear();
    }
};

// Fades the incoming view in and counts its runs, so a test can tell that the delegate's animator
// was used rather than a built-in one.
class SlideAnimator : public UIViewControllerAnimatedTransitioning {
public:
    int animations = 0;
    // Must stay equal to the 0.5 given to animateWithDuration below; the two are separate
    // literals.
    double transitionDuration(UIViewControllerContextTransitioning*) override { return 0.5; }
    // The transition ends only when completeTransition is called, here from the animation's
    // completion block. The block holds ctx as a plain pointer, so the context has to live until
    // the fade has ended.
    void animateTransition(UIViewControllerContextTransitioning* ctx) override {
        ++animations;
        auto to = ctx->viewForKey(UITransitionContextToViewKey);
        // Set outside the animation block, so that the fade starts from 0 and only the change to 1
        // is animated.
        to->setAlpha(0);
        UIView::animateWithDuration(
            0.5, [to] { to->setAlpha(1); }, [ctx](bool f) { ctx->completeTransition(f); });
    }
};

// Hands out one shared animator for every operation, so its count adds up over the delegate's
// life, and keeps the operations it was asked about.
class NavDelegate : public UINavigationControllerDelegate {
public:
    std::shared_ptr<SlideAnimator> animator = std::make_shared<SlideAnimator>();
    std::vector<UINavigationControllerOperation> ops;
    UIAnimatedTransitioningRef animationControllerForOperation(UINavigationController*,
                                                               UINavigationControllerOperation op, UIViewController*,
                                                               UIViewController*) override {
        ops.push_back(op);
        return animator;
    }
    void didShowViewController(UINavigationController*, UIViewController* vc, bool) override {
        // The cast is unchecked: a navigation controller with this delegate may show only Logged
        // screens.
        gLog.push_back("didShow:" + static_cast<Logged*>(vc)->name_);
    }
};

}  // namespace

TEST_F(KitControllerTest, PresentAndDismissRunLifecycleInOrder) {
    auto root = std::make_shared<Logged>("root");
    window->setRootViewController(root);
    // The root's appearance calls run inside setRootViewController; no time has to pass.
    EXPECT_EQ(gLog, (std::vector<std::string>{"root.viewDidLoad", "root.viewWillAppear", "root.viewDidAppear"}));
    gLog.clear();

    auto modal = std::make_shared<Logged>("modal");
    // Full screen covers the presenter, which is why root gets disappear calls here and none for
    // the page sheet further down.
    modal->setModalPresentationStyle(UIModalPresentationFullScreen);
    bool presented = false;
    root->presentViewController(modal, true, [&] { presented = true; });
    // Only the "will" calls have run so far. The "did" calls and the completion block wait for the
    // end of the animation.
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal.viewDidLoad", "modal.viewWillAppear", "root.viewWillDisappear"}));
    EXPECT_FALSE(presented);
    advance(0.35);
    EXPECT_TRUE(presented);
    EXPECT_EQ(gLog.back(), "root.viewDidDisappear");
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_EQ(modal->view()->frame(), window->bounds());

    // Presenting twice is refused with a warning.
    auto other = std::make_shared<Logged>("other");
    // root is still presenting modal, so the request leaves other without a presenter.
    root->presentViewController(other, false);
    EXPECT_EQ(other->presentingViewController(), nullptr);

    gLog.clear();
    bool dismissed = false;
    modal->dismissViewControllerAnimated(false, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    // Without animation all four calls and the completion run before dismiss returns. The outgoing
    // controller comes first within each will and did pair.
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal.viewWillDisappear", "root.viewWillAppear",
                                              "modal.viewDidDisappear", "root.viewDidAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Dismissal also takes the view out of the hierarchy, not just the controller out of the
    // presenting link.
    EXPECT_EQ(modal->view()->superview(), nullptr);

    // A page sheet leaves the presenter on screen (no disappear calls).
    gLog.clear();
    auto sheet = std::make_shared<Logged>("sheet");
    root->presentViewController(sheet, false);
    EXPECT_EQ(gLog, (std::vector<std::string>{"sheet.viewDidLoad", "sheet.viewWillAppear", "sheet.viewDidAppear"}));
    EXPECT_GT(sheet->view()->frame().origin.y, 0);

    // A controller whose view is not in a window cannot present.
    auto offscreen = std::make_shared<Logged>("offscreen");
    offscreen->presentViewController(std::make_shared<Logged>("x"), false);
    EXPECT_EQ(offscreen->presentedViewController(), nullptr);
}

// At the info level each controller says when it is fully in view and when it has gone, by its title or else
// its class: an alert once its fade-in has ended, not when it is asked for.
TEST_F(KitControllerTest, ControllersSayWhenTheyAreShownAndGoneAtTheInfoLevel) {
    // The log level is shared by the whole process, so it is kept here and put back before the
    // expectations run.
    const LogLevel before = logLevel();
    const std::string prefix = "Wemble[" + std::to_string(getpid()) + "] ";
    auto root = std::make_shared<Logged>("root");
    setLogLevel(LogLevel::Info);
    testing::internal::CaptureStderr();
    window->setRootViewController(root);
    auto alert =
        UIAlertController::alertControllerWithTitle("Download Error", "Try again.", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleCancel));
    root->presentViewController(alert, true);
    // Reading the captured text also ends the capture, so a new one is started for each phase.
    // This one closes before any time has passed, while the alert is still fading in.
    const std::string asked = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    advance(0.5);
    const std::string faded = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    alert->dismissViewControllerAnimated(false);
    const std::string gone = testing::internal::GetCapturedStderr();
    setLogLevel(LogLevel::Warning);
    testing::internal::CaptureStderr();
    alert->setTitle("Again");
    // Presented without animation, so a "Shown" line would be due at once. An empty capture
    // therefore means the Warning level held it back, not that a fade was still running.
    root->presentViewController(alert, false);
    const std::string quiet = testing::internal::GetCapturedStderr();
    setLogLevel(before);
    // root has no title, so its class name is printed; "root" is only the test's own label.
    EXPECT_EQ(asked, prefix + "Shown: (anonymous namespace)::Logged\n");
    // The exact match also shows that root logs no "Hidden" line, as an alert leaves its presenter
    // in view.
    EXPECT_EQ(faded, prefix + "Shown: Download Error\n");
    EXPECT_EQ(gone, prefix + "Hidden: Download Error\n");
    EXPECT_EQ(quiet, "");
}

// The window is 200 points wide with a top safe-area inset of 20, which the numbers below rely on.
TEST_F(KitControllerTest, SheetsDimTheScreenBehindAndRoundTheirTopCorners) {
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    root->view()->setBackgroundColor(UIColor::whiteColor());
    int taps = 0;
    auto behind = UIButton::buttonWithType(UIButtonTypeSystem);
    behind->setFrame(CGRectMake(0, 0, 200, 30));  // in the band the sheet leaves above it
    behind->addTarget(
        this, [&](UIControl*) { ++taps; }, UIControlEventTouchUpInside);
    root->view()->addSubview(behind);
    auto sheet = std::make_shared<UIViewController>();
    sheet->view()->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
    root->presentViewController(sheet, true);
    // Long enough for the presentation to finish, so the frames and colours read next are the
    // final ones.
    advance(1);
    const CGRect f = sheet->view()->frame();
    ASSERT_GT(f.origin.y, 0);

    // Takes the lowest byte of the ARGB value, the blue channel, which stands for the brightness
    // of a neutral grey.
    auto grey = [](uint32_t argb) { return argb & 0xFF; };
    // Halfway between the top of the window and the sheet. Undimmed white would read 255 here and
    // black 0, so the bounds of 100 and 200 accept only a partial dimming.
    const uint32_t above = window->colorAtPoint({100, f.origin.y / 2});
    EXPECT_LT(grey(above), 200u);  // dimmed white
    EXPECT_GT(grey(above), 100u);
    EXPECT_EQ(rgb(window->colorAtPoint({100, f.origin.y + 50})), 0xFF0000u);
    // The top corners are rounded away (the dimmed screen shows there); the bottom ones are not.
    EXPECT_EQ(rgb(window->colorAtPoint({0.5, f.origin.y + 0.5})), rgb(above));
    EXPECT_EQ(rgb(window->colorAtPoint({0.5, CGRectGetMaxY(f) - 0.5})), 0xFF0000u);
    // The screen behind steps back: smaller, its top on the top safe-area edge, its corners rounded.
    const CGRect stepped = root->view()->frame();
    // More than 8 points narrower in all; being centred on x = 100, it gives up more than 4 on
    // each side.
    EXPECT_LT(stepped.size.width, 200 - 8);
    EXPECT_NEAR(stepped.origin.y, window->safeAreaInsets().top, 0.01);
    EXPECT_LT(stepped.origin.y, f.origin.y);
    EXPECT_NEAR(CGRectGetMidX(stepped), 100, 0.01);
    EXPECT_GT(root->view()->layer()->cornerRadius(), 0);
    // The shrunken view already starts at the safe-area edge, so insets worked out from its new
    // frame would drop and shift its content. They have to stay the window's while it is stepped
    // back.
    EXPECT_EQ(root->view()->safeAreaInsets(), window->safeAreaInsets()) << "nothing behind moves as it shrinks";
    EXPECT_NEAR(behind->safeAreaInsets().top, 20, 1e-9);
    // The screen behind takes no touches while the sheet is up.
    window->tap({100, f.origin.y / 2});
    EXPECT_EQ(taps, 0);

    sheet->dismissViewControllerAnimated(true);
    advance(1);
    EXPECT_EQ(root->view()->frame(), window->bounds()) << "back to its full size";
    EXPECT_EQ(root->view()->layer()->cornerRadius(), 0);
    EXPECT_EQ(rgb(window->colorAtPoint({100, f.origin.y / 2})), 0xFFFFFFu);
    // The counterpart of the blocked tap above: the same button now responds, so the earlier zero
    // came from the sheet and not from a button that never worked.
    window->tap({100, 10});
    EXPECT_EQ(taps, 1);
}

namespace {
// Answers from plain fields that a test changes between draws. Nothing announces the change, so
// the window has to ask again when it next lays out and displays.
class StatusBarScreen : public UIViewController {
public:
    bool hidden = false;
    UIStatusBarStyle style = UIStatusBarStyleDefault;
    bool prefersStatusBarHidden() const override { return hidden; }
    UIStatusBarStyle preferredStatusBarStyle() const override { return style; }
};
}  // namespace

TEST_F(KitControllerTest, TheStatusBarShowsAsTheScreenAsksWhenTheHostDrawsIt) {
    auto screen = std::make_shared<StatusBarScreen>();
    window->setRootViewController(screen);
    // Pixels of the band above the top safe-area edge (20 points here) that are near black / near white.
    auto inkIn = [&](bool light) {
        // Draws first, so that the pixels show the style, visibility and background set just
        // before the call.
        window->layoutAndDisplay();
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x) {
                // The added 0.5 samples the centre of each one-point square instead of its edge.
                const uint32_t g = window->renderedColorAtPoint({x + 0.5, y + 0.5}) & 0xFF;
                n += light ? g > 200 : g < 60;
            }
        return n;
    };
    screen->view()->setBackgroundColor(UIColor::whiteColor());
    EXPECT_EQ(inkIn(false), 0) << "no bar unless the host asks for one";
    // The setting belongs to UIWindow as a whole, not to one window. The destructor turns it off
    // however the test ends, so later tests draw no bar.
    struct Drawing {
        Drawing() { UIWindow::setDrawsStatusBar(true); }
        ~Drawing() { UIWindow::setDrawsStatusBar(false); }
    } drawing;
    EXPECT_GT(inkIn(false), 30) << "dark items on a light screen";
    screen->view()->setBackgroundColor(UIColor::blackColor());
    EXPECT_GT(inkIn(true), 30) << "the default style reads on a dark screen";
    screen->style = UIStatusBarStyleDarkContent;
    EXPECT_EQ(inkIn(true), 0) << "dark items asked for: nothing light";
    screen->hidden = true;
    // The style still asks for dark items, so a white background is what would reveal them if the
    // bar were drawn in spite of being hidden.
    screen->view()->setBackgroundColor(UIColor::whiteColor());
    EXPECT_EQ(inkIn(false), 0) << "a screen that hides the bar";
    EXPECT_EQ(window->colorAtPoint({100, 150}) & 0xFFFFFF, 0xFFFFFFu) << "nothing drawn below the band";
}

// Time is stopped once in the middle of the push and once after it, to separate what runs at the
// start from what waits for completeTransition.
TEST_F(KitControllerTest, NavigationPushUsesTheDelegatesAnimator) {
    auto first = std::make_shared<Logged>("first");
    auto nav = std::make_shared<UINavigationController>(first);
    auto delegate = std::make_shared<NavDelegate>();
    nav->setDelegate(delegate);
    window->setRootViewController(nav);
    // Drops the entries first made on appearing, leaving only those of the push.
    gLog.clear();
    auto second = std::make_shared<Logged>("second");
    nav->pushViewController(second, true);
    // Here the outgoing screen's call comes before the incoming one's, the reverse of a
    // full-screen presentation.
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"second.viewDidLoad", "first.viewWillDisappear", "second.viewWillAppear"}));
    EXPECT_EQ(delegate->animator->animations, 1);
    advance(0.25);
    // 0.25 s into a 0.5 s fade is halfway, so about 0.5. The presentation layer is read because it
    // follows the running animation, while the view itself already has its final alpha of 1.
    EXPECT_NEAR(second->view()->layer()->presentationLayer()->opacity(), 0.5, 0.05);
    // Brings the total to 0.55 s, just past the end of the fade.
    advance(0.3);
    EXPECT_EQ(gLog, (std::vector<std::string>{"second.viewDidLoad", "first.viewWillDisappear", "second.viewWillAppear",
                                              "first.viewDidDisappear", "second.viewDidAppear", "didShow:second"}));
    EXPECT_EQ(nav->topViewController(), second.get());
    EXPECT_EQ(second->navigationController(), nav.get());
    EXPECT_EQ(nav->navigationBar()->backButton()->superview(), nav->navigationBar().get());

    gLog.clear();
    // A pop returns the controller it removed. As it is not animated, the delegate is not asked
    // for an animator, which is why ops holds only the push at the end.
    EXPECT_EQ(nav->popViewControllerAnimated(false), second);
    EXPECT_EQ(gLog, (std::vector<std::string>{"second.viewWillDisappear", "first.viewWillAppear",
                                              "second.viewDidDisappear", "first.viewDidAppear", "didShow:first"}));
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root stays";
    EXPECT_EQ(delegate->ops, std::vector<UINavigationControllerOperation>{UINavigationControllerOperationPush});
}

TEST_F(KitControllerTest, AShownScreenChangingItsBarButtonsAndTitleShowsThemAtOnce) {
    auto first = std::make_shared<Logged>("first");
    auto nav = std::make_shared<UINavigationController>(first);
    window->setRootViewController(nav);
    auto second = std::make_shared<Logged>("second");
    nav->pushViewController(second, false);
    auto bar = nav->navigationBar();
    // An item may have no bar view yet, or one that has been taken off the bar, so both are
    // checked before it counts as shown.
    auto shownIn = [&](const UIBarButtonItemRef& item) {
        return item->barView() && item->barView()->superview() == bar.get();
    };

    // A button added by the screen on view (as a clipboard's paste button is when the window regains focus).
    auto paste = UIBarButtonItem::itemWithTitle("Paste", UIBarButtonItemStylePlain, {});
    second->navigationItem()->setLeftBarButtonItems({paste});
    EXPECT_TRUE(shownIn(paste));
    EXPECT_EQ(bar->backButton()->superview(), nullptr) << "the screen's own left button takes the back button's place";
    // An empty list gives the place back to the back button.
    second->navigationItem()->setLeftBarButtonItems({});
    EXPECT_FALSE(shownIn(paste));
    EXPECT_EQ(bar->backButton()->superview(), bar.get());
    second->navigationItem()->setTitle("Renamed");
    EXPECT_EQ(bar->titleLabel()->text(), "Renamed");
    // first is not on view, yet its title matters because it labels the way back from second.
    first->navigationItem()->setTitle("Home");
    EXPECT_EQ(bar->backButton()->titleForState(UIControlStateNormal), "Home")
        << "the back button names the screen below";

    // A screen no longer shown changes nothing on the bar.
    nav->popViewControllerAnimated(false);
    // second has been popped but is still held by the test, so its item can change without a bar
    // to show it on.
    second->navigationItem()->setRightBarButtonItems({paste});
    EXPECT_FALSE(shownIn(paste));
    EXPECT_EQ(bar->titleLabel()->text(), "Home");
}

// Scenes and segues are looked up by name. The walk goes from Home to Detail, through a custom
// segue, back to Home, then to Settings and out again by an unwind.
TEST_F(KitControllerTest, StoryboardScenesSeguesAndUnwind) {
    UIStoryboard::registerStoryboard("Main", [](UIStoryboard& sb) {
        sb.addScene("Nav", [] {
            // The storyboard looks itself up from inside the scene's function, which runs when Nav
            // is instantiated and "Main" is already registered.
            return std::make_shared<UINavigationController>(
                UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("Home"));
        });
        sb.addScene("Home", [] { return std::make_shared<Logged>("home"); });
        sb.addScene("Detail", [] { return std::make_shared<Logged>("detail"); });
        sb.addScene("Settings", [] { return std::make_shared<Logged>("settings"); });
        sb.setInitialScene("Nav");
        // With no kind given the segue pushes: the navigation stack holds two controllers
        // afterwards.
        sb.addSegue("Home", "showDetail", "Detail");
        sb.addSegue("Home", "showSettings", "Settings", UIStoryboardSegueKindPresent);
        // The perform step only writes to the log, so Settings is created as the destination but
        // never put on screen.
        sb.addSegue(
            "Detail", "custom", "Settings", UIStoryboardSegueKindCustom, [](const std::string& id, auto src, auto dst) {
                return UIStoryboardSegue::segueWithIdentifier(id, src, dst, [] { gLog.push_back("custom.perform"); });
            });
        // The action name is the link: it must match the one home registers below, since the
        // unwind names no destination scene.
        sb.addUnwindSegue("Settings", "backHome", "unwindToHome:");
    });
    auto nav = std::dynamic_pointer_cast<UINavigationController>(
        UIStoryboard::storyboardWithName("Main")->instantiateInitialViewController());
    ASSERT_NE(nav, nullptr);
    window->setRootViewController(nav);
    // A plain pointer, valid while nav keeps home in its stack. The cast relies on the Home scene
    // making a Logged.
    auto* home = static_cast<Logged*>(nav->topViewController());
    int unwound = 0;
    home->registerUnwindAction("unwindToHome:", [&](UIStoryboardSegue*) { ++unwound; });
    gLog.clear();
    home->performSegueWithIdentifier("showDetail");
    // Preparation comes before the destination's viewDidLoad, so the source can hand over data
    // that the view needs when it loads.
    EXPECT_EQ(gLog, (std::vector<std::string>{"home.prepareForSegue:showDetail", "detail.viewDidLoad",
                                              "home.viewWillDisappear", "detail.viewWillAppear"}));
    advance(0.4);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    gLog.clear();
    nav->topViewController()->performSegueWithIdentifier("custom");
    // No settings.viewDidLoad is logged: a custom segue shows nothing beyond what its own perform
    // step does.
    EXPECT_EQ(gLog, (std::vector<std::string>{"detail.prepareForSegue:custom", "custom.perform"}));

    // Puts home back on view, since a controller outside the window cannot present.
    nav->popViewControllerAnimated(false);
    home->performSegueWithIdentifier("showSettings");
    advance(0.4);
    // The presentation may be recorded on home or on the navigation controller around it, so
    // either is accepted.
    auto settings = home->presentedViewController() ? home->presentedViewController() : nav->presentedViewController();
    ASSERT_NE(settings, nullptr);
    settings->performSegueWithIdentifier("backHome");
    advance(0.4);
    EXPECT_EQ(unwound, 1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    // Unknown segues, storyboards and scenes all throw instead of returning null.
    EXPECT_THROW(home->performSegueWithIdentifier("nope"), NSException);
    EXPECT_THROW(UIStoryboard::storyboardWithName("Missing"), NSException);
    EXPECT_THROW(UIStoryboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("Nope"),
                 NSException);
}

// A nib here is a registered function that builds views and fills in the owner's outlets itself.
TEST_F(KitControllerTest, NibsBuildViewsAndConnectOutlets) {
    struct Owner : UIViewController {
        using UIViewController::UIViewController;
        std::shared_ptr<UILabel> titleLabel;
        int awakened = 0;
    };
    struct Card : UIView {
        using UIView::UIView;
        int awake = 0;
        void awakeFromNib() override { ++awake; }
    };
    std::shared_ptr<Card> made;
    UINib::registerNib("CardView", [&](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        made = std::make_shared<Card>(CGRectMake(0, 0, 100, 50));
        auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
        made->addSubview(label);
        // Outlets are connected only for an Owner; another owner, or none, still gets the views.
        // Setting the view here is what gives the controller its view from the nib.
        if (auto* o = dynamic_cast<Owner*>(owner)) {
            o->titleLabel = label;
            o->setView(made);
        }
        return {made};
    });
    auto owner = std::make_shared<Owner>("CardView");
    // Asking for the view triggers the load, using the nib name given to the inherited
    // constructor.
    EXPECT_EQ(owner->view(), made);
    EXPECT_NE(owner->titleLabel, nullptr);
    // Exactly once, although the card is both the owner's view and a returned top-level object.
    EXPECT_EQ(made->awake, 1);
    // The two lookups treat an unknown name differently: this one returns null, while loading by
    // name throws.
    EXPECT_EQ(UINib::nibWithNibName("Nothing"), nullptr);
    EXPECT_THROW(UINib::loadNibNamed("Nothing", nullptr), NSException);
}

TEST_F(KitControllerTest, AlertButtonsDismissThenRunHandlers) {
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    auto alert =
        UIAlertController::alertControllerWithTitle("Delete?", "This cannot be undone.", UIAlertControllerStyleAlert);
    std::vector<std::string> order;
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel,
                                                    [&](UIAlertAction*) { order.push_back("cancel"); }));
    alert->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyleDestructive, [&](UIAlertAction*) {
        // Records whether the alert was still presented when the handler ran. The expected plain
        // "delete" thus proves that dismissal comes first.
        order.push_back(root->presentedViewController() ? "delete-while-shown" : "delete");
    }));
    // An alert takes a single cancel action. The second is refused, so the card keeps its two
    // buttons side by side.
    EXPECT_THROW(alert->addAction(UIAlertAction::actionWithTitle("Close", UIAlertActionStyleCancel)), NSException);
    root->presentViewController(alert, false);
    // Tap the destructive button on screen: the right half of the card's last row (cancel is on the left).
    window->layoutIfNeeded();
    UIView* card = alert->view()->subviews().front().get();
    // Converting to a null view gives window coordinates, which is what tap expects.
    CGRect f = card->convertRectToView(card->bounds(), nullptr);
    window->tap({CGRectGetMaxX(f) - 20, CGRectGetMaxY(f) - 20});
    EXPECT_EQ(order, std::vector<std::string>{"delete"});
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyleActionSheet);
    // Text fields are accepted by the alert style only; an action sheet throws.
    EXPECT_THROW(sheet->addTextFieldWithConfigurationHandler({}), NSException);
    sheet->addAction(UIAlertAction::actionWithTitle("Save", UIAlertActionStyleDefault,
                                                    [&](UIAlertAction*) { order.push_back("save"); }));
    root->presentViewController(sheet, false);
    // Actions can be run by title without a touch, and the result says whether one matched.
    EXPECT_FALSE(sheet->triggerActionWithTitle("Missing"));
    EXPECT_TRUE(sheet->triggerActionWithTitle("Save"));
    EXPECT_EQ(order.back(), "save");
}

// The child is never presented: its appearance calls follow from its view entering and leaving a
// parent that is already on screen.
TEST_F(KitControllerTest, ChildControllersAppearWithTheirViews) {
    auto parent = std::make_shared<Logged>("parent");
    window->setRootViewController(parent);
    gLog.clear();
    auto child = std::make_shared<Logged>("child");
    parent->addChildViewController(child);
    // The first call to view() loads the child's view, so viewDidLoad is logged before the
    // appearance calls.
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(gLog, (std::vector<std::string>{"child.viewDidLoad", "child.viewWillAppear", "child.viewDidAppear"}));
    gLog.clear();
    // Removal mirrors the adding: the child is told first, then its view leaves, then the link to
    // the parent is cut.
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(gLog, (std::vector<std::string>{"child.viewWillDisappear", "child.viewDidDisappear"}));
}

TEST_F(KitControllerTest, ViewsThatOutliveTheirWindowNoLongerPointAtIt) {
    auto screen = std::make_shared<UIViewController>();
    auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    {
        // The window lives only in this inner block, while screen and inner are held outside it
        // and survive.
        auto other = std::make_shared<UIWindow>();
        other->setRootViewController(screen);
        screen->view()->addSubview(inner);
        // Makes sure the link to the window was really set, as the null checks below would
        // otherwise pass without proving anything.
        ASSERT_EQ(inner->window(), other.get());
    }
    // Both the root view and a view nested inside it are checked, because the link has to be
    // cleared through the whole tree.
    EXPECT_EQ(screen->view()->window(), nullptr);
    EXPECT_EQ(inner->window(), nullptr);
    // A layout after the window is gone (an animation's completion, say) reaches nothing freed.
    inner->safeAreaInsets();
    screen->view()->layoutIfNeeded();
}

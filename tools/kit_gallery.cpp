// The view toolkit at a glance: every stock control and the common screen
// patterns (navigation with a grouped table, controls, a photo screen with a
// bottom panel and a blurred bar, an alert, an action sheet, a page sheet over
// a screen, a frame in the middle of an animation), with the status bar, each
// written as PNGs three ways:
//   NAME-1x.png      a scale-1 device, drawn at scale 1;
//   NAME-3x.png      the default 3× phone, drawn at scale 3;
//   NAME-window.png  the 3× phone as the desktop window shows it (scale 1).
//
//   kit_gallery OUTPUT_FOLDER [PHOTO]
// PHOTO defaults to a photograph of ../shared/photos (WEMBLE_PHOTOS_DIR).

#include <Foundation/ProcessClock.h>
#include <QuartzCore/CATransaction.h>
#include <UIKit/UIAlertController.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIPageControl.h>
#include <UIKit/UIProgressView.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UISlider.h>
#include <UIKit/UISwitch.h>
#include <UIKit/UITableViewController.h>
#include <UIKit/UITextField.h>
#include <UIKit/UIVisualEffectView.h>
#include <UIKit/UIWindow.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Draws a fixed list of toolkit screens off screen and writes each one as three PNGs. main picks
// the photo and walks the list from screens(); for each entry render() sets a device profile,
// makes a fresh window, lets the entry's build function fill it, and takes a screenshot. Time
// comes from a manually driven ProcessClock, so an animation moves only as far as advance() takes
// it. The state shared across screens is gPhoto, which has to be set before the first render
// because PhotoController reads it in viewDidLoad and leaves its picture out when it is empty.
std::string gPhoto;

// ---- settings: navigation bar, inset-grouped table with every accessory ----

class SettingsController : public UITableViewController {
public:
    SettingsController() : UITableViewController(UITableViewStyleInsetGrouped) {}
    void viewDidLoad() override {
        UITableViewController::viewDidLoad();
        setTitle("Settings");
        navigationItem()->setLeftBarButtonItems({UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCancel, {})});
        navigationItem()->setRightBarButtonItems({UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemDone, {})});
    }
    long numberOfSectionsInTableView(UITableView*) override { return 3; }
    // These counts must match the filled entries of the rows table in cellForRowAtIndexPath. That
    // table is 3 by 4, so sections 0 and 2 end in entries whose pointers are null, and a count too
    // high would hand a null title and detail to the cell code.
    long numberOfRowsInSection(UITableView*, long section) override { return section == 0 ? 3 : section == 1 ? 4 : 2; }
    std::optional<std::string> titleForHeaderInSection(UITableView*, long section) override {
        // Indexed directly by section, so it needs one title for each section that
        // numberOfSectionsInTableView reports.
        static const char* titles[] = {"Capture", "Export", "About"};
        return std::string(titles[section]);
    }
    std::optional<std::string> titleForFooterInSection(UITableView*, long section) override {
        if (section == 1)
            return std::string(
                "Movies are written as H.264 with sound. Animated GIFs loop forever and keep "
                "every frame of the drawing.");
        return std::nullopt;
    }
    // Builds a new cell on each call instead of reusing one, so no accessory or detail text can be
    // left over from another row.
    UITableViewCellRef cellForRowAtIndexPath(UITableView*, const NSIndexPath& p) override {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1);
        struct Row {
            const char* title;
            const char* detail;
            UITableViewCellAccessoryType accessory;
            bool toggle;
        };
        // Outer index is the section, inner index the row. An empty detail string means no detail
        // text; it must be an empty string and not null, since the code below reads its first
        // character. The last field asks for a switch in place of a standard accessory.
        static const Row rows[3][4] = {{{"Style", "Ink", UITableViewCellAccessoryDisclosureIndicator, false},
                                        {"Save Originals", "", UITableViewCellAccessoryNone, true},
                                        {"Grid", "", UITableViewCellAccessoryNone, true}},
                                       {{"Still", "", UITableViewCellAccessoryCheckmark, false},
                                        {"Movie", "", UITableViewCellAccessoryNone, false},
                                        {"Animated GIF", "", UITableViewCellAccessoryNone, false},
                                        {"Quality", "High", UITableViewCellAccessoryDetailDisclosureButton, false}},
                                       {{"Version", "1.0", UITableViewCellAccessoryNone, false},
                                        {"Acknowledgements", "", UITableViewCellAccessoryDetailButton, false}}};
        const Row& r = rows[p.section][p.item];
        cell->textLabel()->setText(r.title);
        if (*r.detail) cell->detailTextLabel()->setText(r.detail);
        cell->setAccessoryType(r.accessory);
        if (r.toggle) {
            auto s = std::make_shared<UISwitch>();
            // Shows both switch states in one picture: in section 0, row 1 (Save Originals) is on
            // and row 2 (Grid) is off.
            s->setOn(p.item == 1);
            cell->setAccessoryView(s);
        }
        return cell;
    }
};

// Returns a new controller tree on each call, so screens that use it, alone or under an alert or
// sheet, never share view state.
std::shared_ptr<UIViewController> settingsScreen() {
    return std::make_shared<UINavigationController>(std::make_shared<SettingsController>());
}

// ---- controls ----

class ControlsController : public UIViewController {
public:
    // Lays the controls out from top to bottom with y as a running cursor: a row is placed at y,
    // then y grows by the row's height plus a gap. The frames are computed once, from the view's
    // bounds and the device profile at load time, so the profile must already be set by then.
    void viewDidLoad() override {
        auto v = view();
        v->setBackgroundColor(UIColor::whiteColor());
        CGFloat w = v->bounds().size.width, y = UIDevice::profile().safeAreaPortrait.top + 12;
        // Places a control at the current y. The lambda captures y by reference, so it follows
        // later changes to the cursor but never moves it, which lets several controls share a row.
        // A width of zero or less means equal margins on both sides: with x at 20 the control is w
        // - 40 wide.
        auto add = [&](std::shared_ptr<UIView> control, CGFloat height, CGFloat x = 20, CGFloat width = 0) {
            control->setFrame(CGRectMake(x, y, width > 0 ? width : w - 2 * x, height));
            v->addSubview(control);
        };
        const std::pair<const char*, UIFontWeight> weights[] = {{"Ultralight", UIFontWeightUltraLight},
                                                                {"Thin", UIFontWeightThin},
                                                                {"Light", UIFontWeightLight},
                                                                {"Regular", UIFontWeightRegular},
                                                                {"Medium", UIFontWeightMedium},
                                                                {"Semibold", UIFontWeightSemibold},
                                                                {"Bold", UIFontWeightBold},
                                                                {"Heavy", UIFontWeightHeavy},
                                                                {"Black", UIFontWeightBlack}};
        for (size_t i = 0; i < 9; ++i) {
            auto l = std::make_shared<UILabel>();
            l->setText(weights[i].first);
            l->setFont(UIFont::systemFontOfSize(15, weights[i].second));
            // A grid of three columns and three rows: i = 4 gives column 1 and row 1, so the label
            // sits one column width in from the margin and 22 points down. The rows take 66
            // points, and the step of 72 below leaves a gap of 6.
            l->setFrame(CGRectMake(20 + double(i % 3) * (w - 40) / 3, y + double(i / 3) * 22, (w - 40) / 3, 22));
            v->addSubview(l);
        }
        y += 72;
        const char* named[] = {"Futura-Medium", "JosefinSans-SemiBold", "JosefinSans-Bold", "AvenirNext-Medium"};
        for (size_t i = 0; i < 4; ++i) {
            auto l = std::make_shared<UILabel>();
            l->setText(std::string(named[i]) + " Aa 123");
            l->setFont(UIFont::fontWithName(named[i], 15));
            // The same scheme with two columns: i = 3 lands in column 1, row 1. Two rows take 44
            // points and the step below adds 52.
            l->setFrame(CGRectMake(20 + double(i % 2) * (w - 40) / 2, y + double(i / 2) * 22, (w - 40) / 2, 22));
            v->addSubview(l);
        }
        y += 52;
        const char* titles[] = {"Cancel", "Done", "Save"};
        CGFloat x = 20;
        for (auto* t : titles) {
            auto b = UIButton::buttonWithType(UIButtonTypeSystem);
            b->setTitle(t, UIControlStateNormal);
            // The button must be sized before add() is called, because its fitted width is read
            // from its frame as the argument. add() then keeps that width but replaces the fitted
            // height with 32.
            b->sizeToFit();
            add(b, 32, x, b->frame().size.width);
            x += b->frame().size.width + 24;
        }
        auto filled = UIButton::buttonWithType(UIButtonTypeSystem);
        filled->setTitle("Export", UIControlStateNormal);
        filled->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        filled->setBackgroundColor(UIColor::systemBlueColor());
        filled->layer()->setCornerRadius(8);
        // Takes what the three text buttons leave of the row, from the x they ended at to the
        // right margin of 20.
        add(filled, 32, x, w - x - 20);
        y += 48;
        auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Photo", "Video", "GIF"});
        segments->setSelectedSegmentIndex(1);
        add(segments, 32);
        y += 48;
        auto on = std::make_shared<UISwitch>();
        on->setOn(true);
        // The two switches and the progress bar share one row, as y does not change between them:
        // the switches span 20 to 71 and 90 to 141, and the bar runs from 160 to w - 20.
        add(on, 31, 20, 51);
        auto off = std::make_shared<UISwitch>();
        add(off, 31, 90, 51);
        auto progress = std::make_shared<UIProgressView>();
        progress->setProgress(0.6f);
        add(progress, 4, 160, w - 180);
        y += 47;
        auto slider = std::make_shared<UISlider>();
        slider->setValue(0.35f);
        add(slider, 34);
        y += 50;
        auto field = std::make_shared<UITextField>();
        field->setBorderStyle(UITextBorderStyleRoundedRect);
        field->setText("Sunset at the pier");
        field->setClearButtonMode(UITextFieldViewModeAlways);
        add(field, 36);
        y += 52;
        auto empty = std::make_shared<UITextField>();
        empty->setBorderStyle(UITextBorderStyleRoundedRect);
        empty->setPlaceholder("Album name");
        add(empty, 36);
        y += 52;
        auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleMedium);
        spinner->startAnimating();
        add(spinner, 20, 20, 20);
        auto pages = std::make_shared<UIPageControl>();
        pages->setNumberOfPages(5);
        pages->setCurrentPage(2);
        pages->setBackgroundColor(UIColor::colorWithWhite(0.2, 1));
        // Half of the 26 point height given below, which turns the background into a capsule. The
        // two numbers have to change together.
        pages->layer()->setCornerRadius(13);
        add(pages, 26, 60, 120);
        y += 40;
        // Shadows: a card, a round shape in a clear view, a fading card.
        auto card = std::make_shared<UIView>();
        card->setBackgroundColor(UIColor::whiteColor());
        // None of the shadowed views clips to its bounds, since clipping a layer also cuts off the
        // shadow drawn outside it.
        card->layer()->setCornerRadius(12);
        card->layer()->setShadowOpacity(0.3f);
        card->layer()->setShadowRadius(8);
        card->layer()->setShadowOffset({0, 4});
        add(card, 80, 24, 90);
        auto roundHolder = std::make_shared<UIView>();
        // With a clear background the holder has no shape of its own, so its shadow follows what
        // it contains: the round dot, not the 80 point square. The dot is 60 wide with a radius of
        // 30, inset by 10 on each side.
        roundHolder->setBackgroundColor(UIColor::clearColor());
        roundHolder->layer()->setShadowOpacity(0.5f);
        roundHolder->layer()->setShadowRadius(6);
        roundHolder->layer()->setShadowOffset({0, 3});
        auto dot = std::make_shared<UIView>(CGRectMake(10, 10, 60, 60));
        dot->setBackgroundColor(UIColor::systemOrangeColor());
        dot->layer()->setCornerRadius(30);
        roundHolder->addSubview(dot);
        add(roundHolder, 80, 140, 80);
        auto faded = std::make_shared<UIView>();
        faded->setBackgroundColor(UIColor::whiteColor());
        faded->layer()->setCornerRadius(12);
        faded->layer()->setShadowOpacity(0.5f);
        faded->layer()->setShadowRadius(8);
        // The alpha applies to the view together with its shadow, so the shadow's opacity of 0.5
        // comes out at about 0.15.
        faded->setAlpha(0.3);
        add(faded, 80, 250, 90);
    }
};

// ---- a photo screen: a picture, a blurred bar over it and a bottom panel ----

class PhotoController : public UIViewController {
public:
    // Subview order matters here: the picture goes in first so that the bar, capsule, panel and
    // toolbar lie over it and their materials have something to blur. Frames come from the bounds
    // and safe area at load time and are not updated later.
    void viewDidLoad() override {
        auto v = view();
        v->setBackgroundColor(UIColor::blackColor());
        CGRect b = v->bounds();
        auto image = std::make_shared<UIImageView>(b);
        image->setContentMode(UIViewContentModeScaleAspectFill);
        // Aspect fill scales the picture until it covers the view, so one side usually overflows;
        // clipping cuts that part off.
        image->setClipsToBounds(true);
        if (!gPhoto.empty()) image->setImage(UIImage::imageWithContentsOfFile(gPhoto));
        v->addSubview(image);
        UIEdgeInsets safe = UIDevice::profile().safeAreaPortrait;
        auto bar =
            std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemChromeMaterial));
        // The bar starts at the top edge of the screen so that its material also covers the area
        // behind the status bar, while the title uses only the 44 points below the safe area.
        bar->setFrame(CGRectMake(0, 0, b.size.width, safe.top + 44));
        auto title = std::make_shared<UILabel>(CGRectMake(0, safe.top, b.size.width, 44));
        title->setText("Library");
        title->setTextAlignment(NSTextAlignmentCenter);
        title->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
        bar->contentView()->addSubview(title);
        v->addSubview(bar);
        auto capsule = std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleDark));
        // Centred across the screen: 90 is half of the 180 width, and the radius of 18 is half of
        // the height. The blur is clipped to its bounds, as the radius alone would not round the
        // content. The progress bar inside keeps 16 points free at each end.
        capsule->setFrame(CGRectMake(b.size.width / 2 - 90, safe.top + 70, 180, 36));
        capsule->layer()->setCornerRadius(18);
        capsule->setClipsToBounds(true);
        auto progress = std::make_shared<UIProgressView>();
        progress->setFrame(CGRectMake(16, 16, 148, 4));
        progress->setProgress(0.4f);
        capsule->contentView()->addSubview(progress);
        v->addSubview(capsule);
        // A panel of controls over the picture, and a toolbar on the bottom
        // safe-area edge whose material runs on to the screen's edge.
        CGFloat toolbarTop = b.size.height - safe.bottom - 44;
        auto panel =
            std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemMaterial));
        // The panel ends where the toolbar begins. On a screen 844 high with a bottom inset of 34,
        // toolbarTop is 766 and the panel covers 666 to 766. Its content uses its own coordinates:
        // segments from 14 to 46, slider from 56 to 90.
        panel->setFrame(CGRectMake(0, toolbarTop - 100, b.size.width, 100));
        auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Ink", "Pencil", "Comic"});
        segments->setSelectedSegmentIndex(0);
        segments->setFrame(CGRectMake(16, 14, b.size.width - 32, 32));
        panel->contentView()->addSubview(segments);
        auto slider = std::make_shared<UISlider>(CGRectMake(16, 56, b.size.width - 32, 34));
        slider->setValue(0.7f);
        panel->contentView()->addSubview(slider);
        v->addSubview(panel);
        auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, toolbarTop, b.size.width, 44));
        // The two flexible spaces share the free width, which puts the icons at the left, centre
        // and right.
        toolbar->setItems(
            {UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCamera, {}), UIBarButtonItem::flexibleSpaceItem(),
             UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemAction, {}), UIBarButtonItem::flexibleSpaceItem(),
             UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemTrash, {})});
        v->addSubview(toolbar);
    }
};

// Installs base as the root and lays it out before presenting, because a controller can only
// present once its view is in a window. The presentation is not animated, so the alert is in its
// final place without advancing the clock. The sheet flag chooses between an action sheet and a
// centred alert.
std::shared_ptr<UIViewController> alertOver(std::shared_ptr<UIViewController> base, bool sheet, UIWindow& window) {
    window.setRootViewController(base);
    window.layoutIfNeeded();
    std::shared_ptr<UIAlertController> alert;
    if (sheet) {
        alert = UIAlertController::alertControllerWithTitle("Share Drawing", "Choose how to send the drawing.",
                                                            UIAlertControllerStyleActionSheet);
        alert->addAction(UIAlertAction::actionWithTitle("Save Image", UIAlertActionStyleDefault, {}));
        alert->addAction(UIAlertAction::actionWithTitle("Save Movie", UIAlertActionStyleDefault, {}));
        alert->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyleDestructive, {}));
        alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, {}));
    } else {
        alert = UIAlertController::alertControllerWithTitle(
            "Delete Drawing?", "The drawing and its movie are removed from this phone.", UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, {}));
        alert->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyleDestructive, {}));
    }
    base->presentViewController(alert, false, {});
    return base;
}

// One gallery entry. The name becomes the start of the file name, so it must be unique and usable
// in a path. build receives a visible, empty window and has to leave it in the state to be
// pictured, including any clock steps.
struct Screen {
    std::string name;
    std::function<void(UIWindow&)> build;
};

// Moves the manual clock on in frames of 1/60 second, with a shorter last step for any remainder:
// 0.175 seconds takes ten full steps and one of about 0.0083. The limit of 1e-9 keeps rounding
// error from adding a tiny extra step. The flush at the end commits layer changes still pending.
// render() has to switch to the manual clock first.
void advance(double seconds) {
    for (; seconds > 1e-9; seconds -= 1.0 / 60) ProcessClock::advance(std::min(seconds, 1.0 / 60));
    CATransaction::flush();
}

// The controllers are made inside the build functions, not when the list is made, so each of the
// three renders of a screen gets new ones that load under that render's device profile.
std::vector<Screen> screens() {
    return {
        {"settings", [](UIWindow& w) { w.setRootViewController(settingsScreen()); }},
        {"controls", [](UIWindow& w) { w.setRootViewController(std::make_shared<ControlsController>()); }},
        {"photo", [](UIWindow& w) { w.setRootViewController(std::make_shared<PhotoController>()); }},
        {"alert", [](UIWindow& w) { alertOver(settingsScreen(), false, w); }},
        {"action-sheet", [](UIWindow& w) { alertOver(std::make_shared<PhotoController>(), true, w); }},
        {"page-sheet",
         [](UIWindow& w) {
             auto photo = std::make_shared<PhotoController>();
             w.setBackgroundColor(UIColor::blackColor());  // what a phone shows around the screen behind
             w.setRootViewController(photo);
             // Displaying the first screen before the animated presentation gives the animation a
             // settled state to start from. The clock is then taken on by a full second to let the
             // sheet arrive.
             w.layoutAndDisplay();
             photo->presentViewController(settingsScreen(), true);
             advance(1);
         }},
        {"push-mid-animation",
         [](UIWindow& w) {
             auto nav = std::make_shared<UINavigationController>(std::make_shared<SettingsController>());
             w.setRootViewController(nav);
             w.layoutAndDisplay();
             auto next = std::make_shared<ControlsController>();
             next->setTitle("Controls");
             nav->pushViewController(next, true);
             // Stops halfway through the push, so the picture holds both screens partly moved.
             // Using the toolkit's own constant keeps this at the midpoint if the duration
             // changes.
             advance(UINavigationController::kPushDuration / 2);
         }},
    };
}

// Draws one screen once and reports the result on stdout. deviceScale is the scale the toolkit
// believes the phone has, while drawScale sets the resolution of the picture; the window variant
// uses 3 and 1, keeping the 3× layout but drawing one pixel per point.
bool render(const Screen& s, const fs::path& folder, const std::string& suffix, CGFloat deviceScale,
            CGFloat drawScale) {
    ProcessClock::useManualClock();
    UIDeviceProfile profile;
    profile.scale = profile.nativeScale = deviceScale;
    // The profile has to be in place before the window and controllers are made, since the screens
    // read the safe area from it while loading.
    UIDevice::setProfile(profile);
    auto window = std::make_shared<UIWindow>();
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    s.build(*window);
    window->setRenderScale(drawScale);
    fs::path out = folder / (s.name + "-" + suffix + ".png");
    bool ok = window->writeScreenshot(out.string());
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", out.c_str());
    // Detaches the screen from its window once the picture is written, so nothing of it stays
    // attached for the next render.
    window->setRootViewController(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kit_gallery OUTPUT_FOLDER [PHOTO]\n");
        return 2;
    }
    fs::path folder = argv[1];
    // An existing folder is accepted. This overload throws when the folder cannot be made, so the
    // program ends there instead of returning a status.
    fs::create_directories(folder);
    if (argc > 2)
        gPhoto = argv[2];
    else if (const char* photos = std::getenv("WEMBLE_PHOTOS_DIR")) {
        std::error_code ec;
        std::vector<std::string> found;
        for (auto& e : fs::directory_iterator(photos, ec))
            if (e.path().extension() == ".jpg") found.push_back(e.path().string());
        // Directory order is unspecified, so the names are sorted to pick the same photo on each
        // run. The extension test is case-sensitive: a.jpg counts, a.JPG does not. If the folder
        // cannot be opened, the list stays empty and the photo screens show only their black
        // background.
        std::sort(found.begin(), found.end());
        if (!found.empty()) gPhoto = found.front();
    }
    UIWindow::setDrawsStatusBar(true);
    bool ok = true;
    for (auto& s : screens()) {
        // The &= operator does not short-circuit, so the remaining pictures are still drawn after
        // a failure, which shows up only in the exit status.
        ok &= render(s, folder, "1x", 1, 1);
        ok &= render(s, folder, "3x", 3, 3);
        ok &= render(s, folder, "window", 3, 1);
    }
    return ok ? 0 : 1;
}

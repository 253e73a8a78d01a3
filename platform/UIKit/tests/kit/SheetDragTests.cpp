// A sheet with a grabber: dragged by it, it follows the finger and settles at
// the nearest detent; a quick flick goes to the next detent in its direction;
// dragged below half its smallest detent it is dismissed as a swipe
// dismisses it, and its presentation delegate hears of it.

#include "KitTestSupport.h"

#include <UIKit/UIViewController.h>

namespace {

struct Listener : UIAdaptivePresentationControllerDelegate {
    void presentationControllerDidDismiss(UIPresentationController*) override { ++dismissed; }
    int dismissed = 0;
};

class SheetDragTest : public KitTest {
protected:
    void present() {
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        sheet = std::make_shared<UIViewController>();
        sheet->setModalPresentationStyle(UIModalPresentationPageSheet);
        auto s = sheet->sheetPresentationController();
        s->setPrefersGrabberVisible(true);
        s->setDetents({UISheetPresentationControllerDetent::customDetentWithIdentifier("", [](CGFloat) { return 90; }),
                       UISheetPresentationControllerDetent::largeDetent()});
        sheet->presentationController()->setDelegate(listener);
        root->presentViewController(sheet, false);
        window->layoutIfNeeded();
    }
    /// A drag of the grabber from the sheet's top edge by dy points over `seconds`.
    void drag(CGFloat dy, double seconds) {
        const CGFloat x = 100, y = sheet->view()->frame().origin.y + 8;
        window->sendTouch(UITouchPhaseBegan, {x, y});
        for (int k = 1; k <= 10; ++k) {
            advance(seconds / 10);
            window->sendTouch(UITouchPhaseMoved, {x, y + dy * k / 10});
        }
        window->sendTouch(UITouchPhaseEnded, {x, y + dy});
        advance(0.5);
    }
    CGFloat height() const { return sheet->view()->frame().size.height; }

    std::shared_ptr<UIViewController> root, sheet;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

}  // namespace

TEST_F(SheetDragTest, TheGrabberMovesTheSheetBetweenDetentsAndASwipeDismissesIt) {
    present();
    const CGFloat full = 300 - 20 - 10;  // below the safe top and the sheet's gap
    EXPECT_EQ(height(), 90);
    {
        auto hit = window->hitTest(CGPointMake(100, sheet->view()->frame().origin.y + 8), nullptr);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->accessibilityIdentifier(), "SheetGrabber")
            << hit->frame().origin.y << " " << hit->frame().size.height;
    }
    // Slowly up to near the top: the large detent.
    drag(-150, 1.0);
    EXPECT_EQ(height(), full);
    EXPECT_EQ(sheet->sheetPresentationController()->selectedDetentIdentifier(), "large");
    // Slowly down to 120 points high: the nearer detent is the small one.
    drag(full - 120, 1.0);
    EXPECT_EQ(height(), 90);
    EXPECT_NE(sheet->sheetPresentationController()->selectedDetentIdentifier(), "");
    // A quick flick up a little: the next detent up.
    drag(-30, 0.02);
    EXPECT_EQ(height(), full);
    // While it follows the finger the sheet takes the heights between.
    const CGFloat y = sheet->view()->frame().origin.y + 8;
    window->sendTouch(UITouchPhaseBegan, {100, y});
    advance(0.2);
    window->sendTouch(UITouchPhaseMoved, {100, y + 50});
    advance(0.2);
    window->sendTouch(UITouchPhaseMoved, {100, y + 100});
    EXPECT_EQ(height(), full - 100);
    window->sendTouch(UITouchPhaseEnded, {100, y + 100});
    advance(0.5);
    EXPECT_EQ(listener->dismissed, 0);
    // Down below half the smallest detent: dismissed, and the delegate hears of it.
    drag(height() - 30, 1.0);
    EXPECT_EQ(listener->dismissed, 1);
    EXPECT_FALSE(root->presentedViewController());
}

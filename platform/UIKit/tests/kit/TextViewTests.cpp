// Where typing goes in a text view: a tap puts the caret at the nearest place in the text, as the
// desktop's text views do (above the first line on it, below the last on that, beside a line at its
// start or end), and typing and Backspace work there.

#include "KitTestSupport.h"

#include <UIKit/UIFont.h>
#include <UIKit/UITextView.h>

TEST_F(KitTest, ATapPutsTheTextViewsCaretWhereItWas) {
    auto view = std::make_shared<UITextView>(CGRectMake(10, 40, 180, 200));
    const auto font = UIFont::systemFontOfSize(15);
    view->setFont(font);
    view->setTextContainerInset({30, 0, 8, 0});  // room above the text, as above a pre-filled body
    view->setText("Hello world\nSecond line");
    window->addSubview(view);
    window->layoutIfNeeded();
    EXPECT_EQ(view->selectedRange().location, NSStringLength(view->text())) << "a new text: the caret at its end";

    const CGFloat left = 10 + 5;  // the window's x of the text's left edge
    const CGFloat hello = kit::measureText(NSAttributedString("Hello ", NSTextAttributes::with(font)), 0, {}).width;
    window->tap(CGPointMake(left + hello + 1, 40 + 10));  // above the first line, at the "w" of "world"
    ASSERT_TRUE(view->isFirstResponder());
    EXPECT_EQ(view->selectedRange().location, 6u);
    view->insertText("dear ");
    EXPECT_EQ(view->text(), "Hello dear world\nSecond line");
    EXPECT_EQ(view->selectedRange().location, 11u);
    view->deleteBackward();
    EXPECT_EQ(view->text(), "Hello dearworld\nSecond line");

    window->tap(CGPointMake(12, 40 + 30 + 3));  // left of the first line
    EXPECT_EQ(view->selectedRange().location, 0u);
    view->deleteBackward();  // nothing before the caret
    EXPECT_EQ(view->text(), "Hello dearworld\nSecond line");
    view->insertText("Hi. ");
    EXPECT_EQ(view->text(), "Hi. Hello dearworld\nSecond line");

    window->tap(CGPointMake(185, 40 + 190));  // below the last line, right of its end
    EXPECT_EQ(view->selectedRange().location, NSStringLength(view->text()));

    // A character of two bytes before the caret goes whole.
    view->setText("Gr\u00FC\u00DFe");
    window->tap(CGPointMake(
        left + kit::measureText(NSAttributedString("Gr\u00FC\u00DF", NSTextAttributes::with(font)), 0, {}).width + 1,
        40 + 30 + 3));
    EXPECT_EQ(view->selectedRange().location, 4u);
    view->deleteBackward();
    EXPECT_EQ(view->text(), "Gr\u00FCe");
    EXPECT_EQ(view->selectedRange().location, 3u);
}

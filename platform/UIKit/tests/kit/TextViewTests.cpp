// Where typing goes in a text view: a tap puts the caret at the nearest place in the text, as the
// desktop's text views do (above the first line on it, below the last on that, beside a line at its
// start or end), and typing and Backspace work there; a one-line field likewise, scrolled to keep the caret
// in view when its text is wider than the field.

#include "KitTestSupport.h"

#include <UIKit/UIFont.h>
#include <UIKit/UITextField.h>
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

TEST_F(KitTest, ATapPutsTheTextFieldsCaretWhereItWasAndAFieldTooNarrowForItsTextScrollsToTheCaret) {
    auto field = std::make_shared<UITextField>(CGRectMake(10, 40, 160, 30));
    const auto font = UIFont::systemFontOfSize(15);
    field->setFont(font);
    field->setText("Hello world");
    window->addSubview(field);
    window->layoutIfNeeded();
    window->colorAtPoint({0, 0});  // drawn, as a person sees it before tapping
    EXPECT_EQ(field->selectedRange().location, 11u) << "a new text: the caret at its end";

    const CGFloat left = 10 + 7;  // the window's x of the text's left edge
    const CGFloat hello = kit::measureText(NSAttributedString("Hello ", NSTextAttributes::with(font)), 0, {}).width;
    window->tap(CGPointMake(left + hello + 1, 55));  // at the "w" of "world"
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->selectedRange().location, 6u);
    field->insertText("dear ");
    EXPECT_EQ(field->text(), "Hello dear world");
    EXPECT_EQ(field->selectedRange().location, 11u);
    field->deleteBackward();
    EXPECT_EQ(field->text(), "Hello dearworld");
    window->tap(CGPointMake(left - 3, 55));  // left of the text
    field->deleteBackward();                 // nothing before the caret
    field->insertText("Oh. ");
    EXPECT_EQ(field->text(), "Oh. Hello dearworld");

    // Typed to past the field's width: the text's end, where the caret is, stays in view (a tap at the
    // field's right edge lands there), and its start has scrolled out (a tap at the left edge lands well
    // inside the text).
    window->tap(CGPointMake(10 + 160 - 9, 55));  // right of the text's end
    field->insertText(" and a sentence much too long for this field");
    window->colorAtPoint({0, 0});
    const size_t length = NSStringLength(field->text());
    window->tap(CGPointMake(10 + 160 - 9, 55));
    EXPECT_GE(field->selectedRange().location, length - 1);
    window->tap(CGPointMake(left + 1, 55));
    EXPECT_GT(field->selectedRange().location, 10u);
    const size_t at = field->selectedRange().location;
    field->insertText("X");
    EXPECT_EQ(field->text().find('X'), at) << field->text();
}

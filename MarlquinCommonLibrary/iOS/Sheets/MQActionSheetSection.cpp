/*
 * Builds the parts of an action sheet, each a view around a scroll view. A static factory makes
 * the section, calls setUp to register it as the scroll view's delegate, fills and frames it, and
 * passes it to the sheet's appendSection last, when it is complete. The sheet and the hosted
 * controller are held as plain pointers, so the section does not keep them alive.
 */
#include "MQActionSheetSection.h"

#include "MQActionSheetViewController.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIViewController.h>

#include <cmath>

MQActionSheetSection::MQActionSheetSection(CGRect frame) : UIView(frame) {
    groupBackingView_ = std::make_shared<UIScrollView>(CGRectZero);
    groupBackingView_->setClipsToBounds(false);
    groupBackingView_->setShowsHorizontalScrollIndicator(false);
    groupBackingView_->setShowsVerticalScrollIndicator(false);
    groupBackingView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // With these two settings the scroll view holds back a touch until it knows whether a drag is
    // starting, and can take a touch away from a control once it is.
    groupBackingView_->setDelaysContentTouches(true);
    groupBackingView_->setCanCancelContentTouches(true);
    addSubview(groupBackingView_);
}

MQActionSheetSection::~MQActionSheetSection() {
    controller_ = nullptr;
    hostViewController_ = nullptr;
    if (groupBackingView_) {
        // Iterates over a copy, because removeFromSuperview changes the scroll view's own list.
        auto subviews = groupBackingView_->subviews();
        for (auto& v : subviews) v->removeFromSuperview();
    }
}

void MQActionSheetSection::setUp(const std::shared_ptr<MQActionSheetSection>& section) {
    section->groupBackingView_->setDelegate(section);
}

std::shared_ptr<UILabel> MQActionSheetSectionLabel::createLabel(const std::string& text) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(13, UIFontWeightMedium));
    label->setTextColor(UIColor::colorWithWhite(0, 0.4));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(text);
    CGSize size = label->sizeThatFits(CGSizeMake(1e6, 1e6));
    label->setFrame(CGRectMake(0, 0, size.width, size.height));
    label->setAutoresizingMask(UIViewAutoresizingNone);
    return label;
}

std::shared_ptr<MQActionSheetSectionLabel> MQActionSheetSectionLabel::initWithText(const std::string& text,
                                                                                   MQActionSheetViewController* sheet) {
    auto section = std::make_shared<MQActionSheetSectionLabel>();
    setUp(section);
    // The first section pulls its label up by 8 points, later ones push it down by 8. For a label
    // 15.6 high the section becomes 7 or 23 high, since the height is truncated before the offset
    // is added; the backing view does not clip what sticks out.
    double o = sheet->groupings().empty() ? -8 : 8;
    section->groupLabel_ = createLabel(text);
    section->groupBackingView_->addSubview(section->groupLabel_);
    double width = sheet->view()->bounds().size.width;
    CGRect f = section->groupLabel_->frame();
    section->groupLabel_->setFrame(CGRectMake(f.origin.x, f.origin.y + o, width, f.size.height));
    section->setFrame(CGRectMake(0, 0, width, o + std::trunc(f.size.height)));
    section->groupBackingView_->setFrame(section->bounds());
    section->setController(sheet);
    sheet->appendSection(section);
    return section;
}

std::shared_ptr<MQActionSheetSectionCustomView> MQActionSheetSectionCustomView::initWithViewController(
    const std::shared_ptr<UIViewController>& controller, MQActionSheetViewController* sheet) {
    auto section = std::make_shared<MQActionSheetSectionCustomView>();
    setUp(section);
    section->setController(sheet);
    section->setHostViewController(controller.get());
    auto subviews = section->subviews();
    for (auto& v : subviews) v->removeFromSuperview();
    // The backing view was just removed with the rest, and groupBackingView_ keeps it alive. It
    // goes back first so that the controller's view lies above it.
    section->addSubview(section->groupBackingView_);
    section->addSubview(controller->view());
    section->setFrame(
        CGRectMake(0, 0, section->groupBackingView_->frame().size.width, controller->view()->frame().size.height));
    sheet->appendSection(section);
    return section;
}

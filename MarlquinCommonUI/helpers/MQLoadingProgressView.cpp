/*
 * Builds the progress overlay and keeps its subviews in step with the stored title, type and
 * colours. The function registered at the end creates the subviews and fills the owner's outlets;
 * setup loads that nib by name and then applies the starting state. Each setter stores its value
 * first and then writes it to the outlet if that still exists, so values set before loading are
 * kept but reach no subview by themselves.
 */
#include "MQLoadingProgressView.h"

#include "MQFrameworkNibs.h"
#include "MQFrameworkBundle.h"

#include <QuartzCore/CALayer.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIProgressView.h>
#include <UIKit/UIStackView.h>

#include <algorithm>
#include <cctype>

// The enum value is the index into the table, so both must keep the same order: processing is 2
// and gives raws[2], "processing".
std::string MQLoadingProgressView::ProcessType::rawValue() const {
    static const char* const raws[] = {"loading", "exporting", "processing", "preparing"};
    return raws[value_];
}

// Compares against rawValue of each case, so the match is exact and case-sensitive: "loading" is
// found, "LOADING" gives nullopt.
std::optional<MQLoadingProgressView::ProcessType> MQLoadingProgressView::ProcessType::fromRawValue(
    const std::string& raw) {
    for (Value v : {loading, exporting, processing, preparing})
        if (ProcessType(v).rawValue() == raw) return ProcessType(v);
    return std::nullopt;
}

// The colours come after setup because their setters write through outlets that are empty until
// the nib is loaded.
std::shared_ptr<MQLoadingProgressView> MQLoadingProgressView::make(CGRect frame) {
    auto view = std::make_shared<MQLoadingProgressView>(frame);
    view->setup();
    view->setTitleColor(UIColor::labelColor());
    view->setProgressBarColor(UIColor::systemPurpleColor());
    return view;
}

void MQLoadingProgressView::setup() {
    MQFrameworkBundle::bundle();
    // Must come before the setters below, which reach the subviews only through the outlets filled
    // here.
    UINib::loadNibNamed("MQLoadingProgressView", this);
    if (contentView) {
        addSubview(contentView);
        // The content starts at the full bounds, and the flexible width and height make it follow
        // later size changes.
        contentView->setFrame(bounds());
        contentView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
    setDisplayType(DisplayType::activityIndicator);
    setProcessType(ProcessType::loading);
    progress = 0.0f;
    if (auto bar = progressView.lock()) bar->setProgress(0, true);
}

void MQLoadingProgressView::setTitle(std::string title) {
    title_ = std::move(title);
    updateTitle();
}

// Replaces whatever title was set before: exporting shows as "EXPORTING". A custom title therefore
// has to be set after the process type.
void MQLoadingProgressView::setProcessType(ProcessType type) {
    processType_ = type;
    std::string upper = type.rawValue();
    // The unsigned char parameter matters because toupper is undefined for negative values other
    // than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    setTitle(upper);
}

void MQLoadingProgressView::setDisplayType(DisplayType type) {
    displayType_ = type;
    updateDisplayType();
}

// Shows either the spinner or the bar. The spinner has no setHidden call here because the nib
// makes it hide itself when stopped.
void MQLoadingProgressView::updateDisplayType() {
    auto spinner = activityIndicatorView.lock();
    auto container = progressContainerView.lock();
    auto stack = mainStackView.lock();
    if (displayType_ == DisplayType::activityIndicator) {
        if (container) container->setHidden(true);
        if (spinner) spinner->startAnimating();
        if (stack) stack->setSpacing(12);
    } else {
        if (spinner) spinner->stopAnimating();
        if (container) container->setHidden(false);
        if (stack) stack->setSpacing(0);
    }
}

void MQLoadingProgressView::updateTitle() {
    // The dots are added only to the label, so title_ stays "LOADING" while "LOADING..." is shown.
    // A changed showLoadingDots appears at the next title update.
    if (auto label = titleLabel.lock()) label->setText(showLoadingDots ? title_ + "..." : title_);
}

// Leaves the title, process type, display type and colours as they are.
void MQLoadingProgressView::reset() {
    if (auto label = titleLabel.lock()) {
        label->layer()->removeAllAnimations();
        label->setAlpha(1);
    }
    progress = 0.0f;
    if (auto bar = progressView.lock()) bar->setProgress(0, true);
}

void MQLoadingProgressView::cancelButtonTapped() {
    // Resetting first means the delegate already finds progress at 0 when it is called.
    reset();
    // The locked pointer keeps the delegate alive for the length of the call; with no delegate the
    // tap only resets.
    if (auto d = delegate_.lock()) d->loadingProgressViewDidTapCancel();
}

void MQLoadingProgressView::setTitleColor(std::shared_ptr<UIColor> color) {
    titleColor_ = std::move(color);
    if (auto label = titleLabel.lock()) label->setTextColor(titleColor_);
}

// The Cancel button shares this colour, so bar and button change together.
void MQLoadingProgressView::setProgressBarColor(std::shared_ptr<UIColor> color) {
    progressBarColor_ = std::move(color);
    if (auto bar = progressView.lock()) {
        bar->setTintColor(progressBarColor_);
        bar->setProgressTintColor(progressBarColor_);
    }
    if (auto button = cancelButton.lock()) {
        button->setTintColor(progressBarColor_);
        button->setTitleColor(progressBarColor_, UIControlStateNormal);
    }
}

// Keeps colours chosen beforehand and falls back to the same defaults as make.
void MQLoadingProgressView::prepareForInterfaceBuilder() {
    setup();
    setTitleColor(titleColor_ ? titleColor_ : UIColor::labelColor());
    setProgressBarColor(progressBarColor_ ? progressBarColor_ : UIColor::systemPurpleColor());
}

void MQLoadingProgressView::traitCollectionDidChange(const UITraitCollection& previous) {
    UIView::traitCollectionDidChange(previous);
    // Writes the stored colours to the subviews again after a trait change. The setters take their
    // argument by value, so passing the member itself hands over a copy before the member is
    // assigned.
    setTitleColor(titleColor_);
    setProgressBarColor(progressBarColor_);
}

void MQFrameworkNibs::registerOverlayNibs() {
    UINib::registerNib("MQLoadingProgressView", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto content = std::make_shared<UIView>(CGRectMake(0, 0, 240, 160));
        auto* view = dynamic_cast<MQLoadingProgressView*>(owner);
        // Another kind of owner has no outlets to fill and gets the empty content view alone.
        if (!view) return {content};
        content->setBackgroundColor(UIColor::systemBackgroundColor()->colorWithAlphaComponent(0.92));
        auto stack = std::make_shared<UIStackView>();
        stack->setAxis(UILayoutConstraintAxisVertical);
        stack->setAlignment(UIStackViewAlignmentCenter);
        auto title = std::make_shared<UILabel>();
        title->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
        title->setTextAlignment(NSTextAlignmentCenter);
        auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleMedium);
        spinner->setHidesWhenStopped(true);
        auto progressContainer = std::make_shared<UIView>(CGRectMake(0, 0, 180, 20));
        auto bar = std::make_shared<UIProgressView>();
        // The bar sits in the middle of the 20-point container: 8 above, 4 for the bar, 8 below.
        bar->setFrame(CGRectMake(0, 8, 180, 4));
        bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        progressContainer->addSubview(bar);
        progressContainer->widthAnchor()->constraintEqualToConstant(180)->setActive(true);
        progressContainer->heightAnchor()->constraintEqualToConstant(20)->setActive(true);
        auto cancel = std::make_shared<UIButton>();
        cancel->setTitle("Cancel", UIControlStateNormal);
        // The raw pointer avoids an ownership cycle from the view through its content and button
        // back to itself. It is valid only while the view lives.
        cancel->addTarget(
            view, [view](UIControl*) { view->cancelButtonTapped(); }, UIControlEventTouchUpInside);
        // The order of these calls is the order from top to bottom, as the stack's axis is
        // vertical.
        stack->addArrangedSubview(title);
        stack->addArrangedSubview(spinner);
        stack->addArrangedSubview(progressContainer);
        stack->addArrangedSubview(cancel);
        content->addSubview(stack);
        // Without this, constraints derived from the stack's frame would compete with the two
        // centring constraints.
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        stack->centerXAnchor()->constraintEqualToAnchor(content->centerXAnchor())->setActive(true);
        stack->centerYAnchor()->constraintEqualToAnchor(content->centerYAnchor())->setActive(true);
        // Only contentView is an owning outlet. The others are weak, so each subview must already
        // be in the hierarchy here or it would be gone once the local pointers end.
        view->contentView = content;
        view->mainStackView = stack;
        view->titleLabel = title;
        view->activityIndicatorView = spinner;
        view->progressContainerView = progressContainer;
        view->progressView = bar;
        view->cancelButton = cancel;
        return {content};
    });
}

// The nib "MQExportMediaVC", built in code: the sheet's background, the
// small buttons along the top, the preview area (preview, its shadow and a
// spinner), the movie-form selector, the bottom controls (title, share row,
// save button), the progress overlay over them and the success panel.
#include "MQExportMediaVC.h"

#include "MarlquinCommonUI/helpers/MQFrameworkNibs.h"

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINib.h>
#include <UIKit/UISegmentedControl.h>
#include <UIKit/UIStackView.h>
#include <UIKit/UIVisualEffectView.h>

namespace {

using View = std::shared_ptr<UIView>;

// Activates the constraint a = b + c at once, so both views must already share a parent or
// ancestor. A positive c moves an edge right or down, which is why insets from a trailing or
// bottom edge are negative at the call sites. The constraint is returned for callers that keep it
// to change its constant later.
NSLayoutConstraintRef eq(const View& a, NSLayoutAttribute aa, const View& b, NSLayoutAttribute ba, CGFloat c = 0) {
    auto k = NSLayoutConstraint::constraintWithItem(a, aa, NSLayoutRelationEqual, b, ba, 1, c);
    k->setActive(true);
    return k;
}

// With no second item the attribute equals c alone, so this suits only widths and heights. The
// heights of the controls and of the icon row are kept from its result.
NSLayoutConstraintRef fixed(const View& a, NSLayoutAttribute aa, CGFloat c) {
    auto k = NSLayoutConstraint::constraintWithItem(a, aa, NSLayoutRelationEqual, nullptr,
                                                    NSLayoutAttributeNotAnAttribute, 1, c);
    k->setActive(true);
    return k;
}

template <class T>
std::shared_ptr<T> add(const View& parent, std::shared_ptr<T> child) {
    // Without this the child's frame would be turned into constraints of its own, and they would
    // conflict with the ones added next. Adding the child here also fixes the stacking: a later
    // sibling is drawn, and takes touches, above an earlier one.
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(child);
    return child;
}

void pinEdges(const View& child, const View& parent) {
    eq(child, NSLayoutAttributeLeading, parent, NSLayoutAttributeLeading);
    eq(child, NSLayoutAttributeTrailing, parent, NSLayoutAttributeTrailing);
    eq(child, NSLayoutAttributeTop, parent, NSLayoutAttributeTop);
    eq(child, NSLayoutAttributeBottom, parent, NSLayoutAttributeBottom);
}

// Places the button only vertically, 14 below the top and 36 square; the caller must add the
// horizontal constraint. The action is a member function of the controller, run on each tap.
std::shared_ptr<UIButton> smallButton(const View& root, const std::string& symbol, MQExportMediaVC* vc,
                                      void (MQExportMediaVC::*action)()) {
    auto button = add(root, UIButton::buttonWithType(UIButtonTypeSystem));
    button->setImage(UIImage::systemImageNamed(symbol, UIImageSymbolConfiguration::configurationWithPointSize(
                                                           17, UIImageSymbolWeightMedium, UIImageSymbolScaleMedium)),
                     UIControlStateNormal);
    fixed(button, NSLayoutAttributeWidth, 36);
    fixed(button, NSLayoutAttributeHeight, 36);
    eq(button, NSLayoutAttributeTop, root, NSLayoutAttributeTop, 14);
    // The view tree owns the button and the controller owns the view tree, so a strong pointer in
    // the handler would keep the controller alive for ever.
    std::weak_ptr<UIViewController> weak = vc->sharedController();
    button->addTarget(
        vc,
        [weak, action](UIControl*) {
            // Once the controller is gone the lock gives null, the cast passes the null on and the
            // tap does nothing.
            if (auto self = std::dynamic_pointer_cast<MQExportMediaVC>(weak.lock())) ((*self).*action)();
        },
        UIControlEventTouchUpInside);
    return button;
}

}  // namespace

// Stores a builder under the name that the MQExportMediaVC constructor hands to UIViewController.
// The two strings must stay the same, and the registration has to come before that controller
// loads its view.
void MQFrameworkNibs::registerExportScreenNib() {
    UINib::registerNib("MQExportMediaVC", [](UIResponder* owner) -> std::vector<std::shared_ptr<UIResponder>> {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 812));
        auto* vc = dynamic_cast<MQExportMediaVC*>(owner);
        // An owner of another class gets the bare root view: there are no outlets to fill and no
        // actions to connect.
        if (!vc) return {root};

        // Added first, so that it stays behind everything else in the sheet.
        auto blur = add(
            root, std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemMaterial)));
        pinEdges(blur, root);
        // The outlets are weak and the local pointers end with this function, so a view lives on
        // only because it was added to the tree before its outlet was set.
        vc->visualEffectBGView = blur;

        // Along the top right, so that the share row's title keeps the left at the smallest height.
        auto close = smallButton(root, "xmark.circle.fill", vc, &MQExportMediaVC::closeButtonTapped);
        // The row is chained from right to left, each button 6 before the last. At a width of 375,
        // close spans 325 to 361, settings 283 to 319, audio 241 to 277 and trim 199 to 235.
        // Hiding a button leaves its place empty, since its constraints still hold.
        eq(close, NSLayoutAttributeTrailing, root, NSLayoutAttributeTrailing, -14);
        auto settings = smallButton(root, "gearshape", vc, &MQExportMediaVC::settingsButtonTapped);
        eq(settings, NSLayoutAttributeTrailing, close, NSLayoutAttributeLeading, -6);
        auto audio = smallButton(root, "speaker.wave.2", vc, &MQExportMediaVC::audioButtonTapped);
        eq(audio, NSLayoutAttributeTrailing, settings, NSLayoutAttributeLeading, -6);
        auto trim = smallButton(root, "timeline.selection", vc, &MQExportMediaVC::trimButtonTapped);
        eq(trim, NSLayoutAttributeTrailing, audio, NSLayoutAttributeLeading, -6);
        vc->settingsButton = settings;
        vc->audioButton = audio;
        vc->trimButton = trim;
        vc->closeButton = close;

        auto title = add(root, std::make_shared<UILabel>());
        title->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
        title->setTextAlignment(NSTextAlignmentCenter);
        eq(title, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX);
        // Centred on the close button, so the title's middle lies 14 + 18 = 32 below the top and
        // follows that button if it moves.
        eq(title, NSLayoutAttributeCenterY, close, NSLayoutAttributeCenterY);
        vc->titleLabel = title;

        // Bottom controls: title, share row, save button.
        auto controls = add(root, std::make_shared<UIView>());
        eq(controls, NSLayoutAttributeLeading, root, NSLayoutAttributeLeading);
        eq(controls, NSLayoutAttributeTrailing, root, NSLayoutAttributeTrailing);
        eq(controls, NSLayoutAttributeBottom, root, NSLayoutAttributeBottom, -28);
        // The starting height. MQExportMediaVC::updateSheetLayout raises this constant when the
        // icon style is taller than 50, and everything above the controls moves up with it.
        vc->bottomControlsHeightConstraint = fixed(controls, NSLayoutAttributeHeight, 200);
        vc->bottomControlsView = controls;
        auto shareTitle = add(controls, std::make_shared<UILabel>());
        shareTitle->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
        eq(shareTitle, NSLayoutAttributeTop, controls, NSLayoutAttributeTop, 4);
        eq(shareTitle, NSLayoutAttributeLeading, controls, NSLayoutAttributeLeading, 20);
        fixed(shareTitle, NSLayoutAttributeHeight, 20);
        vc->shareMediaActionsTitleLabel = shareTitle;
        // The brand's hashtag just after the share row's title, clear of the small buttons on the right.
        auto hashTag = add(controls, UIButton::buttonWithType(UIButtonTypeSystem));
        hashTag->titleLabel()->setFont(UIFont::systemFontOfSize(14, UIFontWeightSemibold));
        eq(hashTag, NSLayoutAttributeCenterY, shareTitle, NSLayoutAttributeCenterY);
        // Neither the title nor this button has a fixed width, so the button shifts with the
        // length of the localized title.
        eq(hashTag, NSLayoutAttributeLeading, shareTitle, NSLayoutAttributeTrailing, 10);
        // The share title spans 4 to 24 in the controls, so its middle is at 14 and this button
        // reaches from 0 to 28. A taller button would stick out of the controls' box, and touches
        // there would not reach it.
        fixed(hashTag, NSLayoutAttributeHeight, 28);
        std::weak_ptr<UIViewController> weakOwner = vc->sharedController();
        hashTag->addTarget(
            vc,
            [weakOwner](UIControl*) {
                if (auto self = std::dynamic_pointer_cast<MQExportMediaVC>(weakOwner.lock()))
                    self->hashTagButtonTapped();
            },
            UIControlEventTouchUpInside);
        vc->hashTagButton = hashTag;
        auto row = add(controls, std::make_shared<UIStackView>());
        row->setAxis(UILayoutConstraintAxisHorizontal);
        row->setSpacing(5);
        row->setDistribution(UIStackViewDistributionFill);
        // The row starts at 4 + 20 + 10 = 34 and, at its height of 84, ends at 118. It has no
        // trailing constraint: its width comes from the icons put into it.
        eq(row, NSLayoutAttributeTop, shareTitle, NSLayoutAttributeBottom, 10);
        eq(row, NSLayoutAttributeLeading, controls, NSLayoutAttributeLeading, 12);
        vc->exportButtonsStackViewHeightConstraint = fixed(row, NSLayoutAttributeHeight, 84);
        vc->exportButtonsStackView = row;

        // A child of the root, though it is placed by the controls' bottom edge, so hiding the
        // controls view alone does not hide it. In a box 200 high it spans 140 to 192, which
        // leaves 22 under the icon row.
        auto save = add(root, MQIconImageView::make(CGRectMake(0, 0, 335, 52)));
        eq(save, NSLayoutAttributeLeading, root, NSLayoutAttributeLeading, 20);
        eq(save, NSLayoutAttributeTrailing, root, NSLayoutAttributeTrailing, -20);
        eq(save, NSLayoutAttributeBottom, controls, NSLayoutAttributeBottom, -8);
        fixed(save, NSLayoutAttributeHeight, 52);
        vc->saveToPhotoLibraryButton = save;

        // The movie-form selector above the controls.
        auto forms = add(root, std::make_shared<UISegmentedControl>());
        eq(forms, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX);
        // The selector hangs on the controls' top edge and the preview area on the selector's. At
        // a height of 812 the controls start at 584, the selector spans 544 to 576 and the preview
        // area 56 to 536. A hidden selector still holds its place, so the preview does not grow.
        eq(forms, NSLayoutAttributeBottom, controls, NSLayoutAttributeTop, -8);
        fixed(forms, NSLayoutAttributeWidth, 260);
        fixed(forms, NSLayoutAttributeHeight, 32);
        std::weak_ptr<UIViewController> weakVC = vc->sharedController();
        forms->addTarget(
            vc,
            [weakVC](UIControl* control) {
                // The handler receives a plain UIControl, so both casts must succeed before the
                // chosen index is passed on.
                auto self = std::dynamic_pointer_cast<MQExportMediaVC>(weakVC.lock());
                if (auto segments = dynamic_cast<UISegmentedControl*>(control); self && segments)
                    self->videoExportTypeChanged(segments->selectedSegmentIndex());
            },
            UIControlEventValueChanged);
        vc->videoExportTypeSegmentControl = forms;

        // The preview area between the top buttons and the selector.
        auto container = add(root, std::make_shared<UIView>());
        eq(container, NSLayoutAttributeTop, root, NSLayoutAttributeTop, 56);
        eq(container, NSLayoutAttributeLeading, root, NSLayoutAttributeLeading);
        eq(container, NSLayoutAttributeTrailing, root, NSLayoutAttributeTrailing);
        eq(container, NSLayoutAttributeBottom, forms, NSLayoutAttributeTop, -8);
        // Lets the shadow spread past the container's edges; the preview clips its own content
        // instead.
        container->setClipsToBounds(false);
        vc->previewContainerView = container;
        // Added before the preview so that it lies behind it.
        auto shadow = add(container, std::make_shared<UIView>());
        auto preview = add(container, std::make_shared<UIImageView>());
        preview->setContentMode(UIViewContentModeScaleAspectFit);
        preview->setClipsToBounds(true);
        // The four insets are kept so that they can be changed later. For the bottom and trailing
        // edges the container comes first, which makes all four constants positive: a larger value
        // shrinks the preview on any side.
        vc->previewImageViewTopConstraint = eq(preview, NSLayoutAttributeTop, container, NSLayoutAttributeTop, 16);
        vc->previewImageViewBottomConstraint =
            eq(container, NSLayoutAttributeBottom, preview, NSLayoutAttributeBottom, 16);
        vc->previewImageViewLeadingConstraint =
            eq(preview, NSLayoutAttributeLeading, container, NSLayoutAttributeLeading, 16);
        vc->previewImageViewTrailingConstraint =
            eq(container, NSLayoutAttributeTrailing, preview, NSLayoutAttributeTrailing, 16);
        // Tied to the preview and not to the container, so the shadow follows whenever the four
        // insets change.
        pinEdges(shadow, preview);
        vc->previewImageView = preview;
        vc->shadowView = shadow;
        auto spinner = add(container, std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleLarge));
        eq(spinner, NSLayoutAttributeCenterX, container, NSLayoutAttributeCenterX);
        eq(spinner, NSLayoutAttributeCenterY, container, NSLayoutAttributeCenterY);
        // Runs from the start, until the controller hides it or stops it.
        spinner->startAnimating();
        vc->previewActivityIndicatorView = spinner;

        // The progress overlay stands where the controls are.
        auto overlay = add(root, MQLoadingProgressView::make(CGRectMake(0, 0, 375, 200)));
        // Placed by the controls but added to the root after them, so it covers them and stays
        // visible if they are hidden. In a box 200 high it spans 40 to 160.
        eq(overlay, NSLayoutAttributeLeading, controls, NSLayoutAttributeLeading, 20);
        eq(overlay, NSLayoutAttributeTrailing, controls, NSLayoutAttributeTrailing, -20);
        eq(overlay, NSLayoutAttributeCenterY, controls, NSLayoutAttributeCenterY);
        fixed(overlay, NSLayoutAttributeHeight, 120);
        vc->exportLoadingProgressView = overlay;

        // The success panel.
        auto success = add(root, std::make_shared<UIVisualEffectView>(
                                     UIBlurEffect::effectWithStyle(UIBlurEffectStyleSystemThickMaterial)));
        eq(success, NSLayoutAttributeCenterX, root, NSLayoutAttributeCenterX);
        eq(success, NSLayoutAttributeCenterY, controls, NSLayoutAttributeCenterY);
        fixed(success, NSLayoutAttributeWidth, 150);
        fixed(success, NSLayoutAttributeHeight, 110);
        // Subviews of a visual effect view belong in its contentView; UIKit does not support
        // adding them to the effect view itself.
        auto check = add(success->contentView(),
                         std::make_shared<UIImageView>(UIImage::systemImageNamed(
                             "checkmark.circle.fill", UIImageSymbolConfiguration::configurationWithPointSize(40))));
        check->setTintColor(UIColor::systemGreenColor());
        check->setContentMode(UIViewContentModeScaleAspectFit);
        eq(check, NSLayoutAttributeCenterX, success->contentView(), NSLayoutAttributeCenterX);
        eq(check, NSLayoutAttributeTop, success->contentView(), NSLayoutAttributeTop, 16);
        fixed(check, NSLayoutAttributeHeight, 48);
        fixed(check, NSLayoutAttributeWidth, 48);
        auto done = add(success->contentView(), std::make_shared<UILabel>());
        done->setText("Done");
        done->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
        done->setTextAlignment(NSTextAlignmentCenter);
        eq(done, NSLayoutAttributeLeading, success->contentView(), NSLayoutAttributeLeading);
        eq(done, NSLayoutAttributeTrailing, success->contentView(), NSLayoutAttributeTrailing);
        // The mark spans 16 to 64 and the label 72 to 94, which leaves 16 below it in the panel's
        // 110, the same as above the mark.
        eq(done, NSLayoutAttributeTop, check, NSLayoutAttributeBottom, 8);
        fixed(done, NSLayoutAttributeHeight, 22);
        vc->exportSuccessContainerView = success;

        // At the smallest height the controls' box reaches up into the top band: the band's buttons stay above
        // it, or that box takes their presses.
        for (const auto& button : {trim, audio, settings, close}) root->bringSubviewToFront(button.get());
        // The root is the only top-level object, and whoever receives it keeps all the outlets
        // alive.
        return {root};
    });
}

/*
 * Holds the list of demo screens, the start options and the helpers the screens share for
 * previews, messages, layout and the picker. The list and the options are function-local statics,
 * built on first use and kept until the program ends, so references to them stay valid. The view
 * helpers add what they make to the parent but leave its frame to the caller, who can take it from
 * demoFrames().
 */
#include "DemoScreens.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UINavigationController.h>

const std::vector<DemoScreen>& DemoScreens::all() {
    // One line per screen.
    static const std::vector<DemoScreen> list{
        {"About", "The maker's about screen", openAboutScreen},
        {"Settings", "A settings list with a toggle and a choice", openSettingsScreen},
        {"Picker", "Choose a photo or movie from the library", openPickerScreen},
        {"Edit", "Trim, step through and export a movie", openEditScreen},
        {"Share", "Save, copy, print or mail a photo or movie", openShareScreen},
    };
    return list;
}

DemoOptions& DemoOptions::shared() {
    static DemoOptions options;
    return options;
}

std::shared_ptr<UIImageView> addDemoPreview(const std::shared_ptr<UIView>& parent) {
    auto preview = std::make_shared<UIImageView>();
    preview->setContentMode(UIViewContentModeScaleAspectFit);
    preview->setBackgroundColor(UIColor::secondarySystemBackgroundColor());
    preview->setClipsToBounds(true);
    parent->addSubview(preview);
    return preview;
}

std::shared_ptr<UILabel> addDemoMessage(const std::shared_ptr<UIView>& parent, const std::string& text) {
    auto message = std::make_shared<UILabel>();
    message->setNumberOfLines(0);
    message->setTextAlignment(NSTextAlignmentCenter);
    message->setFont(UIFont::systemFontOfSize(15));
    message->setTextColor(UIColor::secondaryLabelColor());
    message->setText(text);
    parent->addSubview(message);
    return message;
}

// Call it from layout, as it depends on the current bounds and safe area. A view 375 wide gives a
// picture 335 by 368.5. Buttons are 52 high and 60 apart, which leaves 8 between them and 24 under
// row 0.
DemoFrames demoFrames(UIView& view) {
    const CGRect b = view.bounds();
    const UIEdgeInsets safe = view.safeAreaInsets();
    const CGFloat w = b.size.width - 40;
    const CGRect area = CGRectMake(20, safe.top + 20, w, w * 1.1);
    return {area, CGRectMake(20, CGRectGetMaxY(area) + 12, w, 60), b.size.height - safe.bottom};
}

std::shared_ptr<MQImagePicker> makeDemoPicker(MQImagePickerMediaType type, UIViewController& screen,
                                              std::weak_ptr<ImagePickerDelegate> delegate) {
    auto picker = MQImagePicker::make(type);
    picker->delegate = std::move(delegate);
    // Presenting from the navigation controller covers its bar too; a screen outside one presents
    // the picker itself.
    auto navigation = screen.navigationController();
    picker->presentingController = navigation ? navigation->sharedController() : screen.sharedController();
    return picker;
}

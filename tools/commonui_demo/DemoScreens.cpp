#include "DemoScreens.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>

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

#include "DemoScreens.h"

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

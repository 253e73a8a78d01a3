#pragma once
// The framework screens the demo lists. Each screen is one entry of
// DemoScreens::all() (DemoScreens.cpp) and a function, in a file of its own,
// that shows it over the demo's home screen.

#include "MarlquinCommonUI/picker/MQImagePicker.h"

#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DemoScreen {
    std::string title;
    std::string subtitle;
    /// Shows the screen; `home` is the demo's list (inside its navigation controller).
    std::function<void(const std::shared_ptr<UIViewController>& home)> open;
};

namespace DemoScreens {
const std::vector<DemoScreen>& all();
}  // namespace DemoScreens

/// The screens, one function each.
void openAboutScreen(const std::shared_ptr<UIViewController>& home);
void openSettingsScreen(const std::shared_ptr<UIViewController>& home);
void openPickerScreen(const std::shared_ptr<UIViewController>& home);
void openEditScreen(const std::shared_ptr<UIViewController>& home);
void openShareScreen(const std::shared_ptr<UIViewController>& home);

/// The picture a screen shows what it holds in (aspect fit on a grey ground), added to `parent`.
std::shared_ptr<UIImageView> addDemoPreview(const std::shared_ptr<UIView>& parent);
/// A centred grey message of any number of lines, added to `parent`.
std::shared_ptr<UILabel> addDemoMessage(const std::shared_ptr<UIView>& parent, const std::string& text);

/// Where a screen that holds a picture lays it out: the picture near the top, the caption under it,
/// and full-width buttons counted up from the bottom edge (row 0 the lowest).
struct DemoFrames {
    CGRect preview, info;
    CGFloat bottom;  ///< the bottom of the safe area
    CGRect button(int row) const {
        return CGRectMake(preview.origin.x, bottom - 76 - 60 * row, preview.size.width, 52);
    }
};
DemoFrames demoFrames(UIView& view);

/// A picker of `type` that tells `delegate` what is picked, shown over `screen`'s navigation
/// controller (or `screen` itself when it has none).
std::shared_ptr<MQImagePicker> makeDemoPicker(MQImagePickerMediaType type, UIViewController& screen,
                                              std::weak_ptr<ImagePickerDelegate> delegate);

/// What the demo was started with.
struct DemoOptions {
    /// Where picked stills and movies are copied for inspection (empty: not copied).
    std::string keepPicksFolder;
    /// A movie the Edit screen opens when it appears (empty: none until one is chosen).
    std::string editMovie;
    /// A still or a movie the Share screen holds when it appears (empty: none until one is chosen).
    std::string shareStill, shareMovie;
    /// The last movie the Edit screen exported (the Share screen holds it when given nothing else).
    std::string editedMovie;
    static DemoOptions& shared();
};

#pragma once
// The keyboard's appearance as the program sees it: when a text field or
// text view becomes first responder the keyboard "shows", when text input
// ends it "hides", with the will/did notifications the platform posts
// (frames, duration, curve). Its height comes from the device profile: on
// the desktop the physical keyboard covers nothing, so the default is 0.

namespace kit {

/// Guards a change of first responder: when the outermost guard ends, the
/// keyboard shows or hides to match the new first responder (a switch from
/// one text field to another is one change, not a hide and a show).
class KeyboardFocusChange {
public:
    KeyboardFocusChange();
    ~KeyboardFocusChange();
    KeyboardFocusChange(const KeyboardFocusChange&) = delete;
    KeyboardFocusChange& operator=(const KeyboardFocusChange&) = delete;
};

}  // namespace kit

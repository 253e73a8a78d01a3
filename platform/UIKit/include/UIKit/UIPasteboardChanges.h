#pragma once
// Changes of the general pasteboard, told as they happen.

/// Posted (object: the general pasteboard) when the pasteboard's content changed: set in this process, or,
/// with a display, taken on the desktop by another program. Observers may hear it on any thread.
inline const char* const UIPasteboardChangedNotification = "UIPasteboardChangedNotification";

/// The window host: another program took the desktop's clipboard. Posts the notification on the main queue.
void UIPasteboardDesktopDidChange();

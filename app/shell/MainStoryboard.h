#pragma once
// The main storyboard "Main": its initial navigation controller with the
// camera screen, and the scenes and segues the camera screen uses.
class MainStoryboard {
public:
    MainStoryboard() = delete;
    /// Registers "Main" (again: replaces it).
    static void registerStoryboard();
};

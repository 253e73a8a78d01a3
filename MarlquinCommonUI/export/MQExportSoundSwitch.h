#pragma once
// The export sheet's sound switch for a movie. On until the user switches it; off, the preview is
// muted and every movie target ships the movie without its sound. Until it is first used the
// preview is muted as the host asks, whatever the switch shows.

class MQExportSoundSwitch {
public:
    bool isOn() const { return on_; }
    void toggle() {
        on_ = !on_;
        used_ = true;
    }
    /// Whether the preview plays muted, given the host's wish for it.
    bool mutesPreview(bool hostMutesPreview) const { return used_ ? !on_ : hostMutesPreview; }

private:
    bool on_ = true;
    bool used_ = false;  // switched at least once (before the preview's player was made, too)
};

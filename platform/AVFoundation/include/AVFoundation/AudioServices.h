#pragma once
// Short system sounds: a sound file is decoded once into memory when its
// sound ID is made, and each play queues it on the machine's sound output.
// Without an audio device playing does nothing, quietly. Built-in IDs below
// 4096 play the system's own click.

#include <Foundation/NSURL.h>

#include <cstdint>

using SystemSoundID = uint32_t;
using OSStatus = int32_t;

inline constexpr OSStatus kAudioServicesNoError = 0;
/// The file holds no sound this layer can decode.
inline constexpr OSStatus kAudioServicesUnsupportedPropertyError = 0x7074793f;  // 'pty?'
inline constexpr OSStatus kAudioServicesBadSpecifierSizeError = 561211770;
/// The keyboard click among the built-in sounds.
inline constexpr SystemSoundID kSystemSoundIDKeyboardClick = 1104;

/// Decodes the file; on success *outID names the sound (IDs from 4096 up).
OSStatus AudioServicesCreateSystemSoundID(const NSURL& url, SystemSoundID* outID);
OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID);
/// Plays the sound (a built-in ID plays the click); unknown IDs play nothing.
void AudioServicesPlaySystemSound(SystemSoundID soundID);
/// Frames (at 44 100 Hz) the sound holds; 0 for an unknown ID. For tests and callers that time themselves.
size_t AudioServicesSystemSoundFrameCount(SystemSoundID soundID);

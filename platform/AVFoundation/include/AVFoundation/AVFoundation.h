#pragma once
// Everything of the media layer in one include.

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetExportSession.h>
#include <AVFoundation/AVAssetImageGenerator.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVAudioRecorder.h>
#include <AVFoundation/AVAudioSession.h>
#include <AVFoundation/AVMediaFormat.h>
#include <AVFoundation/AVMetadataItem.h>
#include <AVFoundation/AVPlayer.h>
#include <AVFoundation/AVVideoComposition.h>
#include <AVFoundation/AVCaptureOutput.h>

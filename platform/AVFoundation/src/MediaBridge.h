#pragma once
// Glue between the platform types (CMTime, metadata items, errors, file
// types) and the FFmpeg engine.

#include "MediaEngine.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVMediaFormat.h>
#include <AVFoundation/AVMetadataItem.h>
#include <AVFoundation/AVVideoComposition.h>
#include <CoreGraphics/CGImage.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/NSError.h>

#include <string>
#include <utility>
#include <vector>

namespace avbridge {

/// The clock of written pictures: 90 kHz holds every frame time of 12, 15,
/// 18, 24, 25, 30, 50 and 60 frames per second exactly.
inline constexpr int32_t kVideoTimeScale = 90000;

NSErrorPtr makeError(long code, const std::string& description, const std::string& reason = {});
/// The error code for a failure the engine described: a full disk, or `otherwise`.
long writeErrorCode(const std::string& why, long otherwise);
inline void setError(NSErrorPtr* out, NSErrorPtr e) {
    if (out) *out = std::move(e);
}

inline double seconds(CMTime t) { return CMTIME_IS_NUMERIC(t) ? double(t.value) / t.timescale : 0.0; }
inline CMTime timeFromSeconds(double s, int32_t scale) { return CMTimeMakeWithSeconds(s, scale > 0 ? scale : 600); }
inline avmedia::Rational rational(CMTime t) { return {t.value, t.timescale > 0 ? t.timescale : 1}; }

/// "mov", "mp4" or "ipod" for a file type; "" when unsupported.
std::string containerForFileType(const std::string& fileType);

/// Movie-level metadata items as the file's key/value pairs.
std::vector<std::pair<std::string, std::string>> fileMetadata(const std::vector<AVMetadataItemRef>& items);
/// The file's key/value pairs as items (housekeeping keys left out).
std::vector<AVMetadataItemRef> itemsFromFile(const std::vector<std::pair<std::string, std::string>>& pairs);

/// The payload of one boxed-metadata sample for the items, against the track's keys.
std::vector<uint8_t> metadataSample(const std::vector<AVMetadataItemRef>& items, const std::vector<std::string>& keys);
/// The track key ("keySpace/key#dataType") of an item.
std::string trackKey(const AVMetadataItem& item);

/// Decoding the pictures of a track, segment by segment, in track time.
class TrackPictureReader {
public:
    explicit TrackPictureReader(AVAssetTrackRef track);
    /// The picture shown at track time `t`, with the track time at which it
    /// starts. nullopt in gaps, past the end or when the file cannot be decoded.
    std::optional<avmedia::BGRAFrame> frameAt(CMTime t, CMTime* actual, NSErrorPtr* error);
    /// The same, following newer times as they are asked for while decoding (`newest` is asked
    /// after each frame; an invalid time, or one in another segment, changes nothing); `answered`
    /// tells the time the picture is for.
    /// `spare`: bytes of a picture no longer wanted, for the decoder to use again. `early`: when a
    /// picture decoded on the way may stand in (`answered` is then its own time).
    std::optional<avmedia::BGRAFrame> frameFollowing(CMTime t, const std::function<CMTime()>& newest, CMTime* answered,
                                                     CMTime* actual, NSErrorPtr* error, std::vector<uint8_t> spare = {},
                                                     const avmedia::EarlyPicture& early = {});
    /// A picture within `before` … `after` of `t`: the key frame before it when
    /// that lies close enough (no frame after it decoded), else the exact one.
    std::optional<avmedia::BGRAFrame> frameNear(CMTime t, CMTime before, CMTime after, CMTime* actual,
                                                NSErrorPtr* error);
    /// The next picture in order, starting from `from` (first call) and going
    /// through every segment; frame times are track times.
    std::optional<avmedia::BGRAFrame> next(NSErrorPtr* error);
    /// The same walk with the frames as the codec gives them (not converted;
    /// the output size does not apply), each with its track time; nullptr at
    /// the end or on an error. The frame is the reader's until its next use.
    const AVFrame* nextDecoded(double* time, NSErrorPtr* error);
    void restart(CMTime from);
    void setOutputSize(int w, int h);
    /// Decoders opened from now on use one thread per processor: for reading straight through.
    void setReadsInOrder(bool inOrder) { inOrder_ = inOrder; }
    /// Decoders opened from now on serve a reader that seeks at almost every picture (a player's
    /// scrub): see VideoDecoder::open.
    void setJumps(bool jumps) { jumps_ = jumps; }

private:
    bool openSegment(size_t index, NSErrorPtr* error);
    /// One step of next() or nextDecoded(): the picture in picture_ or decoded_, its track time in time_.
    bool step(bool decoded, NSErrorPtr* error);
    AVAssetTrackRef track_;
    std::vector<AVCompositionTrackSegment> segments_;
    std::unique_ptr<avmedia::VideoDecoder> decoder_;
    std::string openPath_;
    int openStream_ = -1;
    size_t segment_ = 0;
    double from_ = 0;
    bool started_ = false;
    int outW_ = 0, outH_ = 0;
    bool inOrder_ = false;
    bool jumps_ = false;
    std::optional<avmedia::BGRAFrame> picture_;
    const AVFrame* decoded_ = nullptr;
    double time_ = 0;
};

/// Decoding the sound of a track to interleaved float at a fixed format,
/// gaps filled with silence.
class TrackSoundReader {
public:
    TrackSoundReader(AVAssetTrackRef track, int sampleRate, int channels);
    void restart(double trackSeconds, double endSeconds);
    /// Up to maxFrames frames; 0 at the end.
    size_t read(std::vector<float>& out, size_t maxFrames);

private:
    AVAssetTrackRef track_;
    std::vector<AVCompositionTrackSegment> segments_;
    int rate_, channels_;
    double position_ = 0, end_ = 0;
    std::unique_ptr<avmedia::AudioDecoder> decoder_;
    size_t segment_ = size_t(-1);
};

/// Rotates/flips a BGRA picture by an affine transform (the translation is
/// ignored: the result is placed at the origin). Exact for multiples of 90°.
avmedia::BGRAFrame applyTransform(const avmedia::BGRAFrame& in, CGAffineTransform t);
/// Scales a BGRA picture to fit inside maxW × maxH (aspect kept); unchanged when it fits.
avmedia::BGRAFrame fitWithin(const avmedia::BGRAFrame& in, double maxW, double maxH);
/// applyTransform then fitWithin, drawn at the final size: a matrix that
/// enlarges the picture costs no more than the size asked for.
avmedia::BGRAFrame transformWithin(const avmedia::BGRAFrame& in, CGAffineTransform t, double maxW, double maxH);

/// A new BGRA pixel buffer holding a copy of the picture (nullptr if it cannot be made).
CVPixelBufferRef pixelBufferFromFrame(const avmedia::BGRAFrame& frame);
/// The same, the buffer taking the frame's bytes (no copy); `giveBack` gets them when the buffer goes.
CVPixelBufferRef pixelBufferFromFrame(avmedia::BGRAFrame&& frame,
                                      std::function<void(std::vector<uint8_t>&&)> giveBack = {});
/// The composition's picture for the frame, converted back (same size as the
/// handler's output; the input when the handler gives nothing usable).
avmedia::BGRAFrame applyComposition(const AVVideoComposition& composition, const avmedia::BGRAFrame& frame,
                                    CMTime time);
/// An opaque device-RGB image of the picture.
CGImageRef imageFromFrame(const avmedia::BGRAFrame& frame);

}  // namespace avbridge

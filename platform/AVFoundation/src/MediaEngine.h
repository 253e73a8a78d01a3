#pragma once
// The FFmpeg side of the media layer: probing, decoding to BGRA or float
// PCM, encoding H.264/AAC, packet copy and muxing. Only sources of this
// folder include it; FFmpeg types stay forward-declared here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace avmedia {

/// A media timestamp as value/timescale (the same shape as CMTime, without
/// the flags), so this layer needs nothing from Core Media.
struct Rational {
    int64_t value = 0;
    int32_t scale = 1;
    double seconds() const { return scale ? double(value) / double(scale) : 0.0; }
};

enum class StreamKind { Video, Audio, Metadata, Other };

struct StreamInfo {
    int index = -1;
    StreamKind kind = StreamKind::Other;
    std::string codecName;
    uint32_t codecTag = 0;
    int width = 0, height = 0;
    /// The display matrix as an affine transform (a, b, c, d, tx, ty); identity when absent.
    double transform[6] = {1, 0, 0, 1, 0, 0};
    double frameRate = 0;
    int sampleRate = 0, channels = 0;
    int64_t bitRate = 0;
    int32_t timeScale = 1;
    double start = 0, duration = 0;
    int64_t frameCount = 0;
};

struct MediaInfo {
    std::string formatName;
    double duration = 0;
    std::vector<StreamInfo> streams;
    std::vector<std::pair<std::string, std::string>> metadata;

    const StreamInfo* firstOf(StreamKind kind) const;
    std::optional<std::string> metadataValue(const std::string& key) const;
};

/// Opens the file and reads its streams; nullopt (and a reason) when it is not
/// a readable movie or sound file.
std::optional<MediaInfo> probeMedia(const std::string& path, std::string* error = nullptr);

/// Once per process, before FFmpeg is used: keeps its own log to errors only
/// and bounds every single block it allocates (a file's header can ask for
/// gigabytes; no real file needs a block that large).
void setUpFFmpeg();

/// Once per process, before a camera or sound input is opened: registers
/// FFmpeg's device inputs (Video4Linux, PulseAudio, ALSA). libavdevice is
/// loaded here and not linked: it brings some seventy further libraries (its
/// filters' fonts, voices, vector images) that every process would otherwise
/// load and relocate at start. False (and a reason) when it cannot be loaded.
bool registerDeviceInputs(std::string* error = nullptr);

/// The CPU time (of the reading thread) one open or read of a file may take
/// before it is interrupted and fails; 5 s unless set (tests set it).
void setReadBudget(double seconds);

/// A text for an FFmpeg error code.
std::string errorText(int code);

/// A decoded picture in BGRA, rows packed (stride = 4 × width).
struct BGRAFrame {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    double time = 0;      // presentation time in seconds, on the stream's own clock
    double duration = 0;  // display duration in seconds (0 when unknown)
};

/// When a picture decoded on the way to the one asked for may be handed out instead (a scrub's
/// moves): once decoding towards the time has taken `budget` seconds, the newest picture decoded
/// that lies no more than `before()` seconds earlier is handed out, and the next request decodes
/// on from there. `before` is asked as newer times are followed (each comes with its own); none,
/// or 0: only the picture asked for.
struct EarlyPicture {
    std::function<double()> before;
    double budget = 0;
};

/// Scales a picture with `sws` (made for width × height BGRA) into packed rows
/// in `pixels` (resized to width × height × 4). swscale's YUV → RGB code works
/// in blocks of 16 pixels: into rows with no room for a whole last block it
/// leaves the row's last pixels unwritten, and it writes up to a block past the
/// last row. The rows are made with that room, then packed in place.
void scaleToPackedBGRA(SwsContext* sws, const uint8_t* const planes[], const int strides[], int sourceHeight, int width,
                       int height, std::vector<uint8_t>& pixels);
/// Bytes a BGRA row of `width` pixels needs for swscale to write every pixel of it.
size_t scalerRowBytes(int width);

/// Decodes one video stream of a file in presentation order.
class VideoDecoder {
public:
    /// `threads`: the codec's own threads; 0 lets it take one per processor this process may
    /// use (best for reading straight through; a reader that jumps about wants few).
    /// `jumps`: a reader that seeks at almost every picture (a scrub's): its threads share the
    /// work of one picture rather than each take a picture of their own, which after every seek
    /// holds the picture asked for back until as many packets as threads have been decoded.
    static std::unique_ptr<VideoDecoder> open(const std::string& path, int streamIndex, std::string* error = nullptr,
                                              int threads = 2, bool jumps = false);
    ~VideoDecoder();

    int width() const;
    int height() const;
    /// Scales output frames to this size (0 × 0: natural size).
    void setOutputSize(int width, int height);
    /// The next frame, nullopt at the end of the stream or on a decoding error
    /// (failed() tells which).
    std::optional<BGRAFrame> next();
    bool failed() const { return failed_; }
    /// Positions the decoder so that next() returns the frame shown at `seconds`
    /// (the last frame whose time is not after it) or a later one.
    bool seek(double seconds);
    /// The frame shown at `seconds`: the last whose presentation time is not
    /// later than it (the first frame for earlier times). Decodes forward from
    /// the current position when that is close, otherwise seeks first.
    std::optional<BGRAFrame> frameAt(double seconds);
    /// The same picture without a copy: the decoder's own, valid until the decoder is next
    /// used or goes; nullptr where frameAt gives nullopt. With `newest`, asked after each
    /// frame decoded, a newer time (not NaN) replaces the one being decoded towards, which is
    /// dropped; `settled` tells the time the picture is for.
    /// With `early`, a picture decoded on the way may stand in for the one asked for (`settled`
    /// then tells the picture's own time).
    const BGRAFrame* pictureAt(double seconds, const std::function<double()>& newest = {}, double* settled = nullptr,
                               const EarlyPicture& early = {});
    /// The same picture moved into `picture`, whose own bytes the decoder keeps for a later
    /// picture (no copy either way); false where frameAt gives nullopt.
    bool takePictureAt(double seconds, BGRAFrame& picture, const std::function<double()>& newest = {},
                       double* settled = nullptr, const EarlyPicture& early = {});
    /// Seeks made so far (asked for, or made by the reads above).
    int seeks() const { return seeks_; }
    /// Packets of the stream handed to the codec so far.
    int packetsDecoded() const { return packets_; }
    /// The key frame at or before `seconds` (one frame decoded after a seek);
    /// later calls decode forward from it. nullptr when nothing decodes there.
    const BGRAFrame* keyPictureAt(double seconds);

    /// Frames as the codec gives them, for a consumer that takes its own pixel
    /// format (nothing converted): startDecoded positions at `seconds`, then
    /// nextDecoded gives the frame shown then and each following one, with its
    /// presentation time; nullptr at the end (failed() tells an error). The
    /// frame is the decoder's, valid until its next use. Not to be mixed with
    /// the BGRA reads above without a new start.
    bool startDecoded(double seconds);
    const AVFrame* nextDecoded(double* time);
    /// A decoded frame as BGRA at the output size.
    std::optional<BGRAFrame> toBGRA(const AVFrame* frame);

private:
    VideoDecoder() = default;
    bool decodeOne();
    std::optional<BGRAFrame> convert(const AVFrame* frame);
    double frameTime(const AVFrame* frame) const;
    /// The time of the key frame at or before `seconds` from the file's index (NaN when unknown).
    double keyFrameBefore(double seconds) const;
    /// Whether `seconds` is best reached by decoding on from the frame shown at `from`, with
    /// frames decoded up to `decoded`, rather than by a seek.
    bool reachesForward(double from, double decoded, double seconds) const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwsContext* sws_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    int outWidth_ = 0, outHeight_ = 0;
    double timeBase_ = 0;
    double frameDuration_ = 0;
    bool failed_ = false;
    bool drained_ = false;
    int seeks_ = 0;
    int packets_ = 0;
    double readDts_ = -1e300;          // the latest decoding time of a packet read since the last seek
    AVFrame* ahead_ = nullptr;         // read ahead by pictureAt, not converted
    AVFrame* held_ = nullptr;          // pictureAt's candidate, not converted
    std::optional<BGRAFrame> last_;    // last frame handed out by frameAt
    std::vector<uint8_t> spare_;       // bytes of a frame passed over, for the next one
    bool taken_ = false;               // last_'s bytes were handed out by takePictureAt
    AVFrame* decodedOut_ = nullptr;    // handed out by nextDecoded
    AVFrame* decodedAhead_ = nullptr;  // decoded after it while finding the start
    double decodedFrom_ = -1;          // the start still to be found (negative: found)
};

/// Decodes one audio stream to interleaved float samples at a fixed rate and
/// channel count.
class AudioDecoder {
public:
    static std::unique_ptr<AudioDecoder> open(const std::string& path, int streamIndex, int sampleRate, int channels,
                                              std::string* error = nullptr);
    /// The machine's default sound input through libavdevice (PulseAudio,
    /// then ALSA); nullptr when there is none. Reads block until sound arrives.
    static std::unique_ptr<AudioDecoder> openCaptureDevice(int sampleRate, int channels, std::string* error = nullptr);
    ~AudioDecoder();
    /// Appends up to about `maxFrames` frames of samples; returns the number of
    /// frames appended, 0 at the end.
    size_t read(std::vector<float>& out, size_t maxFrames);
    /// Seeks to `seconds`; the next read() starts exactly there.
    bool seek(double seconds);
    /// Time of the next sample read() will return.
    double position() const { return position_; }

private:
    AudioDecoder() = default;
    static std::unique_ptr<AudioDecoder> openFormat(AVFormatContext* format, int streamIndex, int sampleRate,
                                                    int channels, std::string* error);
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    int rate_ = 0, channels_ = 0;
    double timeBase_ = 0;
    double position_ = 0;
    double skipUntil_ = -1;  // drop decoded samples before this time (exact seeks)
    bool drained_ = false;
    std::vector<float> carry_;
};

/// Reads the compressed packets of one stream, for copying without re-encoding.
class PacketReader {
public:
    static std::unique_ptr<PacketReader> open(const std::string& path, int streamIndex, std::string* error = nullptr);
    ~PacketReader();
    const AVCodecParameters* parameters() const;
    int timeBaseNum() const;
    int timeBaseDen() const;
    /// Positions at the key frame at or before `seconds`.
    bool seekToKeyFrame(double seconds);
    /// The next packet of the stream (owned by the reader until the next call); nullptr at the end.
    AVPacket* next();
    /// Presentation time of a packet in seconds (its decode time when it has none).
    double packetTime(const AVPacket* packet) const;
    bool isKey(const AVPacket* packet) const;
    /// The samples the stream holds (from the file's index).
    int64_t sampleCount() const;

private:
    PacketReader() = default;
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
};

struct VideoSettings {
    int width = 0, height = 0;
    int64_t bitRate = 0;  // 0: constant quality (`quality` as x264's CRF)
    int quality = 18;
    int keyFrameInterval = 0;  // 0: encoder default
    std::string profile;       // "high", "main", "baseline" or empty
    int32_t timeScale = 600;
    double frameRate = 0;  // pictures a second expected; 0: not known
    double transform[6] = {1, 0, 0, 1, 0, 0};
};

struct AudioSettings {
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 128000;
};

/// Writes one movie (QuickTime, MPEG-4 or M4A) into a hidden temporary file
/// beside the destination; finish() moves it into place, abort() and the
/// destructor of an unfinished muxer delete it, so a failed or cancelled write
/// never leaves a partial file at the destination.
class Muxer {
public:
    /// container: "mov", "mp4" or "ipod" (m4a).
    static std::unique_ptr<Muxer> create(const std::string& path, const std::string& container, std::string* error);
    ~Muxer();

    void setMetadata(const std::string& key, const std::string& value);
    void setFastStart(bool on) { fastStart_ = on; }
    /// With fast start: the file's tracks will hold at most `samples` samples altogether, so room
    /// for the movie box is kept at the front when the file begins, and the media data need not
    /// move when it is finished.
    void setMostSamples(int64_t samples) { mostSamples_ = samples; }

    int addVideoEncoder(const VideoSettings& settings, std::string* error);
    int addAudioEncoder(const AudioSettings& settings, std::string* error);
    /// A stream copied packet for packet from `source`; `transform` sets its display matrix.
    int addCopyStream(const AVCodecParameters* source, int32_t timeScale, const double* transform, std::string* error);
    /// A timed-metadata track whose samples carry the given keys (each as "keyspace/key").
    int addMetadataTrack(const std::vector<std::string>& keys, int32_t timeScale);

    bool begin(std::string* error);
    bool started() const { return started_; }
    /// One picture in B,G,R,x bytes (or x,R,G,B with `argb`), converted once
    /// to the encoder's format.
    bool writeVideo(int track, const uint8_t* pixels, size_t stride, Rational time, std::string* error,
                    bool argb = false);
    /// One decoded frame as it is: a 4:2:0 frame of the encoder's size goes to
    /// it without a copy or conversion; any other is scaled into its format.
    bool writeVideoFrame(int track, const AVFrame* frame, Rational time, std::string* error);
    /// Interleaved float PCM; samples follow one another from the first call.
    bool writeAudio(int track, const float* samples, size_t frames, std::string* error);
    /// Pads the audio track with silence so that it reaches `seconds`.
    bool padAudio(int track, double seconds, std::string* error);
    /// A packet of a copy stream; its times are in the source's time base and
    /// are shifted by `offset` seconds.
    bool writeCopiedPacket(int track, AVPacket* packet, int srcNum, int srcDen, double offset, std::string* error);
    /// Packet times of copy streams never go backwards: a packet that would is nudged.
    bool writeMetadataSample(int track, const std::vector<uint8_t>& payload, Rational start, Rational duration,
                             std::string* error);

    /// Flushes the encoders, closes the file and moves it to its destination.
    bool finish(std::string* error);
    /// Drops everything written; the destination is untouched.
    void abort();

    double audioSeconds(int track) const;

private:
    Muxer() = default;
    struct Track;
    bool encode(Track& track, AVFrame* frame, std::string* error);
    /// Opens the track's configured encoder and gives it a stream of the file.
    bool openEncoderStream(Track& track, const AVCodec* encoder, const char* name, std::string* error);
    bool flushAudio(Track& track, bool final, std::string* error);
    /// Writes the packet (its times in the stream's base) to the file and counts it for the
    /// track; false, with the reason in `error`, when writing fails.
    bool writePacket(Track& track, AVPacket* packet, std::string* error);
    /// Adds the track to the file's; answers its number.
    int keep(std::unique_ptr<Track> track);

    AVFormatContext* format_ = nullptr;
    std::vector<std::unique_ptr<Track>> tracks_;
    std::string path_, tempPath_, container_;
    bool fastStart_ = false;
    int64_t mostSamples_ = 0;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace avmedia

// Probing and decoding on libavformat/libavcodec, with swscale to BGRA and
// swresample to interleaved float.

#include "MediaEngine.h"
#include "MovieBoxes.h"

#include <Foundation/NSLog.h>
#include <Foundation/ThreadCPUTime.h>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

namespace avmedia {

std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

const StreamInfo* MediaInfo::firstOf(StreamKind kind) const {
    for (const auto& s : streams)
        if (s.kind == kind) return &s;
    return nullptr;
}

std::optional<std::string> MediaInfo::metadataValue(const std::string& key) const {
    for (const auto& [k, v] : metadata)
        if (k == key) return v;
    return std::nullopt;
}

// No single block FFmpeg allocates for a real file comes near this: the largest
// are a frame's planes (a 4K picture's 16-bit luma plane is 17 MB) and a long
// movie's index. A header that claims millions of entries asks for more, and
// the demuxer gives up at once instead of clearing gigabytes first.
constexpr size_t kLargestAllocation = size_t(32) << 20;

void setUpFFmpeg() {
    static bool once = [] {
        // The decoders' own messages (one per damaged packet, hundreds for a damaged file) show only in
        // a verbose log; failures reach callers as results and are reported once there.
        av_log_set_level(logEnabled(LogLevel::Debug) ? AV_LOG_ERROR : AV_LOG_QUIET);
        av_max_alloc(kLargestAllocation);
        return true;
    }();
    (void)once;
}

bool registerDeviceInputs(std::string* error) {
    static const std::string failure = [] {
        const std::string name = "libavdevice.so." + std::to_string(LIBAVDEVICE_VERSION_MAJOR);
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            return name + ": " + (why ? why : "cannot be loaded");
        }
        auto registerAll = reinterpret_cast<void (*)()>(dlsym(library, "avdevice_register_all"));
        if (!registerAll) return name + ": no avdevice_register_all";
        registerAll();
        return std::string();
    }();
    if (!failure.empty() && error) *error = failure;
    return failure.empty();
}

namespace {

// Every operation that reads a file has a budget of the reading thread's own
// CPU time: the demuxer's reads are interrupted (and the operation fails) once
// it is spent. Work done, not the time of day, so that a busy machine, which
// slows every file alike, never makes a sound file fail; a file that makes the
// demuxer loop still runs out. The budget belongs to the thread doing the
// reading; operations nested in one share it.
std::atomic<double> readBudgetSeconds{5.0};
thread_local double readDeadline = std::numeric_limits<double>::infinity();

class ReadBudget {
public:
    ReadBudget() : saved_(readDeadline) { readDeadline = std::min(saved_, threadCPUTime() + readBudgetSeconds.load()); }
    ~ReadBudget() { readDeadline = saved_; }
    ReadBudget(const ReadBudget&) = delete;
    ReadBudget& operator=(const ReadBudget&) = delete;

private:
    double saved_;
};

}  // namespace

void setReadBudget(double seconds) { readBudgetSeconds = std::max(0.0, seconds); }

namespace {

int readBudgetSpent(void*) { return threadCPUTime() >= readDeadline ? 1 : 0; }

// What an open that failed says to a person: the two refusals this code sets up
// itself in their own words, anything else as FFmpeg tells it.
std::string openErrorText(int code) {
    if (code == AVERROR(ENOMEM)) return "the file asks for more memory than any movie needs";
    if (code == AVERROR_EXIT) return "reading the file took too long";
    return errorText(code);
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

AVFormatContext* openInput(const std::string& path, std::string* error, const AVInputFormat* format = nullptr,
                           AVDictionary** options = nullptr) {
    setUpFFmpeg();
    AVFormatContext* f = nullptr;
    if (!format) {
        // Files (not devices): the sample tables must fit the file before the
        // demuxer builds its index from them, and reads are held to a budget.
        if (!movieTablesFitFile(path)) {
            if (error) *error = "the movie's sample tables count more samples than the file holds";
            return nullptr;
        }
        f = avformat_alloc_context();
        if (!f) {
            if (error) *error = errorText(AVERROR(ENOMEM));
            return nullptr;
        }
        f->interrupt_callback.callback = readBudgetSpent;
    }
    ReadBudget budget;
    int r = avformat_open_input(&f, path.c_str(), format, options);
    if (r < 0) {
        if (error) *error = openErrorText(r);
        return nullptr;
    }
    r = avformat_find_stream_info(f, nullptr);
    if (r < 0) {
        if (error) *error = openErrorText(r);
        avformat_close_input(&f);
        return nullptr;
    }
    return f;
}

AVCodecContext* openDecoder(AVStream* st, std::string* error, int threads = 2, bool jumps = false) {
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!dec) {
        if (error) *error = "unsupported codec";
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(c, st->codecpar);
    c->pkt_timebase = st->time_base;
    c->thread_count = std::max(0, threads);
    if (jumps) c->thread_type = FF_THREAD_SLICE;
    int r = avcodec_open2(c, dec, nullptr);
    if (r < 0) {
        if (error) *error = errorText(r);
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

double streamDuration(const AVFormatContext* f, const AVStream* st) {
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration * av_q2d(st->time_base);
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0) return double(f->duration) / AV_TIME_BASE;
    return 0;
}

}  // namespace

std::optional<MediaInfo> probeMedia(const std::string& path, std::string* error) {
    std::unique_ptr<AVFormatContext, FormatCloser> f(openInput(path, error));
    if (!f) return std::nullopt;
    MediaInfo info;
    info.formatName = f->iformat->name;
    info.duration = f->duration != AV_NOPTS_VALUE ? double(f->duration) / AV_TIME_BASE : 0;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(f->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) info.metadata.emplace_back(e->key, e->value);
    double longest = 0;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        AVStream* st = f->streams[i];
        const AVCodecParameters* p = st->codecpar;
        StreamInfo s;
        s.index = int(i);
        s.codecTag = p->codec_tag;
        s.codecName = avcodec_get_name(p->codec_id);
        s.timeScale = st->time_base.den > 0 && st->time_base.num == 1 ? st->time_base.den : 600;
        s.start = st->start_time != AV_NOPTS_VALUE ? st->start_time * av_q2d(st->time_base) : 0;
        s.duration = streamDuration(f.get(), st);
        s.frameCount = st->nb_frames;
        s.bitRate = p->bit_rate;
        switch (p->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) break;
            s.kind = StreamKind::Video;
            s.width = p->width;
            s.height = p->height;
            if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
                s.frameRate = av_q2d(st->avg_frame_rate);
            else if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0)
                s.frameRate = av_q2d(st->r_frame_rate);
            if (const auto* m =
                    reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
                const double k = 65536.0;
                double t[6] = {m[0] / k, m[1] / k, m[3] / k, m[4] / k, m[6] / k, m[7] / k};
                std::copy(t, t + 6, s.transform);
            }
            break;
        case AVMEDIA_TYPE_AUDIO:
            s.kind = StreamKind::Audio;
            s.sampleRate = p->sample_rate;
            s.channels = p->ch_layout.nb_channels;
            break;
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_SUBTITLE: s.kind = StreamKind::Metadata; break;
        default: break;
        }
        if (s.kind == StreamKind::Video || s.kind == StreamKind::Audio)
            longest = std::max(longest, s.start + s.duration);
        info.streams.push_back(s);
    }
    if (info.duration <= 0) info.duration = longest;
    return info;
}

// ---------------------------------------------------------------- video

std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::string& path, int streamIndex, std::string* error,
                                                 int threads, bool jumps) {
    std::unique_ptr<VideoDecoder> d(new VideoDecoder);
    d->format_ = openInput(path, error);
    if (!d->format_) return nullptr;
    if (streamIndex < 0) streamIndex = av_find_best_stream(d->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0 || unsigned(streamIndex) >= d->format_->nb_streams ||
        d->format_->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        if (error) *error = "no video stream";
        return nullptr;
    }
    AVStream* st = d->format_->streams[streamIndex];
    d->codec_ = openDecoder(st, error, threads, jumps);
    if (!d->codec_) return nullptr;
    d->stream_ = streamIndex;
    d->timeBase_ = av_q2d(st->time_base);
    AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    d->frameDuration_ = fr.num > 0 && fr.den > 0 ? 1.0 / av_q2d(fr) : 0;
    d->frame_ = av_frame_alloc();
    d->decodedOut_ = av_frame_alloc();
    d->decodedAhead_ = av_frame_alloc();
    d->ahead_ = av_frame_alloc();
    d->held_ = av_frame_alloc();
    d->packet_ = av_packet_alloc();
    return d;
}

VideoDecoder::~VideoDecoder() {
    sws_freeContext(sws_);
    av_frame_free(&decodedOut_);
    av_frame_free(&decodedAhead_);
    av_frame_free(&ahead_);
    av_frame_free(&held_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

int VideoDecoder::width() const { return outWidth_ ? outWidth_ : codec_->width; }
int VideoDecoder::height() const { return outHeight_ ? outHeight_ : codec_->height; }

void VideoDecoder::setOutputSize(int width, int height) {
    outWidth_ = std::max(0, width);
    outHeight_ = std::max(0, height);
    av_frame_unref(ahead_);
    last_.reset();
}

// Feeds packets until the decoder gives a frame (true) or the stream ends.
bool VideoDecoder::decodeOne() {
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) return true;
        if (r == AVERROR_EOF) return false;
        if (r != AVERROR(EAGAIN)) {
            failed_ = true;
            return false;
        }
        if (drained_) return false;
        r = av_read_frame(format_, packet_);
        if (r < 0) {
            drained_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            ++packets_;
            r = avcodec_send_packet(codec_, packet_);
            if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) failed_ = true;
            if (packet_->dts != AV_NOPTS_VALUE) readDts_ = std::max(readDts_, double(packet_->dts) * timeBase_);
        }
        av_packet_unref(packet_);
        if (failed_) return false;
    }
}

size_t scalerRowBytes(int width) { return (size_t(std::max(width, 1)) + 15) / 16 * 16 * 4; }

void scaleToPackedBGRA(SwsContext* sws, const uint8_t* const planes[], const int strides[], int sourceHeight, int width,
                       int height, std::vector<uint8_t>& pixels) {
    const size_t row = size_t(width) * 4, padded = scalerRowBytes(width);
    pixels.resize(padded * size_t(height));
    uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(padded), 0, 0, 0};
    sws_scale(sws, planes, strides, 0, sourceHeight, dst, dstStride);
    // Packed from the top: each row moves towards the start, never over a row not yet moved.
    if (padded != row)
        for (int y = 1; y < height; ++y) std::memmove(&pixels[size_t(y) * row], &pixels[size_t(y) * padded], row);
    pixels.resize(row * size_t(height));
}

double VideoDecoder::frameTime(const AVFrame* f) const {
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    return pts != AV_NOPTS_VALUE ? double(pts) * timeBase_ : 0.0;
}

std::optional<BGRAFrame> VideoDecoder::convert(const AVFrame* f) {
    const int w = width(), h = height();
    // A smaller picture (a preview's, a thumbnail's) averages the pixels each output pixel covers:
    // no aliasing that far down, and about half the work of the cubic filter.
    const int filter = w < f->width && h < f->height ? SWS_AREA : SWS_BICUBIC;
    sws_ = sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA, filter,
                                nullptr, nullptr, nullptr);
    if (!sws_) {
        failed_ = true;
        return std::nullopt;
    }
    BGRAFrame out;
    out.width = w;
    out.height = h;
    // The bytes of a picture passed over are used again (no clearing of a new one).
    out.pixels = std::move(spare_);
    spare_ = {};
    scaleToPackedBGRA(sws_, f->data, f->linesize, f->height, w, h, out.pixels);
    out.time = frameTime(f);
    out.duration = f->pkt_duration > 0 ? f->pkt_duration * timeBase_ : frameDuration_;
    return out;
}

std::optional<BGRAFrame> VideoDecoder::next() {
    ReadBudget budget;
    if (ahead_->buf[0]) {
        auto f = convert(ahead_);
        av_frame_unref(ahead_);
        return f;
    }
    if (!decodeOne()) return std::nullopt;
    auto out = convert(frame_);
    av_frame_unref(frame_);
    return out;
}

bool VideoDecoder::seek(double seconds) {
    ReadBudget budget;
    ++seeks_;
    av_frame_unref(ahead_);
    last_.reset();
    int64_t ts = int64_t(std::floor(std::max(0.0, seconds) / timeBase_));
    int r = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = av_seek_frame(format_, stream_, format_->streams[stream_]->start_time, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_);
    drained_ = false;
    failed_ = false;
    readDts_ = -std::numeric_limits<double>::infinity();
    return r >= 0;
}

std::optional<BGRAFrame> VideoDecoder::frameAt(double seconds) {
    ReadBudget budget;
    const BGRAFrame* picture = pictureAt(seconds);
    if (!picture) return std::nullopt;
    return *picture;
}

double VideoDecoder::keyFrameBefore(double seconds) const {
    AVStream* st = format_->streams[stream_];
    const int64_t ts = int64_t(std::floor(std::max(0.0, seconds) / timeBase_ + 1e-6));
    const AVIndexEntry* e = avformat_index_get_entry_from_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
    return e ? double(e->timestamp) * timeBase_ : std::nan("");
}

// How many frames into decoding a picture a newer time may still cost a seek.
constexpr int kSeekToNewerWithin = 30;

bool VideoDecoder::reachesForward(double from, double decoded, double seconds) const {
    if (seconds + 1e-6 < from) return false;
    // Decoding on beats a seek unless a key frame lies past what is decoded; without an index,
    // up to a second ahead. The index gives decoding times, earlier than the pictures' own where
    // frames come out of order: a key frame whose packet has been read is behind, whatever its
    // picture's time (a seek there would only land on it again, one picture late, time after time).
    const double key = keyFrameBefore(seconds);
    return std::isnan(key) ? seconds - from < 1.0 : key <= decoded + 1e-6 || key <= readDts_ + 1e-6;
}

const BGRAFrame* VideoDecoder::pictureAt(double seconds, const std::function<double()>& newest, double* settled,
                                         const EarlyPicture& early) {
    ReadBudget budget;
    const double eps = 1e-6;
    const auto started = std::chrono::steady_clock::now();
    // Whether a picture at `t`, decoded on the way to `seconds`, may stand in for it now.
    auto standsIn = [&](double t) {
        if (!early.before ||
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() < early.budget)
            return false;
        const double before = early.before();
        return before > 0 && t >= seconds - before - eps;
    };
    const bool aheadShowsLater = !ahead_->buf[0] || frameTime(ahead_) > seconds + eps;
    // Without the frame after it, the last picture is known to be the one only at its own time.
    const bool lastIsIt = last_ && last_->time <= seconds + eps &&
                          (ahead_->buf[0] ? aheadShowsLater : std::abs(last_->time - seconds) <= eps);
    if (taken_ && lastIsIt) {
        // The last picture's bytes were handed out and it is wanted again: decoded anew.
        last_.reset();
        av_frame_unref(ahead_);
    }
    taken_ = false;
    if (settled) *settled = seconds;
    if (lastIsIt && last_) return &*last_;
    int decodedHere = 0;
    const double decodedUpTo = ahead_->buf[0] ? frameTime(ahead_) : last_ ? last_->time : 0.0;
    const bool forward = last_ && reachesForward(last_->time, decodedUpTo, seconds);
    if (!forward) seek(seconds);
    BGRAFrame best;
    bool have = false;
    if (forward) best = std::move(*last_), have = true;  // last_ is set again below
    // Frames passed over are never converted: the newest candidate is held
    // decoded but unconverted until the frame after it shows whether it is the one.
    AVFrame* held = held_;
    av_frame_unref(held);
    bool holding = false;
    for (;;) {
        av_frame_unref(frame_);
        if (ahead_->buf[0])
            av_frame_move_ref(frame_, ahead_);
        else if (!decodeOne())
            break;
        const double t = frameTime(frame_);
        ++decodedHere;
        if (newest) {
            // A newer time asked for meanwhile that needs a seek (a key frame lies between, or it
            // is behind) is followed from its own key frame, and the time first asked for is
            // dropped. A seek throws away what is decoded, so it is made early on, or when it does
            // not put the picture off. A newer time reached by decoding on is not followed: the
            // picture asked for comes out first and the newer time is asked for next, so while a
            // scrub moves ahead faster than frames decode, pictures still come out.
            const double wanted = newest();
            if (!std::isnan(wanted) && std::abs(wanted - seconds) > eps) {
                const double from = holding ? frameTime(held) : have ? best.time : t;
                // Later on, a seek still pays when the newer picture comes out no later than the
                // one being decoded towards would.
                auto sooner = [&] {
                    const double key = keyFrameBefore(wanted);
                    return !std::isnan(key) && wanted - key <= seconds - t + eps;
                };
                if (!reachesForward(from, t, wanted) && (decodedHere <= kSeekToNewerWithin || sooner())) {
                    // A picture that may stand in for the time being decoded towards is shown
                    // before the seek: the newer time is asked for next.
                    if (t <= seconds + eps && standsIn(t)) {
                        av_frame_unref(held);
                        av_frame_move_ref(held, frame_);
                        holding = true;
                        if (settled) *settled = t;
                        break;
                    }
                    seconds = wanted;
                    if (settled) *settled = wanted;
                    if (have && !best.pixels.empty()) spare_ = std::move(best.pixels);
                    have = holding = false;
                    av_frame_unref(held);
                    av_frame_unref(frame_);
                    seek(wanted);
                    continue;
                }
            }
        }
        if ((have || holding) && t > seconds + eps) {
            av_frame_move_ref(ahead_, frame_);
            break;
        }
        av_frame_unref(held);
        av_frame_move_ref(held, frame_);
        holding = true;
        // A frame at the very time is the one shown then (frame times only grow): nothing after it
        // is needed. A frame after it: the time lies before the first frame.
        if (t > seconds - eps) break;
        // Close enough, and the picture asked for is still some way off: this one stands in.
        if (standsIn(t)) {
            if (settled) *settled = t;
            break;
        }
    }
    if (holding) {
        if (have && !best.pixels.empty()) spare_ = std::move(best.pixels);
        auto f = convert(held);
        av_frame_unref(held);
        if (f) {
            best = std::move(*f);
            have = true;
        }
    }
    if (!have) return nullptr;
    if (best.pixels.empty()) {
        // The picture whose bytes were handed out is the one after all: decoded anew.
        av_frame_unref(ahead_);
        last_.reset();
        taken_ = false;
        return pictureAt(seconds, newest, settled, early);
    }
    last_ = std::move(best);
    return &*last_;
}

const BGRAFrame* VideoDecoder::keyPictureAt(double seconds) {
    taken_ = false;
    seek(seconds);
    if (!decodeOne()) return nullptr;
    auto f = convert(frame_);
    av_frame_unref(frame_);
    if (!f) return nullptr;
    last_ = std::move(*f);
    return &*last_;
}

bool VideoDecoder::takePictureAt(double seconds, BGRAFrame& picture, const std::function<double()>& newest,
                                 double* settled, const EarlyPicture& early) {
    ReadBudget budget;
    if (!pictureAt(seconds, newest, settled, early)) return false;
    std::vector<uint8_t> bytes = std::move(picture.pixels);
    picture = std::move(*last_);
    last_->pixels = {};
    taken_ = true;
    if (spare_.empty()) spare_ = std::move(bytes);
    return true;
}

bool VideoDecoder::startDecoded(double seconds) {
    av_frame_unref(decodedOut_);
    av_frame_unref(decodedAhead_);
    decodedFrom_ = std::max(0.0, seconds);
    return seek(seconds);
}

const AVFrame* VideoDecoder::nextDecoded(double* time) {
    ReadBudget budget;
    const double eps = 1e-6;
    av_frame_unref(decodedOut_);
    if (decodedAhead_->buf[0]) {
        av_frame_move_ref(decodedOut_, decodedAhead_);
    } else {
        if (!decodeOne()) return nullptr;
        av_frame_move_ref(decodedOut_, frame_);
    }
    if (decodedFrom_ >= 0) {
        // From the key frame on, the last frame not after the start is the one shown there (the
        // first frame when the start lies before it); the frame that shows this is kept for next.
        while (frameTime(decodedOut_) <= decodedFrom_ + eps && decodeOne()) {
            if (frameTime(frame_) > decodedFrom_ + eps) {
                av_frame_move_ref(decodedAhead_, frame_);
                break;
            }
            av_frame_unref(decodedOut_);
            av_frame_move_ref(decodedOut_, frame_);
        }
        decodedFrom_ = -1;
    }
    if (time) *time = frameTime(decodedOut_);
    return decodedOut_;
}

std::optional<BGRAFrame> VideoDecoder::toBGRA(const AVFrame* frame) {
    if (!frame) return std::nullopt;
    return convert(frame);
}

// ---------------------------------------------------------------- packets

std::unique_ptr<PacketReader> PacketReader::open(const std::string& path, int streamIndex, std::string* error) {
    std::unique_ptr<PacketReader> r(new PacketReader);
    r->format_ = openInput(path, error);
    if (!r->format_) return nullptr;
    if (streamIndex < 0 || unsigned(streamIndex) >= r->format_->nb_streams) {
        if (error) *error = "no such stream";
        return nullptr;
    }
    r->stream_ = streamIndex;
    // The other streams' samples are stepped over unread.
    for (unsigned i = 0; i < r->format_->nb_streams; ++i)
        if (int(i) != streamIndex) r->format_->streams[i]->discard = AVDISCARD_ALL;
    r->packet_ = av_packet_alloc();
    return r;
}

PacketReader::~PacketReader() {
    av_packet_free(&packet_);
    avformat_close_input(&format_);
}

const AVCodecParameters* PacketReader::parameters() const { return format_->streams[stream_]->codecpar; }
int PacketReader::timeBaseNum() const { return format_->streams[stream_]->time_base.num; }
int PacketReader::timeBaseDen() const { return format_->streams[stream_]->time_base.den; }

bool PacketReader::seekToKeyFrame(double seconds) {
    ReadBudget budget;
    const double tb = av_q2d(format_->streams[stream_]->time_base);
    int64_t ts = int64_t(std::floor(std::max(0.0, seconds) / tb + 1e-6));
    return av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
           av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) >= 0;
}

AVPacket* PacketReader::next() {
    ReadBudget budget;
    av_packet_unref(packet_);
    while (av_read_frame(format_, packet_) >= 0) {
        if (packet_->stream_index == stream_) return packet_;
        av_packet_unref(packet_);
    }
    return nullptr;
}

double PacketReader::packetTime(const AVPacket* p) const {
    int64_t t = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    return t == AV_NOPTS_VALUE ? 0 : t * av_q2d(format_->streams[stream_]->time_base);
}

bool PacketReader::isKey(const AVPacket* p) const { return p->flags & AV_PKT_FLAG_KEY; }

int64_t PacketReader::sampleCount() const {
    AVStream* st = format_->streams[stream_];
    return std::max<int64_t>({st->nb_frames, int64_t(avformat_index_get_entries_count(st)), 0});
}

// ---------------------------------------------------------------- audio

namespace {
bool hasSoundCard() {
    std::ifstream cards("/proc/asound/cards");
    std::string line;
    if (!cards || !std::getline(cards, line)) return false;
    return line.find("no soundcards") == std::string::npos;
}
}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::openCaptureDevice(int sampleRate, int channels, std::string* error) {
    if (!registerDeviceInputs(error)) return nullptr;
    for (const char* name : {"pulse", "alsa"}) {
        const AVInputFormat* fmt = av_find_input_format(name);
        if (!fmt) continue;
        // ALSA reports a missing card loudly on its own; ask only when there is one.
        if (std::string(name) == "alsa" && !hasSoundCard()) {
            if (error) *error = "no sound card";
            continue;
        }
        AVDictionary* opts = nullptr;
        av_dict_set_int(&opts, "sample_rate", sampleRate, 0);
        av_dict_set_int(&opts, "channels", channels, 0);
        std::string why;
        AVFormatContext* f = openInput("default", &why, fmt, &opts);
        av_dict_free(&opts);
        if (!f) {
            if (error) *error = std::string(name) + ": " + why;
            continue;
        }
        auto d = openFormat(f, -1, sampleRate, channels, error);
        if (d) return d;
    }
    return nullptr;
}

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, int streamIndex, int sampleRate, int channels,
                                                 std::string* error) {
    AVFormatContext* f = openInput(path, error);
    if (!f) return nullptr;
    return openFormat(f, streamIndex, sampleRate, channels, error);
}

std::unique_ptr<AudioDecoder> AudioDecoder::openFormat(AVFormatContext* format, int streamIndex, int sampleRate,
                                                       int channels, std::string* error) {
    std::unique_ptr<AudioDecoder> d(new AudioDecoder);
    d->format_ = format;
    if (streamIndex < 0) streamIndex = av_find_best_stream(d->format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0 || unsigned(streamIndex) >= d->format_->nb_streams ||
        d->format_->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
        if (error) *error = "no audio stream";
        return nullptr;
    }
    AVStream* st = d->format_->streams[streamIndex];
    d->codec_ = openDecoder(st, error);
    if (!d->codec_) return nullptr;
    d->stream_ = streamIndex;
    d->rate_ = sampleRate;
    d->channels_ = channels;
    d->timeBase_ = av_q2d(st->time_base);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    AVChannelLayout inLayout;
    if (d->codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, d->codec_->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &d->codec_->ch_layout);
    int r = swr_alloc_set_opts2(&d->swr_, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &inLayout, d->codec_->sample_fmt,
                                d->codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r < 0 || swr_init(d->swr_) < 0) {
        if (error) *error = "cannot convert audio";
        return nullptr;
    }
    d->frame_ = av_frame_alloc();
    d->packet_ = av_packet_alloc();
    return d;
}

AudioDecoder::~AudioDecoder() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

size_t AudioDecoder::read(std::vector<float>& out, size_t maxFrames) {
    ReadBudget budget;
    const size_t start = out.size();
    auto take = [&](std::vector<float>& src) {
        size_t frames = src.size() / channels_;
        // Drop what lies before an exact seek target.
        if (skipUntil_ > position_) {
            size_t skip = std::min(frames, size_t(std::llround((skipUntil_ - position_) * rate_)));
            src.erase(src.begin(), src.begin() + skip * channels_);
            position_ += double(skip) / rate_;
            frames -= skip;
            if (frames == 0) return;
        }
        skipUntil_ = -1;
        out.insert(out.end(), src.begin(), src.end());
        position_ += double(frames) / rate_;
        src.clear();
    };
    if (!carry_.empty()) take(carry_);
    while ((out.size() - start) / channels_ < maxFrames) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            if (frame_->pts != AV_NOPTS_VALUE && skipUntil_ >= 0) position_ = frame_->pts * timeBase_;
            int maxOut = swr_get_out_samples(swr_, frame_->nb_samples);
            std::vector<float> buf(size_t(std::max(0, maxOut)) * channels_);
            uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(buf.data())};
            int n =
                swr_convert(swr_, dst, maxOut, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
            av_frame_unref(frame_);
            if (n > 0) {
                buf.resize(size_t(n) * channels_);
                take(buf);
            }
            continue;
        }
        if (r == AVERROR_EOF) break;
        if (r != AVERROR(EAGAIN)) break;
        if (drained_) break;
        r = av_read_frame(format_, packet_);
        if (r < 0) {
            drained_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
    }
    // Keep what exceeds the request for the next call.
    size_t got = (out.size() - start) / channels_;
    if (got > maxFrames) {
        carry_.assign(out.begin() + start + maxFrames * channels_, out.end());
        out.resize(start + maxFrames * channels_);
        position_ -= double(got - maxFrames) / rate_;
        got = maxFrames;
    }
    return got;
}

bool AudioDecoder::seek(double seconds) {
    ReadBudget budget;
    seconds = std::max(0.0, seconds);
    carry_.clear();
    int64_t ts = int64_t(std::floor(seconds / timeBase_));
    int r = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_);
    swr_init(swr_);
    drained_ = false;
    position_ = 0;
    skipUntil_ = seconds;
    return r >= 0;
}

}  // namespace avmedia

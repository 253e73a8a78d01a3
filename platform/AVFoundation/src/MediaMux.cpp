// Encoding (libx264, native AAC) and muxing into QuickTime/MPEG-4 files.

#include "MediaEngine.h"
#include "MovieBoxes.h"
#include "PixelConversion.h"

#include <Foundation/NSProcessInfo.h>
#include <Foundation/ProcessorQuota.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace avmedia {

namespace fs = std::filesystem;

// Builds a movie in a temporary file beside its destination and renames it into place once
// everything has succeeded. Tracks are added first, each adder returning an index into tracks_ or
// -1; begin then writes the header, after which no track can be added and the write functions
// accept data. Pictures and sound go through encode, while copied packets and metadata samples go
// straight to writePacket. finish drains the encoders, writes the trailer, closes, rewrites the
// movie box where needed and renames; abort deletes the temporary file. A Track holds what one
// stream needs between calls.
struct Muxer::Track {
    enum Kind { Video, Audio, Copy, Meta } kind;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    int pictureWidth = 0, pictureHeight = 0;  // of the pictures given; the encoder's are even
    int channels = 0, rate = 0;
    std::vector<float> fifo;    // interleaved audio waiting for a full encoder frame
    int64_t samplesSent = 0;    // audio frames handed to the encoder
    int64_t samplesQueued = 0;  // audio frames received from the caller
    AVPacket* held = nullptr;   // last video packet, held until the next one gives its duration
    // In encoder ticks: the gap between the last two pictures, which finish also gives to the
    // final one.
    int64_t lastDuration = 0;
    // For encoded video this is the last presentation time in encoder ticks; for a copied track it
    // is the last decoding time in stream ticks.
    int64_t lastPts = AV_NOPTS_VALUE;
    // Counted in begin when room for the movie box is reserved, and passed to rewriteMovie by
    // finish.
    std::vector<std::string> metaKeys;
    int64_t packets = 0;
    SwsContext* sws = nullptr;  // decoded frames of another format or size into the encoder's
    AVFrame* passed = nullptr;  // a decoded frame handed on by reference

    /// A track of `kind`, with a codec context for `encoder` when one is given.
    static std::unique_ptr<Track> make(Kind kind, const AVCodec* encoder = nullptr) {
        auto t = std::make_unique<Track>();
        t->kind = kind;
        if (encoder) t->codec = avcodec_alloc_context3(encoder);
        return t;
    }

    // The stream is not freed here because it belongs to the format context. The members a track
    // never set are still null, which these FFmpeg functions accept.
    ~Track() {
        sws_freeContext(sws);
        av_frame_free(&passed);
        av_frame_free(&frame);
        av_packet_free(&held);
        avcodec_free_context(&codec);
    }
};

namespace {
/// -1, with `why` in `error` when the caller asks for it.
int failed(std::string* error, const std::string& why) {
    if (error) *error = why;
    return -1;
}

// The name stays in the destination's directory so that the final rename does not cross file
// systems. Process id, counter and random number keep simultaneous writers apart: out.mov may
// become out.mov.412-0-1a2b3c4d.partial.
std::string temporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    fs::path p(path);
    char name[96];
    std::snprintf(name, sizeof name, ".%d-%u-%08x.partial", int(getpid()), counter++, unsigned(rd()));
    return (p.parent_path() / (p.filename().string() + name)).string();
}

// Takes six numbers, a 2x2 matrix followed by a translation, and stores them as 16.16 fixed point.
// Null or the identity adds nothing to the stream. A quarter turn {0, 1, -1, 0, 1080, 0} gives
// m[1] = 65536, m[3] = -65536 and m[6] = 70778880.
void setDisplayMatrix(AVStream* st, const double* t) {
    if (!t || (t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1 && t[4] == 0 && t[5] == 0)) return;
    auto* m = reinterpret_cast<int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!m) return;
    const double k = 65536.0;
    m[0] = int32_t(std::lround(t[0] * k));
    m[1] = int32_t(std::lround(t[1] * k));
    m[2] = 0;
    m[3] = int32_t(std::lround(t[2] * k));
    m[4] = int32_t(std::lround(t[3] * k));
    m[5] = 0;
    m[6] = int32_t(std::lround(t[4] * k));
    m[7] = int32_t(std::lround(t[5] * k));
    // The last column of a display matrix is 2.30 fixed point, so 1.0 is 1 << 30 here and not
    // 65536.
    m[8] = 1 << 30;
}
}  // namespace

std::unique_ptr<Muxer> Muxer::create(const std::string& path, const std::string& container, std::string* error) {
    setUpFFmpeg();
    std::unique_ptr<Muxer> m(new Muxer);
    m->path_ = path;
    m->container_ = container;
    m->tempPath_ = temporaryBeside(path);
    // The container is named explicitly because the temporary name ends in .partial, from which no
    // format could be told.
    int r = avformat_alloc_output_context2(&m->format_, nullptr, container.c_str(), m->tempPath_.c_str());
    if (r < 0 || !m->format_) {
        if (error) *error = "unsupported file type";
        return nullptr;
    }
    return m;
}

// A muxer dropped without finish or abort still removes its temporary file. Freeing the format
// context also frees the streams that the tracks point to, so the tracks go first.
Muxer::~Muxer() {
    if (!done_) abort();
    tracks_.clear();
    if (format_) {
        if (format_->pb) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
}

// Setting a key again replaces its value. Entries should be set before begin, which counts them
// when it reserves room for the movie box.
void Muxer::setMetadata(const std::string& key, const std::string& value) {
    av_dict_set(&format_->metadata, key.c_str(), value.c_str(), 0);
}

// The global header flag has to be set before the encoder opens, since it makes the encoder put
// its parameter sets into the set-up data that is then copied to the stream. The stream is created
// only after a successful open, so a failed encoder leaves no empty stream behind.
bool Muxer::openEncoderStream(Track& t, const AVCodec* enc, const char* name, std::string* error) {
    AVCodecContext* c = t.codec;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(c, enc, nullptr);
    if (r < 0) {
        if (error) *error = std::string("cannot open the ") + name + " encoder: " + errorText(r);
        return false;
    }
    t.stream = avformat_new_stream(format_, nullptr);
    avcodec_parameters_from_context(t.stream->codecpar, c);
    // Only a request: writing the header may choose another time base, which is why packets are
    // rescaled to the stream's before they are written.
    t.stream->time_base = c->time_base;
    return true;
}

// Returns the track's index, or -1 with the reason in error. Nothing is kept on failure, because
// the track joins tracks_ only in the last step.
int Muxer::addVideoEncoder(const VideoSettings& s, std::string* error) {
    if (started_ || s.width <= 0 || s.height <= 0) return failed(error, "invalid video settings");
    const AVCodec* enc = avcodec_find_encoder_by_name("libx264");
    if (!enc) enc = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!enc) return failed(error, "no H.264 encoder");
    auto t = Track::make(Track::Video, enc);
    AVCodecContext* c = t->codec;
    // 4:2:0 needs even sizes; odd sizes are rounded up and the last row/column repeated.
    c->width = (s.width + 1) & ~1;
    // A height of 1079 becomes 1080, and 1080 stays: 1081 with its lowest bit cleared is 1080.
    c->height = (s.height + 1) & ~1;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Picture times are rounded to these ticks. At 600 a second, pictures at 30 per second lie 20
    // ticks apart.
    c->time_base = AVRational{1, s.timeScale > 0 ? s.timeScale : 600};
    // The encoder's rate control shares a set bit rate out by the picture rate it is told. Without
    // one it takes the time base's (600 a second), and at a set bit rate the faster presets then code
    // every picture far too coarsely. The caller's expected rate, else a camera's usual 30.
    c->framerate = av_d2q(s.frameRate > 0 && s.frameRate <= 1000 ? s.frameRate : 30, 100000);
    // Without B-frames packets leave the encoder in presentation order. encode relies on this when
    // it takes the difference of two successive packets as a duration.
    c->max_b_frames = 0;
    // The encoder's own choice of threads follows the affinity mask; where the group's quota allows
    // fewer processors, it is given that many.
    const unsigned usable = NSProcessInfo::processInfo().activeProcessorCount();
    c->thread_count = usable < processor_quota::affinityCount() ? int(usable) : 0;
    if (s.bitRate > 0) {
        c->bit_rate = s.bitRate;
        c->rc_max_rate = s.bitRate;
        // The buffer holds one second at the set rate, capped because the field is an int.
        c->rc_buffer_size = int(std::min<int64_t>(s.bitRate, INT32_MAX));
    } else {
        av_opt_set_int(c->priv_data, "crf", s.quality, 0);
    }
    // Zero leaves the encoder's default. An interval of 1 is seen again by the write functions,
    // which then force each picture to be an intra picture.
    if (s.keyFrameInterval > 0) c->gop_size = s.keyFrameInterval;
    if (s.keyFrameInterval == 1) c->keyint_min = 1;
    // Every picture a key frame at a set bit rate (a movie export's high rate): entropy coding is
    // most of the encoder's work there, and the context-adaptive variable-length coder takes about
    // half the time of the arithmetic one for the same size and quality (measured on drawn frames
    // at 100 Mbit/s: the same bytes, PSNR 0.1 dB and SSIM 0.07 dB lower, the encoder's processor
    // time 41 % less). The lighter analysis of the faster preset costs no quality at that rate
    // either: PSNR against the drawn frames 0.6 dB higher, the encoder's time about a fifth less, and
    // a quarter more bytes (a 10 s export at 92 in place of 72 Mbit/s, still under the rate asked). Elsewhere (constant quality, or pictures
    // predicted from others) the arithmetic coder's smaller files and the fuller analysis are kept.
    const bool intraAtSetRate = s.bitRate > 0 && s.keyFrameInterval == 1;
    av_opt_set(c->priv_data, "preset", intraAtSetRate ? "superfast" : "veryfast", 0);
    if (intraAtSetRate) av_opt_set(c->priv_data, "coder", "cavlc", 0);
    if (!s.profile.empty()) av_opt_set(c->priv_data, "profile", s.profile.c_str(), 0);
    if (!openEncoderStream(*t, enc, "H.264", error)) return -1;
    // The stream exists only once openEncoderStream has succeeded, so the matrix cannot be
    // attached earlier.
    setDisplayMatrix(t->stream, s.transform);
    t->frame = av_frame_alloc();
    t->frame->format = c->pix_fmt;
    t->frame->width = c->width;
    t->frame->height = c->height;
    av_frame_get_buffer(t->frame, 0);
    // Starts without data, which is how encode and finish recognise that no picture is waiting.
    t->held = av_packet_alloc();
    // The size as given is kept beside the encoder's rounded one, so that the conversion reads no
    // pixels beyond the caller's picture.
    t->pictureWidth = s.width;
    t->pictureHeight = s.height;
    return keep(std::move(t));
}

int Muxer::addAudioEncoder(const AudioSettings& s, std::string* error) {
    if (started_ || s.sampleRate <= 0 || s.channels <= 0 || s.channels > 8)
        return failed(error, "invalid audio settings");
    const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!enc) return failed(error, "no AAC encoder");
    auto t = Track::make(Track::Audio, enc);
    AVCodecContext* c = t->codec;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->bit_rate = s.bitRate > 0 ? s.bitRate : 128000;
    // One tick per sample frame, so the running count samplesSent serves directly as the
    // presentation time.
    c->time_base = AVRational{1, s.sampleRate};
    if (!openEncoderStream(*t, enc, "AAC", error)) return -1;
    t->channels = s.channels;
    t->rate = s.sampleRate;
    t->frame = av_frame_alloc();
    t->frame->format = c->sample_fmt;
    // The encoder fills in frame_size when it opens, so this must follow openEncoderStream.
    t->frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    av_channel_layout_copy(&t->frame->ch_layout, &c->ch_layout);
    t->frame->sample_rate = c->sample_rate;
    av_frame_get_buffer(t->frame, 0);
    return keep(std::move(t));
}

// Stores already encoded packets without decoding them; the track therefore has no codec context,
// and packets arrive through writeCopiedPacket.
int Muxer::addCopyStream(const AVCodecParameters* source, int32_t timeScale, const double* transform,
                         std::string* error) {
    if (started_ || !source) return -1;
    // The query can also answer that it does not know, with a negative value; only a definite yes
    // is accepted.
    if (avformat_query_codec(format_->oformat, source->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return failed(
            error, std::string("codec ") + avcodec_get_name(source->codec_id) + " cannot be stored in this file type");
    auto t = Track::make(Track::Copy);
    t->stream = avformat_new_stream(format_, nullptr);
    avcodec_parameters_copy(t->stream->codecpar, source);
    // The source's tag may belong to another container. Zero lets the muxer choose the one for
    // this file type.
    t->stream->codecpar->codec_tag = 0;
    t->stream->time_base = AVRational{1, timeScale > 0 ? timeScale : 600};
    // Audio ignores timeScale and counts in samples, so packet lengths stay exact.
    if (source->codec_type == AVMEDIA_TYPE_AUDIO) t->stream->time_base = AVRational{1, source->sample_rate};
    setDisplayMatrix(t->stream, transform);
    return keep(std::move(t));
}

int Muxer::addMetadataTrack(const std::vector<std::string>& keys, int32_t timeScale) {
    if (started_ || container_ != "mov" || keys.empty()) return -1;
    auto t = Track::make(Track::Meta);
    t->metaKeys = keys;
    t->stream = avformat_new_stream(format_, nullptr);
    t->stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    t->stream->codecpar->codec_id = AV_CODEC_ID_NONE;
    t->stream->codecpar->codec_tag = MKTAG('m', 'e', 'b', 'x');
    t->stream->time_base = AVRational{1, timeScale > 0 ? timeScale : 600};
    return keep(std::move(t));
}

// Expects times already in the stream's time base. FFmpeg takes over the packet's contents and
// leaves it blank, even on failure, so callers only free or reuse the empty packet.
bool Muxer::writePacket(Track& t, AVPacket* packet, std::string* error) {
    const int r = av_interleaved_write_frame(format_, packet);
    ++t.packets;
    if (r < 0) {
        if (error) *error = "writing failed: " + errorText(r);
        return false;
    }
    return true;
}

// Tracks are only ever appended until the destructor clears them, so an index handed out stays
// valid.
int Muxer::keep(std::unique_ptr<Track> track) {
    tracks_.push_back(std::move(track));
    return int(tracks_.size()) - 1;
}

// Calling it again after success does nothing. started_ is set only once the header is written,
// and it both closes the adders and opens the write functions.
bool Muxer::begin(std::string* error) {
    if (started_) return true;
    int r = avio_open(&format_->pb, tempPath_.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        if (error) *error = "cannot create the file: " + errorText(r);
        return false;
    }
    AVDictionary* opts = nullptr;
    // Lets the muxer store metadata under arbitrary key names and not just the ones it knows.
    av_dict_set(&opts, "movflags", "use_metadata_tags", 0);
    if (fastStart_ && mostSamples_ > 0) {
        // Room for the movie box at the front, counted high: no sample takes more than 64 bytes of
        // its tables, a track's own boxes fit in 4 KB beside its codec's set-up data, a metadata
        // track's key table beside, and each movie-level item is written at most three times.
        int64_t room = 16384 + 64 * mostSamples_;
        for (const auto& t : tracks_) {
            room += 4096 + t->stream->codecpar->extradata_size;
            for (const auto& key : t->metaKeys) room += 64 + int64_t(key.size());
        }
        const AVDictionaryEntry* e = nullptr;
        // An empty key with this flag matches every entry, and passing the previous entry moves on
        // to the next.
        while ((e = av_dict_get(format_->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
            room += 128 + 3 * int64_t(std::strlen(e->key) + std::strlen(e->value));
        // For 1000 samples, two tracks without set-up data or keys, and no metadata, this is 16384
        // + 64000 + 8192 = 88576 bytes. A total too large for an int reserves nothing.
        if (room <= INT32_MAX) av_dict_set_int(&opts, "moov_size", room, 0);
    }
    r = avformat_write_header(format_, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        if (error) *error = "cannot write the file header: " + errorText(r);
        return false;
    }
    started_ = true;
    return true;
}

// Sends one frame and writes out whatever packets the encoder has ready, which may be none. A null
// frame starts the draining at the end of the track, after which the encoder takes no more frames.
bool Muxer::encode(Track& t, AVFrame* frame, std::string* error) {
    int r = avcodec_send_frame(t.codec, frame);
    if (r < 0 && r != AVERROR_EOF) {
        if (error) *error = "encoding failed: " + errorText(r);
        return false;
    }
    AVPacket* pkt = av_packet_alloc();
    bool ok = true;
    for (;;) {
        r = avcodec_receive_packet(t.codec, pkt);
        // The first code means the encoder wants more input, the second that it is fully drained;
        // both end the loop normally.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            if (error) *error = "encoding failed: " + errorText(r);
            ok = false;
            break;
        }
        pkt->stream_index = t.stream->index;
        if (t.kind == Track::Video) {
            // Hold each picture until the next one tells how long it shows.
            std::swap(pkt, t.held);
            // After the swap pkt is the previous picture and t.held the new one. With times 0 and
            // 20, the first packet is only held; when the second arrives, the first is written
            // with duration 20. The very first swap yields an empty packet, so there is nothing to
            // write yet.
            if (pkt->data) {
                // If a time is missing or does not increase, the previous duration is used again.
                if (t.held->pts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && t.held->pts > pkt->pts)
                    t.lastDuration = t.held->pts - pkt->pts;
                pkt->duration = t.lastDuration;
            } else {
                av_packet_unref(pkt);
                continue;
            }
        }
        av_packet_rescale_ts(pkt, t.codec->time_base, t.stream->time_base);
        if (!writePacket(t, pkt, error)) {
            ok = false;
            break;
        }
    }
    av_packet_free(&pkt);
    return ok;
}

bool Muxer::writeVideo(int track, const uint8_t* pixels, size_t stride, Rational time, std::string* error, bool argb) {
    if (!started_ || track < 0 || size_t(track) >= tracks_.size() || tracks_[track]->kind != Track::Video) return false;
    Track& t = *tracks_[track];
    int64_t pts = av_rescale_q(time.value, AVRational{1, time.scale}, t.codec->time_base);
    // Distinct times can round to the same tick: at 600 a second, 1/1000 s and 2/1000 s both
    // become 1, and the second picture is refused.
    if (t.lastPts != AV_NOPTS_VALUE && pts <= t.lastPts) {
        if (error) *error = "presentation times must increase";
        return false;
    }
    // The encoder may still hold a reference to the buffers of the last picture; this gives the
    // frame new ones in that case.
    if (av_frame_make_writable(t.frame) < 0) return false;
    YUV420Planes planes;
    for (int p = 0; p < 3; ++p) planes.data[p] = t.frame->data[p], planes.linesize[p] = t.frame->linesize[p];
    planes.width = t.codec->width;
    planes.height = t.codec->height;
    convertPackedToYUV420(pixels, stride, t.pictureWidth, t.pictureHeight, argb, planes);
    t.frame->pts = pts;
    t.lastPts = pts;
    if (t.codec->gop_size == 1) t.frame->pict_type = AV_PICTURE_TYPE_I;
    return encode(t, t.frame, error);
}

// A decoded frame that already has the encoder's format and size is passed by reference; any other
// is scaled and converted into the track's own frame. Times follow the same rule as in writeVideo.
bool Muxer::writeVideoFrame(int track, const AVFrame* frame, Rational time, std::string* error) {
    if (!started_ || !frame || track < 0 || size_t(track) >= tracks_.size() || tracks_[track]->kind != Track::Video)
        return false;
    Track& t = *tracks_[track];
    const int64_t pts = av_rescale_q(time.value, AVRational{1, time.scale}, t.codec->time_base);
    if (t.lastPts != AV_NOPTS_VALUE && pts <= t.lastPts) {
        if (error) *error = "presentation times must increase";
        return false;
    }
    AVFrame* in = nullptr;
    if (frame->format == t.codec->pix_fmt && frame->width == t.codec->width && frame->height == t.codec->height) {
        // The encoder copies the picture in as it takes it: a reference to the decoder's is enough.
        if (!t.passed) t.passed = av_frame_alloc();
        if (!t.passed || av_frame_ref(t.passed, frame) < 0) return false;
        in = t.passed;
        // Only the picture goes on: the decoder's frame type would force the encoder's choice.
        in->pict_type = AV_PICTURE_TYPE_NONE;
        in->key_frame = 0;
        while (in->nb_side_data > 0) av_frame_remove_side_data(in, in->side_data[0]->type);
    } else {
        // Returns the same context while the parameters stay the same, and otherwise frees it and
        // makes another, so the result must be stored back.
        t.sws = sws_getCachedContext(t.sws, frame->width, frame->height, AVPixelFormat(frame->format), t.codec->width,
                                     t.codec->height, t.codec->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!t.sws || av_frame_make_writable(t.frame) < 0) {
            if (error) *error = "cannot convert the picture for the encoder";
            return false;
        }
        sws_scale(t.sws, frame->data, frame->linesize, 0, frame->height, t.frame->data, t.frame->linesize);
        in = t.frame;
    }
    in->pts = pts;
    t.lastPts = pts;
    if (t.codec->gop_size == 1) in->pict_type = AV_PICTURE_TYPE_I;
    const bool ok = encode(t, in, error);
    // Releases the decoder's picture and leaves the frame blank, as the next av_frame_ref needs
    // it.
    if (t.passed) av_frame_unref(t.passed);
    return ok;
}

// Cuts the waiting samples into encoder frames. With 2500 waiting and frames of 1024, two are sent
// and 452 stay; when final is set, those 452 go out as a short frame, which the encoder accepts
// only as its last.
bool Muxer::flushAudio(Track& t, bool final, std::string* error) {
    const int n = t.frame->nb_samples;
    size_t have = t.fifo.size() / t.channels;
    while (have >= size_t(n) || (final && have > 0)) {
        int take = int(std::min<size_t>(have, n));
        AVFrame* f = t.frame;
        // A short frame gets its own buffers so that the reusable frame keeps its full sample
        // count.
        if (take < n) {
            f = av_frame_alloc();
            f->format = t.codec->sample_fmt;
            f->nb_samples = take;
            av_channel_layout_copy(&f->ch_layout, &t.codec->ch_layout);
            f->sample_rate = t.rate;
            av_frame_get_buffer(f, 0);
        } else if (av_frame_make_writable(f) < 0) {
            return false;
        }
        for (int c = 0; c < t.channels; ++c) {
            auto* dst = reinterpret_cast<float*>(f->data[c]);
            // Splits interleaved samples into one plane per channel: in stereo, sample 3 of
            // channel 1 comes from fifo[7].
            for (int i = 0; i < take; ++i) dst[i] = t.fifo[size_t(i) * t.channels + c];
        }
        f->pts = t.samplesSent;
        t.samplesSent += take;
        t.fifo.erase(t.fifo.begin(), t.fifo.begin() + size_t(take) * t.channels);
        have -= take;
        bool ok = encode(t, f, error);
        if (f != t.frame) av_frame_free(&f);
        if (!ok) return false;
    }
    return true;
}

// frames counts samples per channel, so 1000 stereo frames read 2000 floats. Whatever does not
// fill an encoder frame waits for the next call or for finish.
bool Muxer::writeAudio(int track, const float* samples, size_t frames, std::string* error) {
    if (!started_ || track < 0 || size_t(track) >= tracks_.size() || tracks_[track]->kind != Track::Audio) return false;
    Track& t = *tracks_[track];
    t.fifo.insert(t.fifo.end(), samples, samples + frames * t.channels);
    t.samplesQueued += int64_t(frames);
    return flushAudio(t, false, error);
}

// Appends silence until the track is at least this long, and never shortens it. At 48000 Hz with
// 90000 frames queued, a request for 2 seconds adds 6000.
bool Muxer::padAudio(int track, double seconds, std::string* error) {
    if (track < 0 || size_t(track) >= tracks_.size() || tracks_[track]->kind != Track::Audio) return false;
    Track& t = *tracks_[track];
    int64_t want = int64_t(std::llround(seconds * t.rate));
    if (want <= t.samplesQueued) return true;
    std::vector<float> silence(size_t(want - t.samplesQueued) * t.channels, 0.0f);
    return writeAudio(track, silence.data(), silence.size() / t.channels, error);
}

// Measures what the caller has supplied, including samples still waiting in fifo.
double Muxer::audioSeconds(int track) const {
    if (track < 0 || size_t(track) >= tracks_.size() || tracks_[track]->kind != Track::Audio) return 0;
    return double(tracks_[track]->samplesQueued) / tracks_[track]->rate;
}

// Source times are in units of srcNum/srcDen seconds and offset is in seconds. The work is done on
// a clone, so the caller's packet keeps its times.
bool Muxer::writeCopiedPacket(int track, AVPacket* pkt, int srcNum, int srcDen, double offset, std::string* error) {
    if (!started_ || track < 0 || size_t(track) >= tracks_.size() || tracks_[track]->kind != Track::Copy) return false;
    Track& t = *tracks_[track];
    AVPacket* p = av_packet_clone(pkt);
    av_packet_rescale_ts(p, AVRational{srcNum, srcDen}, t.stream->time_base);
    // Half a second in a 1/48000 time base is a shift of 24000 ticks.
    int64_t shift = int64_t(std::llround(offset * t.stream->time_base.den / t.stream->time_base.num));
    if (p->pts != AV_NOPTS_VALUE) p->pts += shift;
    if (p->dts != AV_NOPTS_VALUE) p->dts += shift;
    if (p->dts == AV_NOPTS_VALUE) p->dts = p->pts;
    // The muxer needs increasing decoding times, and no picture may be shown before it is decoded.
    // After a last time of 100, a packet with both times at 98 moves to 101; had its presentation
    // time been 110, that would stay.
    if (t.lastPts != AV_NOPTS_VALUE && p->dts <= t.lastPts) {
        int64_t nudge = t.lastPts + 1 - p->dts;
        p->dts += nudge;
        if (p->pts != AV_NOPTS_VALUE) p->pts = std::max(p->pts, p->dts);
    }
    t.lastPts = p->dts;
    p->stream_index = t.stream->index;
    // The byte position refers to the source file and means nothing in this one.
    p->pos = -1;
    const bool ok = writePacket(t, p, error);
    av_packet_free(&p);
    return ok;
}

bool Muxer::writeMetadataSample(int track, const std::vector<uint8_t>& payload, Rational start, Rational duration,
                                std::string* error) {
    if (!started_ || track < 0 || size_t(track) >= tracks_.size() || tracks_[track]->kind != Track::Meta) return false;
    Track& t = *tracks_[track];
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, int(payload.size()));
    std::copy(payload.begin(), payload.end(), p->data);
    p->stream_index = t.stream->index;
    p->pts = p->dts = av_rescale_q(start.value, AVRational{1, start.scale}, t.stream->time_base);
    p->duration = av_rescale_q(duration.value, AVRational{1, duration.scale}, t.stream->time_base);
    // Each sample stands alone, so a reader may start at any of them.
    p->flags |= AV_PKT_FLAG_KEY;
    const bool ok = writePacket(t, p, error);
    av_packet_free(&p);
    return ok;
}

// Works once: a second call, or one after abort, returns false. If begin was not called, it is
// called here. After a failure the remaining steps are skipped and the temporary file is removed.
bool Muxer::finish(std::string* error) {
    if (done_) return false;
    if (!started_ && !begin(error)) {
        abort();
        return false;
    }
    bool ok = true;
    for (auto& tp : tracks_) {
        Track& t = *tp;
        // The leftover samples must reach the encoder before the null frame below, because it
        // refuses input once draining has begun.
        if (t.kind == Track::Audio) ok = ok && flushAudio(t, true, error);
        if (t.kind == Track::Video || t.kind == Track::Audio) ok = ok && encode(t, nullptr, error);
        // The last picture has no successor to time it, so it repeats the previous gap, or lasts
        // one tick if it was the only one. No data here means the track never received a picture.
        if (ok && t.kind == Track::Video && t.held->data) {
            AVPacket* last = t.held;
            last->duration = t.lastDuration > 0 ? t.lastDuration : 1;
            av_packet_rescale_ts(last, t.codec->time_base, t.stream->time_base);
            int r = av_interleaved_write_frame(format_, last);
            av_packet_unref(last);
            if (r < 0) {
                if (error) *error = "writing failed: " + errorText(r);
                ok = false;
            }
        }
    }
    if (ok) {
        int r = av_write_trailer(format_);
        if (r < 0) {
            if (error) *error = "cannot complete the file: " + errorText(r);
            ok = false;
        }
    }
    // Closed even after an error, and before rewriteMovie and the rename, so that all buffered
    // bytes are in the file by then. Closing can itself report a failed write.
    int r = avio_closep(&format_->pb);
    if (ok && r < 0) {
        if (error) *error = "cannot close the file: " + errorText(r);
        ok = false;
    }
    if (ok) {
        std::vector<MetadataTrackKeys> meta;
        // Track numbers in the movie start at 1 and stream indexes at 0, hence the added one.
        for (auto& t : tracks_)
            if (t->kind == Track::Meta) meta.push_back({uint32_t(t->stream->index + 1), t->metaKeys});
        if ((!meta.empty() || fastStart_) && !rewriteMovie(tempPath_, meta, fastStart_, error)) ok = false;
    }
    if (ok) {
        std::error_code ec;
        // Until this moment the destination is untouched; a file already there is replaced in one
        // step.
        fs::rename(tempPath_, path_, ec);
        if (ec) {
            if (error) *error = "cannot move the file into place: " + ec.message();
            ok = false;
        }
    }
    if (!ok) abort();
    done_ = true;
    return ok;
}

// May be called more than once: closing sets pb to null, and with an error code the removal does
// not throw when the file is gone. The destructor depends on that.
void Muxer::abort() {
    if (format_ && format_->pb) avio_closep(&format_->pb);
    std::error_code ec;
    fs::remove(tempPath_, ec);
    done_ = true;
}

}  // namespace avmedia

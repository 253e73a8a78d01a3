/*
 * Turns a finished file into plain values that a test can compare, each reader opening the file
 * afresh and copying what it needs before closing it. A file that cannot be opened gives an empty
 * result instead of an error. The stream index found by readMovie is what readPackets takes, while
 * decode picks a stream by type itself. The sound from decode goes to rms, and its pictures, like
 * the first GIF frame, are in the packed BGRA layout that writePNG expects.
 */
#pragma once
// Reading exported files back with the real decoders: movies with FFmpeg
// (streams, tags, packets, decoded sound and pictures), GIFs with giflib.
// Pictures are written as PNGs so that a person can look at them.

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSData.h>
#include <ImageIO/CGImageDestination.h>

extern "C" {
#include <gif_lib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace readback {

// Times are in seconds, converted from the stream's own time base. A time the container does not
// give is 0, so it cannot be told from a real zero.
struct Stream {
    int index = -1;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    // The tag as the container stores it, which may differ for one codec: HEVC in an MP4 can be
    // hvc1 or hev1.
    uint32_t codecTag = 0;
    int profile = 0;
    int width = 0, height = 0;
    double start = 0, duration = 0;
};

struct Movie {
    // True once the file was opened and its streams could be probed; until then the other fields
    // keep their defaults.
    bool ok = false;
    std::map<std::string, std::string> tags;
    std::vector<Stream> streams;
    double duration = 0;
    // The pointer leads into this Movie's own vector, so keep the Movie in a variable while using
    // it; calling this on the temporary from readMovie would leave it dangling.
    const Stream* first(AVMediaType type) const {
        for (const auto& s : streams)
            if (s.type == type) return &s;
        return nullptr;
    }
    int count(AVMediaType type) const {
        int n = 0;
        for (const auto& s : streams) n += s.type == type;
        return n;
    }
};

// With a base of 1/30000, t = 3000 gives 0.1. The no-value marker is the smallest 64-bit integer
// and would otherwise come out as a huge negative time.
inline double seconds(int64_t t, AVRational base) { return t == AV_NOPTS_VALUE ? 0 : double(t) * av_q2d(base); }

inline Movie readMovie(const std::string& path) {
    Movie m;
    AVFormatContext* fmt = nullptr;
    // On failure FFmpeg frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return m;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        m.ok = true;
        // An empty key with the ignore-suffix flag matches any entry, and passing the previous
        // entry back moves on to the next. If a key occurs twice, the map keeps the later value.
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(fmt->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) m.tags[e->key] = e->value;
        // The container's duration counts in AV_TIME_BASE units, not in a stream's time base:
        // 2500000 is 2.5 seconds.
        m.duration = fmt->duration == AV_NOPTS_VALUE ? 0 : double(fmt->duration) / AV_TIME_BASE;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVStream* st = fmt->streams[i];
            Stream s;
            s.index = int(i);
            s.type = st->codecpar->codec_type;
            s.codec = avcodec_get_name(st->codecpar->codec_id);
            s.codecTag = st->codecpar->codec_tag;
            s.profile = st->codecpar->profile;
            s.width = st->codecpar->width;
            s.height = st->codecpar->height;
            s.start = seconds(st->start_time, st->time_base);
            s.duration = seconds(st->duration, st->time_base);
            m.streams.push_back(s);
        }
    }
    avformat_close_input(&fmt);
    return m;
}

// One packet still encoded, with its presentation time.
struct Packet {
    double time = 0;
    bool key = false;
    std::vector<uint8_t> data;
};

// Packets come in file order, which is decoding order, so the times can step backwards where a
// codec reorders its pictures.
inline std::vector<Packet> readPackets(const std::string& path, int stream) {
    std::vector<Packet> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        // The stream table is indexed only after a packet has matched, so a stream number the file
        // lacks gives an empty list. The bytes are copied because the unref below gives up the
        // packet's buffer.
        if (pkt->stream_index == stream)
            out.push_back({seconds(pkt->pts, fmt->streams[stream]->time_base), (pkt->flags & AV_PKT_FLAG_KEY) != 0,
                           std::vector<uint8_t>(pkt->data, pkt->data + pkt->size)});
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
}

/// The first stream of the type, decoded: sound as mono floats with their
/// presentation start; pictures as BGRA frames.
struct Decoded {
    // Taken from the decoder, so it is 0 when pictures are decoded; rms needs it to turn seconds
    // into sample positions.
    int sampleRate = 0;
    double start = 0;
    std::vector<float> mono;
    struct Picture {
        double time = 0;
        int width = 0, height = 0;
        std::vector<uint8_t> bgra;
    };
    std::vector<Picture> pictures;
};

// Reaching maxPictures stops the storing, not the decoding: the rest of the file is still run
// through the decoder.
inline Decoded decode(const std::string& path, AVMediaType type, int maxPictures = 1 << 30) {
    Decoded out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    // FFmpeg ranks the streams of the type and returns the one it thinks best, which need not be
    // the lowest index when there are several.
    const int index = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    AVStream* st = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    out.sampleRate = ctx->sample_rate;
    bool first = true;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Empties the decoder after each packet, since one packet may give no frame or several. The
    // loop ends on a negative code, whether the decoder wants more input or has finished.
    auto take = [&] {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            const double t = seconds(frame->best_effort_timestamp, st->time_base);
            if (type == AVMEDIA_TYPE_AUDIO) {
                // Only the first sound frame sets the start; later samples are appended without
                // regard to their timestamps, so a gap in time does not show in mono.
                if (first) out.start = t;
                first = false;
                const int channels = ctx->ch_layout.nb_channels;
                for (int i = 0; i < frame->nb_samples; ++i) {
                    // Channels are averaged, so 0.5 and 0.3 give 0.4, and opposite signals cancel
                    // out. Planar sound has one array per channel; interleaved sound has a single
                    // one, where sample 2 of channel 1 in stereo is at 2 * 2 + 1 = 5.
                    float sum = 0;
                    for (int c = 0; c < channels; ++c) {
                        if (frame->format == AV_SAMPLE_FMT_FLTP)
                            sum += reinterpret_cast<const float*>(frame->extended_data[c])[i];
                        else if (frame->format == AV_SAMPLE_FMT_FLT)
                            sum += reinterpret_cast<const float*>(frame->extended_data[0])[i * channels + c];
                    }
                    out.mono.push_back(sum / float(channels));
                }
            } else if (int(out.pictures.size()) < maxPictures) {
                Decoded::Picture p;
                p.time = t;
                p.width = frame->width;
                p.height = frame->height;
                // swscale's YUV → RGB code works in blocks of 16 pixels: rows without room for a
                // whole last block lose their last pixels (a 1630-wide movie its last 6 columns),
                // and up to a block lands past the last row. Rows with room, then packed.
                const size_t row = size_t(p.width) * 4, padded = (size_t(p.width) + 15) / 16 * 16 * 4;
                // At a width of 1630 a packed row is 6520 bytes and a padded one 6528, as the
                // width is rounded up to 1632.
                p.bgra.resize(padded * size_t(p.height));
                SwsContext* sws = sws_getContext(p.width, p.height, AVPixelFormat(frame->format), p.width, p.height,
                                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* dst[4] = {p.bgra.data(), nullptr, nullptr, nullptr};
                int dstStride[4] = {int(padded), 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, p.height, dst, dstStride);
                sws_freeContext(sws);
                // Closes the gaps between rows in place. Row 0 already fits, and going downwards
                // never overwrites a row not yet moved, because a target lies at or before its
                // source. The two ranges can overlap, hence memmove.
                for (int y = 1; y < p.height; ++y)
                    std::memmove(&p.bgra[size_t(y) * row], &p.bgra[size_t(y) * padded], row);
                p.bgra.resize(row * size_t(p.height));
                out.pictures.push_back(std::move(p));
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0) take();
        av_packet_unref(pkt);
    }
    // A null packet tells the decoder that the input is over. It then hands out the frames it held
    // back for reordering or delay, which would otherwise be missing from the end.
    avcodec_send_packet(ctx, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return out;
}

/// Root mean square of the sound between two times (seconds from the decoded start).
inline double rms(const Decoded& d, double from, double to) {
    // At 44100 Hz, 0.5 to 1.0 covers samples 22050 up to but not including 44100. An end past the
    // sound is cut to its length.
    const size_t a = size_t(std::max(0.0, from) * d.sampleRate), b = std::min(d.mono.size(), size_t(to * d.sampleRate));
    // An empty range gives 0, the same as silence, and avoids dividing by zero. For scale, a sine
    // of amplitude 0.5 gives about 0.354.
    if (b <= a) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(d.mono[i]) * d.mono[i];
    return std::sqrt(sum / double(b - a));
}

/// Writes BGRA (opaque) pixels as a PNG.
inline bool writePNG(const std::vector<uint8_t>& bgra, int width, int height, const std::string& path) {
    auto provider = CGDataProviderCreateWithCFData(NSData(bgra.begin(), bgra.end()));
    // Little-endian 32-bit pixels with the first component skipped lie in memory as B, G, R and an
    // ignored byte, so the alpha value has no effect. Rows must be packed at width * 4 bytes.
    auto image = CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(width) * 4, CGColorSpaceCreateDeviceRGB(),
                               kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, provider, nullptr, false,
                               kCGRenderingIntentDefault);
    auto dest = CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(path), kUTTypePNG, 1);
    if (!image || !dest) return false;
    CGImageDestinationAddImage(dest, image);
    // The file is written on finalising, so this result tells whether the PNG was made.
    return CGImageDestinationFinalize(dest);
}

struct Gif {
    bool ok = false;
    int width = 0, height = 0;
    int loopCount = -1;       // -1: no looping extension
    std::vector<int> delays;  // hundredths of a second
    // A frame may be smaller than the logical screen when it redraws only a part.
    std::vector<std::pair<int, int>> frameSizes;
    std::vector<uint8_t> firstFrameBGRA;  // over the logical screen
};

inline Gif readGif(const std::string& path) {
    Gif g;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return g;
    // Reads the whole file into memory; if that fails, ok stays false and the handle is still
    // closed below.
    if (DGifSlurp(gif) == GIF_OK) {
        g.ok = true;
        g.width = gif->SWidth;
        g.height = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& img = gif->SavedImages[i];
            g.frameSizes.emplace_back(img.ImageDesc.Width, img.ImageDesc.Height);
            GraphicsControlBlock gcb;
            // A frame without a graphics control block gets -1, which keeps delays in step with
            // frameSizes.
            g.delays.push_back(DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK ? gcb.DelayTime : -1);
            // The loop count sits in the block after the application header, so the search stops
            // one block early to keep e + 1 in range.
            for (int e = 0; e + 1 < img.ExtensionBlockCount; ++e) {
                // In that following block byte 0 is an identifier and bytes 1 and 2 hold the
                // count, low byte first: 44 and 1 give 44 + 256 = 300. A count of 0 means looping
                // for ever.
                const ExtensionBlock& b = img.ExtensionBlocks[e];
                if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                    std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && img.ExtensionBlocks[e + 1].ByteCount >= 3)
                    g.loopCount = img.ExtensionBlocks[e + 1].Bytes[1] | (img.ExtensionBlocks[e + 1].Bytes[2] << 8);
            }
        }
        if (gif->ImageCount > 0) {
            const SavedImage& img = gif->SavedImages[0];
            // A frame's own colour table takes precedence over the one for the whole file.
            const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
            // Starts as opaque white, which stays wherever the first frame does not reach, or
            // everywhere if there is no colour table.
            g.firstFrameBGRA.assign(size_t(g.width) * g.height * 4, 255);
            for (int y = 0; y < img.ImageDesc.Height && map; ++y)
                for (int x = 0; x < img.ImageDesc.Width; ++x) {
                    // The modulo keeps an index beyond the colour table inside it.
                    const GifColorType c = map->Colors[img.RasterBits[y * img.ImageDesc.Width + x] % map->ColorCount];
                    const int X = x + img.ImageDesc.Left, Y = y + img.ImageDesc.Top;
                    // Pixels that the frame's offset pushes past the right or bottom edge are
                    // dropped, as they have no place in the buffer.
                    if (X >= g.width || Y >= g.height) continue;
                    uint8_t* p = &g.firstFrameBGRA[(size_t(Y) * g.width + X) * 4];
                    p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
                }
        }
    }
    // Closing frees the slurped images and colour tables, so what the result needs has been copied
    // by now.
    DGifCloseFile(gif, &error);
    return g;
}

/// Where tests leave pictures for a person to look at.
inline std::string pictureFolder() {
    const char* home = std::getenv("WEMBLE_DATA_DIR");
    std::string folder = std::string(home ? home : "/tmp") + "/export-pictures";
    // An existing folder is fine; one that cannot be made throws, so a test stops here rather than
    // at a later write.
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace readback

#include "MediaFiles.h"

#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <libheif/heif.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <CoreGraphics/CGImageLimits.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct TypeEntry {
    const char* ext;
    const char* uti;
    bool image;
};
const TypeEntry kTypes[] = {
    {"jpg", "public.jpeg", true},
    {"jpeg", "public.jpeg", true},
    {"png", "public.png", true},
    {"heic", "public.heic", true},
    {"heif", "public.heif", true},
    {"gif", "com.compuserve.gif", true},
    {"tif", "public.tiff", true},
    {"tiff", "public.tiff", true},
    {"dng", AVFileTypeDNG, true},
    {"bmp", "com.microsoft.bmp", true},
    {"webp", "org.webmproject.webp", true},
    {"mov", AVFileTypeQuickTimeMovie, false},
    {"mp4", "public.mpeg-4", false},
    {"m4v", "public.mpeg-4", false},
    {"avi", "public.avi", false},
};

cv::Mat toBGRA(const cv::Mat& m) {
    cv::Mat out;
    if (m.channels() == 4)
        out = m;
    else if (m.channels() == 3)
        cv::cvtColor(m, out, cv::COLOR_BGR2BGRA);
    else
        cv::cvtColor(m, out, cv::COLOR_GRAY2BGRA);
    if (out.depth() != CV_8U) out.convertTo(out, CV_8U, out.depth() == CV_16U ? 1.0 / 257 : 1.0);
    return out;
}

DecodedImage fromMat(const cv::Mat& bgra) {
    DecodedImage d;
    d.width = bgra.cols;
    d.height = bgra.rows;
    d.bgra.resize(size_t(d.width) * d.height * 4);
    cv::Mat dst(d.height, d.width, CV_8UC4, d.bgra.data());
    bgra.copyTo(dst);
    return d;
}

uint32_t readUint(const uint8_t* p, int n, bool little) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(p[little ? i : n - 1 - i]) << (8 * i);
    return v;
}

/// HEIF/HEIC files, which the other decoder does not read: "ftyp" with a HEIF brand.
/// OpenCV's decoders refuse pictures past the program's limit (their own
/// default is far larger). Read once, at their first use in the process.
void limitOpenCVDecoding() {
    static std::once_flag once;
    std::call_once(once, [] { setenv("OPENCV_IO_MAX_IMAGE_PIXELS", std::to_string(kCGImageMaxPixels).c_str(), 0); });
}

bool isHeif(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    if (!in.read(head, 12) || std::string(head + 4, 4) != "ftyp") return false;
    std::string brand(head + 8, 4);
    return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim" ||
           brand == "heis" || brand == "hevc";
}

/// The primary image, upright, as BGRA.
std::optional<DecodedImage> decodeHeif(const std::string& path) {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* img = nullptr;
    std::optional<DecodedImage> result;
    // The picture limit holds for the header and again for what was decoded.
    if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        CGImageSizeWithinLimit(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)) &&
        heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
            heif_error_Ok) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        int w = heif_image_get_width(img, heif_channel_interleaved),
            h = heif_image_get_height(img, heif_channel_interleaved);
        if (plane && w > 0 && h > 0 && CGImageSizeWithinLimit(w, h)) {
            cv::Mat rgba(h, w, CV_8UC4, const_cast<uint8_t*>(plane), size_t(stride)), bgra;
            cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
            result = fromMat(bgra);
        }
    }
    heif_image_release(img);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return result;
}

}  // namespace

namespace {

struct JpegHeader {
    int orientation = 1;
    long width = 0, height = 0;  // as stored; 0 when no frame header was found
};

/// Reads a JPEG's markers up to the image data: the frame size (SOFn) and
/// the EXIF orientation. nullopt when the file is not a JPEG.
std::optional<JpegHeader> readJpegHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t soi[2];
    if (!in.read(reinterpret_cast<char*>(soi), 2) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
    JpegHeader h;
    for (int guard = 0; guard < 256; ++guard) {
        uint8_t head[4];
        if (!in.read(reinterpret_cast<char*>(head), 4) || head[0] != 0xFF) break;
        uint8_t marker = head[1];
        uint32_t len = readUint(head + 2, 2, false);
        if (len < 2 || marker == 0xDA || marker == 0xD9) break;  // image data follows
        std::vector<uint8_t> seg(len - 2);
        if (!in.read(reinterpret_cast<char*>(seg.data()), std::streamsize(seg.size()))) break;
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && seg.size() >= 5) {
            h.height = readUint(seg.data() + 1, 2, false);
            h.width = readUint(seg.data() + 3, 2, false);
            continue;
        }
        if (marker != 0xE1 || seg.size() < 14 || std::string(seg.begin(), seg.begin() + 4) != "Exif") continue;
        const uint8_t* t = seg.data() + 6;
        size_t n = seg.size() - 6;
        bool little = t[0] == 'I';
        uint32_t ifd = readUint(t + 4, 4, little);
        if (size_t(ifd) + 2 > n) continue;
        uint32_t count = readUint(t + ifd, 2, little);
        for (uint32_t i = 0; i < count; ++i) {
            size_t e = ifd + 2 + size_t(i) * 12;
            if (e + 12 > n) break;
            if (readUint(t + e, 2, little) == 0x0112) {
                uint32_t v = readUint(t + e + 8, 2, little);
                if (v >= 1 && v <= 8) h.orientation = int(v);
                break;
            }
        }
    }
    return h;
}

/// Formats the other decoders do not read (GIF): through an image source,
/// drawn upright into BGRA.
std::optional<DecodedImage> decodeWithImageSource(const std::string& path) {
    auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path));
    if (!source) return std::nullopt;
    auto image =
        CGImageSourceCreateThumbnailAtIndex(source, 0,
                                            Plist::dictionary({{kCGImageSourceCreateThumbnailFromImageAlways, true},
                                                               {kCGImageSourceCreateThumbnailWithTransform, true}}));
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    DecodedImage d;
    d.width = int(image->width);
    d.height = int(image->height);
    d.bgra.assign(size_t(d.width) * d.height * 4, 0);
    auto context = CGBitmapContextCreate(d.bgra.data(), image->width, image->height, 8, image->width * 4,
                                         CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return std::nullopt;
    CGContextDrawImage(context, CGRectMake(0, 0, d.width, d.height), image);
    // Back to straight alpha, as the other decoders give.
    for (size_t i = 0; i + 3 < d.bgra.size(); i += 4) {
        unsigned a = d.bgra[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) d.bgra[i + c] = uint8_t(std::min(255u, (d.bgra[i + c] * 255u + a / 2) / a));
    }
    return d;
}

std::optional<MediaInfo> sizeOf(const std::optional<DecodedImage>& d) {
    if (!d) return std::nullopt;
    MediaInfo info;
    info.width = d->width;
    info.height = d->height;
    return info;
}

std::optional<DecodedImage> reduced(std::optional<DecodedImage> d, int reduction) {
    if (d && reduction > 1)
        return resizeImage(*d, std::max(1, d->width / reduction), std::max(1, d->height / reduction));
    return d;
}

}  // namespace

std::string uniformTypeForFilename(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return "public.data";
    auto ext = lower(name.substr(dot + 1));
    for (auto& t : kTypes)
        if (ext == t.ext) return t.uti;
    return "public.data";
}

std::string extensionForUniformType(const std::string& uti) {
    for (auto& t : kTypes)
        if (uti == t.uti) return t.ext;
    return "";
}

bool isImageUniformType(const std::string& uti) {
    for (auto& t : kTypes)
        if (uti == t.uti) return t.image;
    return false;
}

bool isMovieUniformType(const std::string& uti) {
    for (auto& t : kTypes)
        if (uti == t.uti) return !t.image;
    return false;
}

std::optional<MediaInfo> probeImageFile(const std::string& path) {
    limitOpenCVDecoding();
    if (isHeif(path)) return sizeOf(decodeHeif(path));
    // JPEG: the size from the frame header, without decoding.
    if (auto h = readJpegHeader(path); h && h->width > 0 && h->height > 0) {
        if (!CGImageSizeWithinLimit(double(h->width), double(h->height))) return std::nullopt;
        MediaInfo info;
        bool swap = h->orientation >= 5;
        info.width = swap ? h->height : h->width;
        info.height = swap ? h->width : h->height;
        return info;
    }
    cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH);
    if (m.empty()) return sizeOf(decodeWithImageSource(path));
    MediaInfo info;
    int o = imageFileOrientation(path);
    bool swap = o >= 5 && o <= 8;
    info.width = swap ? m.rows : m.cols;
    info.height = swap ? m.cols : m.rows;
    return info;
}

StillMetadata readStillMetadata(const std::string& path) {
    StillMetadata m;
    auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path));
    if (!source) return m;
    Plist props = CGImageSourceCopyPropertiesAtIndex(source, 0);
    if (!props.isDictionary()) return m;
    if (auto* exif = props.objectForKey(kCGImagePropertyExifDictionary)) {
        if (auto* when = exif->objectForKey(kCGImagePropertyExifDateTimeOriginal); when && when->isString()) {
            std::tm tm{};
            if (std::sscanf(when->stringValue().c_str(), "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                            &tm.tm_hour, &tm.tm_min, &tm.tm_sec) == 6 &&
                tm.tm_year >= 1900) {
                tm.tm_year -= 1900;
                tm.tm_mon -= 1;
                tm.tm_isdst = -1;
                std::time_t t = std::mktime(&tm);
                if (t != std::time_t(-1)) m.creationDate = double(t) - 978307200.0;  // Unix to absolute time
            }
        }
    }
    if (auto* gps = props.objectForKey(kCGImagePropertyGPSDictionary)) {
        auto* lat = gps->objectForKey(kCGImagePropertyGPSLatitude);
        auto* lon = gps->objectForKey(kCGImagePropertyGPSLongitude);
        if (lat && lon && lat->isNumber() && lon->isNumber()) {
            auto ref = [&](const char* key) {
                auto* r = gps->objectForKey(key);
                return r && r->isString() ? r->stringValue() : std::string();
            };
            m.latitude = lat->doubleValue() * (ref(kCGImagePropertyGPSLatitudeRef) == "S" ? -1 : 1);
            m.longitude = lon->doubleValue() * (ref(kCGImagePropertyGPSLongitudeRef) == "W" ? -1 : 1);
            if (auto* alt = gps->objectForKey(kCGImagePropertyGPSAltitude); alt && alt->isNumber())
                m.altitude = alt->doubleValue() * (ref(kCGImagePropertyGPSAltitudeRef) == "1" ? -1 : 1);
        }
    }
    return m;
}

std::optional<MediaInfo> probeVideoFile(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<MediaInfo> result;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        int index = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0) {
            AVStream* s = ctx->streams[index];
            MediaInfo info;
            info.isVideo = true;
            info.width = s->codecpar->width;
            info.height = s->codecpar->height;
            if (ctx->duration > 0)
                info.duration = double(ctx->duration) / AV_TIME_BASE;
            else if (s->duration > 0)
                info.duration = double(s->duration) * av_q2d(s->time_base);
            if (s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0) info.frameRate = av_q2d(s->avg_frame_rate);
            if (info.width > 0 && info.height > 0) result = info;
        }
    }
    avformat_close_input(&ctx);
    return result;
}

std::optional<DecodedImage> decodeImageFile(const std::string& path, int reduction) {
    limitOpenCVDecoding();
    if (isHeif(path)) return reduced(decodeHeif(path), reduction);
    int flags = cv::IMREAD_COLOR;
    if (reduction >= 8)
        flags = cv::IMREAD_REDUCED_COLOR_8;
    else if (reduction >= 4)
        flags = cv::IMREAD_REDUCED_COLOR_4;
    else if (reduction >= 2)
        flags = cv::IMREAD_REDUCED_COLOR_2;
    cv::Mat m = reduction <= 1 ? cv::imread(path, cv::IMREAD_UNCHANGED) : cv::imread(path, flags);
    if (m.empty()) return reduced(decodeWithImageSource(path), reduction);
    if (!CGImageSizeWithinLimit(m.cols, m.rows)) return std::nullopt;
    if (reduction <= 1) {
        // IMREAD_UNCHANGED keeps alpha but skips the orientation; apply it.
        int o = imageFileOrientation(path);
        if (o == 3)
            cv::rotate(m, m, cv::ROTATE_180);
        else if (o == 6)
            cv::rotate(m, m, cv::ROTATE_90_CLOCKWISE);
        else if (o == 8)
            cv::rotate(m, m, cv::ROTATE_90_COUNTERCLOCKWISE);
        else if (o == 2)
            cv::flip(m, m, 1);
        else if (o == 4)
            cv::flip(m, m, 0);
        else if (o == 5) {
            cv::transpose(m, m);
        } else if (o == 7) {
            cv::transpose(m, m);
            cv::flip(m, m, -1);
        }
    }
    return fromMat(toBGRA(m));
}

DecodedImage resizeImage(const DecodedImage& image, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == image.width && height == image.height) return image;
    cv::Mat src(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.bgra.data()));
    cv::Mat dst;
    bool shrink = width < image.width && height < image.height;
    cv::resize(src, dst, cv::Size(width, height), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
    return fromMat(dst);
}

bool writeJpegFile(const DecodedImage& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) return false;
    cv::Mat bgra(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.bgra.data())), bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    std::vector<uint8_t> bytes;
    if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 85})) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int imageFileOrientation(const std::string& path) {
    auto h = readJpegHeader(path);
    return h ? h->orientation : 1;
}

std::optional<DecodedImage> decodeVideoFrame(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<DecodedImage> result;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int index = -1;
    const AVCodec* codec = nullptr;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 &&
        (index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) >= 0 && codec &&
        (dec = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        bool got = false, draining = false;
        while (!got) {
            if (!draining) {
                int rc = av_read_frame(fmt, pkt);
                if (rc < 0) {
                    draining = true;
                    avcodec_send_packet(dec, nullptr);
                } else {
                    if (pkt->stream_index == index) avcodec_send_packet(dec, pkt);
                    av_packet_unref(pkt);
                }
            }
            int rc = avcodec_receive_frame(dec, frame);
            if (rc == 0)
                got = true;
            else if (rc != AVERROR(EAGAIN) || draining) {
                if (rc == AVERROR_EOF || draining) break;
            }
        }
        if (got && frame->width > 0 && frame->height > 0) {
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (sws) {
                DecodedImage d;
                d.width = frame->width;
                d.height = frame->height;
                // swscale's YUV → RGB code works in blocks of 16 pixels: rows without room
                // for a whole last block lose their last pixels, and up to a block lands
                // past the last row. Rows with that room first, then packed in place.
                const size_t row = size_t(d.width) * 4, padded = (size_t(d.width) + 15) / 16 * 16 * 4;
                d.bgra.resize(padded * size_t(d.height));
                uint8_t* dst[4] = {d.bgra.data(), nullptr, nullptr, nullptr};
                int stride[4] = {int(padded), 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                sws_freeContext(sws);
                for (int y = 1; y < d.height; ++y)
                    std::memmove(&d.bgra[size_t(y) * row], &d.bgra[size_t(y) * padded], row);
                d.bgra.resize(row * size_t(d.height));
                result = std::move(d);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return result;
}

#include "Codecs.h"
#include "JpegCoefficientStore.h"
#include "JpegScans.h"

#include <CoreGraphics/CGContext.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/ThreadCPUTime.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>
#include <png.h>

namespace imageio {

Format detectFormat(const NSData& d) {
    if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return Format::PNG;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::JPEG;
    if (d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0))
        return Format::GIF;
    if (d.size() >= 12 && std::memcmp(d.data() + 4, "ftyp", 4) == 0) {
        std::string brand(reinterpret_cast<const char*>(d.data() + 8), 4);
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim" ||
            brand == "heis" || brand == "hevc")
            return Format::HEIC;
    }
    return Format::Unknown;
}

const char* typeIdentifier(Format format) {
    switch (format) {
    case Format::PNG: return "public.png";
    case Format::JPEG: return "public.jpeg";
    case Format::GIF: return "com.compuserve.gif";
    case Format::HEIC: return "public.heic";
    case Format::Unknown: break;
    }
    return "";
}

Format formatForType(const std::string& type) {
    if (type == "public.png") return Format::PNG;
    if (type == "public.jpeg") return Format::JPEG;
    if (type == "com.compuserve.gif") return Format::GIF;
    if (type == "public.heic") return Format::HEIC;
    return Format::Unknown;
}

Raster rasterFromImage(const CGImageRef& image) {
    Raster r;
    if (!image) return r;
    r.width = CGImageGetWidth(image);
    r.height = CGImageGetHeight(image);
    r.rgba = CGImageCopyRGBA(image);
    // Opaque exactly when every copied alpha is full: read from the copy, not by converting the
    // image a second time.
    r.hasAlpha = CGImageIsMask(image);
    for (size_t i = 3; !r.hasAlpha && i < r.rgba.size(); i += 4) r.hasAlpha = r.rgba[i] != 255;
    r.gray = CGColorSpaceGetModel(CGImageGetColorSpace(image)) == kCGColorSpaceModelMonochrome;
    return r;
}

CGImageRef imageFromRaster(const Raster& raster) {
    if (raster.gray && !raster.hasAlpha) {
        std::vector<uint8_t> gray(raster.width * raster.height);
        for (size_t i = 0; i < gray.size(); ++i) gray[i] = raster.rgba[i * 4];
        return CGImageCreate(raster.width, raster.height, 8, 8, raster.width, CGColorSpaceCreateDeviceGray(),
                             kCGImageAlphaNone, CGDataProviderCreateWithCFData(gray), nullptr, true,
                             kCGRenderingIntentDefault);
    }
    return CGImageCreateWithRGBA(raster.width, raster.height, raster.rgba, !raster.hasAlpha);
}

CGImageRef imageFromRaster(Raster&& raster) {
    if (raster.gray || raster.hasAlpha) return imageFromRaster(static_cast<const Raster&>(raster));
    return CGImageCreateWithRGBA(raster.width, raster.height, std::move(raster.rgba), true);
}

Raster orientRaster(const Raster& in, int orientation) {
    if (orientation < 2 || orientation > 8) return in;
    bool swap = orientation >= 5;
    Raster out = in;
    out.width = swap ? in.height : in.width;
    out.height = swap ? in.width : in.height;
    const size_t W = in.width, H = in.height;
    for (size_t y = 0; y < out.height; ++y)
        for (size_t x = 0; x < out.width; ++x) {
            size_t sx = 0, sy = 0;
            switch (orientation) {
            case 2: sx = W - 1 - x, sy = y; break;
            case 3: sx = W - 1 - x, sy = H - 1 - y; break;
            case 4: sx = x, sy = H - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = H - 1 - x; break;
            case 7: sx = W - 1 - y, sy = H - 1 - x; break;
            case 8: sx = W - 1 - y, sy = x; break;
            }
            std::memcpy(&out.rgba[(y * out.width + x) * 4], &in.rgba[(sy * W + sx) * 4], 4);
        }
    return out;
}

namespace {

// One output sample's run of input samples along an axis, with each one's share of it.
struct AreaTap {
    size_t first = 0;
    std::vector<float> weights;
};

// Area averaging from `from` samples to `to` (to < from): output i covers the
// input span [i·from/to, (i+1)·from/to), partly covered samples weighted by
// the part covered, the weights of a tap summing to 1.
std::vector<AreaTap> areaTaps(size_t from, size_t to) {
    std::vector<AreaTap> taps(to);
    const double ratio = double(from) / double(to);
    for (size_t i = 0; i < to; ++i) {
        const double start = double(i) * ratio, end = std::min(double(from), double(i + 1) * ratio);
        AreaTap& tap = taps[i];
        tap.first = size_t(start);
        for (size_t x = tap.first; double(x) < end && x < from; ++x) {
            const double covered = std::min(end, double(x + 1)) - std::max(start, double(x));
            tap.weights.push_back(float(covered / (end - start)));
        }
    }
    return taps;
}

// The column taps of an area average laid out flat, each output pixel with
// the same number of taps (the missing ones weigh 0), so that a line of
// samples is averaged along its columns with one fixed loop per pixel. A line
// holds `padding()` samples more than the picture's width × 4, set to 0.
struct ColumnTaps {
    size_t taps = 0;
    std::vector<size_t> first;
    std::vector<float> weights;  // taps per output pixel

    explicit ColumnTaps(const std::vector<AreaTap>& columns) {
        for (const AreaTap& t : columns) taps = std::max(taps, t.weights.size());
        first.reserve(columns.size());
        weights.assign(columns.size() * taps, 0.0f);
        for (size_t x = 0; x < columns.size(); ++x) {
            first.push_back(columns[x].first);
            std::copy(columns[x].weights.begin(), columns[x].weights.end(), weights.begin() + ptrdiff_t(x * taps));
        }
    }
    size_t padding() const { return taps * 4; }

    /// The line's pixels averaged into `dst` (R,G,B written, the fourth byte left).
    void average(const float* line, uint8_t* dst) const {
        const size_t width = first.size();
        const float* w = weights.data();
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        for (size_t x = 0; x < width; ++x, w += taps) {
            const float* px = line + first[x] * 4;
            __m128 sum = zero;
            for (size_t k = 0; k < taps; ++k)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(px + k * 4)));
            const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(sum, zero), top), half));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
            uint32_t word = uint32_t(_mm_cvtsi128_si32(bytes));
            std::memcpy(dst + x * 4, &word, 3);
        }
#else
        for (size_t x = 0; x < width; ++x, w += taps) {
            const float* px = line + first[x] * 4;
            float sum[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < taps; ++k)
                for (int c = 0; c < 4; ++c) sum[c] += w[k] * px[k * 4 + c];
            for (int c = 0; c < 3; ++c) dst[x * 4 + c] = uint8_t(std::clamp(sum[c], 0.0f, 255.0f) + 0.5f);
        }
#endif
    }

    /// The same for a line of premultiplied samples (colour × alpha / 255, then
    /// alpha), written as straight RGBA: all four bytes.
    void averagePremultiplied(const float* line, uint8_t* dst) const {
        const size_t width = first.size();
        const float* w = weights.data();
        for (size_t x = 0; x < width; ++x, w += taps) {
            const float* px = line + first[x] * 4;
            float sum[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < taps; ++k)
                for (int c = 0; c < 4; ++c) sum[c] += w[k] * px[k * 4 + c];
            const float alpha = std::clamp(sum[3], 0.0f, 255.0f);
            uint8_t* out = dst + x * 4;
            out[3] = uint8_t(alpha + 0.5f);
            for (int c = 0; c < 3; ++c)
                out[c] = out[3] == 0 ? 0 : uint8_t(std::clamp(sum[c] * 255.0f / alpha, 0.0f, 255.0f) + 0.5f);
        }
    }
};

// Pixels made smaller by area averaging, in place of drawing through Cairo
// (which needs the whole picture converted to its premultiplied layout first).
// Pixels with alpha are averaged premultiplied, so a transparent pixel's colour
// weighs nothing. Bands of output rows are made on the processors at hand.
Raster shrinkRaster(const Raster& in, size_t width, size_t height) {
    Raster out;
    out.width = width;
    out.height = height;
    out.gray = in.gray;
    out.hasAlpha = in.hasAlpha;
    out.rgba.assign(width * height * 4, 0xFF);
    const ColumnTaps columns(areaTaps(in.width, width));
    const auto rows = areaTaps(in.height, height);
    auto band = [&](size_t from, size_t to) {
        // All four bytes of a pixel are summed (for an opaque picture the
        // fourth is not used) so that the rows add up as one run of samples.
        const size_t samples = in.width * 4;
        std::vector<float> line(samples + columns.padding());
        for (size_t y = from; y < to; ++y) {
            // The rows of this output row, averaged into one line …
            std::fill(line.begin(), line.end(), 0.0f);
            const AreaTap& r = rows[y];
            for (size_t k = 0; k < r.weights.size(); ++k) {
                const uint8_t* src = &in.rgba[(r.first + k) * samples];
                const float w = r.weights[k];
                float* acc = line.data();
                if (!in.hasAlpha) {
                    for (size_t i = 0; i < samples; ++i) acc[i] += w * float(src[i]);
                    continue;
                }
                for (size_t i = 0; i < samples; i += 4) {
                    const float a = float(src[i + 3]), share = w * a / 255.0f;
                    for (size_t c = 0; c < 3; ++c) acc[i + c] += share * float(src[i + c]);
                    acc[i + 3] += w * a;
                }
            }
            // … then its columns (weights sum to 1: the mean stays within 0…255).
            if (in.hasAlpha)
                columns.averagePremultiplied(line.data(), &out.rgba[y * width * 4]);
            else
                columns.average(line.data(), &out.rgba[y * width * 4]);
        }
    };
    constexpr size_t kBandRows = 32;
    const size_t bands = (height + kBandRows - 1) / kBandRows;
    if (bands < 2 || in.width * in.height < (size_t(1) << 20)) {
        band(0, height);
        return out;
    }
    dispatch_apply(bands, nullptr, [&](size_t i) { band(i * kBandRows, std::min(height, (i + 1) * kBandRows)); });
    return out;
}

// Opaque rows made smaller by area averaging as they arrive, top to bottom:
// each row is added with its share to the one or two output rows it falls in
// (all four bytes of a pixel as one run of samples, which vectorises), and an
// output row is averaged along its columns once its last row is in. Nothing
// of the full-size picture is kept.
class RowShrinker {
public:
    RowShrinker(size_t inWidth, size_t inHeight, Raster& out)
        : samples_(inWidth * 4),
          out_(out),
          columns_(areaTaps(inWidth, out.width)),
          rows_(areaTaps(inHeight, out.height)),
          acc_{std::vector<float>(samples_ + columns_.padding()), std::vector<float>(samples_ + columns_.padding())} {}

    void add(const uint8_t* row, size_t y) {
        for (size_t o = next_; o < rows_.size() && rows_[o].first <= y; ++o) {
            const size_t k = y - rows_[o].first;
            if (k >= rows_[o].weights.size()) continue;
            const float w = rows_[o].weights[k];
            float* acc = acc_[o & 1].data();
            for (size_t i = 0; i < samples_; ++i) acc[i] += w * float(row[i]);
        }
        while (next_ < rows_.size() && rows_[next_].first + rows_[next_].weights.size() <= y + 1) finish(next_++);
    }

private:
    void finish(size_t o) {
        std::vector<float>& line = acc_[o & 1];
        columns_.average(line.data(), &out_.rgba[o * out_.width * 4]);
        std::fill(line.begin(), line.end(), 0.0f);
    }

    size_t samples_;
    Raster& out_;
    ColumnTaps columns_;
    std::vector<AreaTap> rows_;
    std::vector<float> acc_[2];  // output rows o and o + 1 (a row falls in at most two)
    size_t next_ = 0;            // the first output row not finished
};

// Hands bands of decoded rows to a thread of its own that shrinks them while
// the next band decodes. Two bands: the one being filled and the one being
// shrunk.
class BandPipeline {
public:
    static constexpr size_t kRows = 32;

    BandPipeline(size_t width, RowShrinker& shrinker) : width_(width), shrinker_(shrinker) {
        for (auto& b : bands_) b.assign(kRows * width * 4, 0xFF);
    }
    ~BandPipeline() { stop(); }

    uint8_t* row(size_t i) { return &bands_[filling_][i * width_ * 4]; }

    /// The filled band's first `count` rows, starting at row `first`, handed over.
    void hand(size_t first, size_t count) {
        std::unique_lock lock(mutex_);
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        changed_.wait(lock, [&] { return !queued_ && !busy_; });
        queued_ = true;
        queuedBand_ = filling_, queuedFirst_ = first, queuedCount_ = count;
        filling_ ^= 1;
        changed_.notify_all();
    }

    /// Waits for every band handed over, and ends the thread.
    void stop() {
        {
            std::unique_lock lock(mutex_);
            if (!worker_.joinable()) return;
            changed_.wait(lock, [&] { return !queued_ && !busy_; });
            done_ = true;
            changed_.notify_all();
        }
        worker_.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return queued_ || done_; });
            if (!queued_) return;
            queued_ = false, busy_ = true;
            const size_t band = queuedBand_, first = queuedFirst_, count = queuedCount_;
            lock.unlock();
            for (size_t i = 0; i < count; ++i) shrinker_.add(&bands_[band][i * width_ * 4], first + i);
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    size_t width_;
    RowShrinker& shrinker_;
    std::vector<uint8_t> bands_[2];
    size_t filling_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool queued_ = false, busy_ = false, done_ = false;
    size_t queuedBand_ = 0, queuedFirst_ = 0, queuedCount_ = 0;
    std::thread worker_;
};

}  // namespace

Raster scaleRaster(const Raster& in, size_t width, size_t height) {
    if (width == in.width && height == in.height) return in;
    if (width > 0 && height > 0 && width <= in.width && height <= in.height &&
        in.rgba.size() == in.width * in.height * 4)
        return shrinkRaster(in, width, height);
    Raster out;
    out.width = width;
    out.height = height;
    out.hasAlpha = in.hasAlpha;
    out.gray = in.gray;
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, width * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return out;
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)),
                       CGImageCreateWithRGBA(in.width, in.height, in.rgba, false));
    out.rgba = CGImageCopyRGBA(CGBitmapContextCreateImage(context));
    return out;
}

// ---------------------------------------------------------------- PNG

namespace {

struct PngReader {
    const NSData* data;
    size_t offset = 0;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (r->offset + length > r->data->size()) png_error(png, "truncated");
    std::memcpy(out, r->data->data() + r->offset, length);
    r->offset += length;
}

void pngWrite(png_structp png, png_bytep in, png_size_t length) {
    auto* out = static_cast<NSData*>(png_get_io_ptr(png));
    out->insert(out->end(), in, in + length);
}

void pngFlush(png_structp) {}
// The library's own handlers print every warning and error to standard error, several lines for one
// damaged file read more than once; here a damaged file is only refused (false), and what a person
// is told is the caller's. An error handler must not return: it goes back to the setjmp.
void pngWarning(png_structp, png_const_charp) {}
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Limits on what ancillary chunks may cost, set before anything is read: one
// chunk (and one decompressed text or colour profile) at most 4 MB, at most 32
// text and unknown chunks kept.
constexpr png_alloc_size_t kPngChunkBytesMax = 4u << 20;
constexpr png_uint_32 kPngChunkCountMax = 32;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Every chunk must fit in the bytes that follow its header: the decoders
// (ours and the metadata reader's) allocate a chunk's declared length before
// reading it. Only image data may run past the end (a truncated file, which
// the decoder reports when it gets there).
bool pngChunksFitInFile(const NSData& data) {
    size_t offset = 8;
    while (offset + 8 <= data.size()) {
        const uint32_t length = bigEndian32(data.data() + offset);
        const bool imageData = std::memcmp(data.data() + offset + 4, "IDAT", 4) == 0;
        if (length > 0x7FFFFFFFu) return false;
        if (size_t(length) + 12 > data.size() - offset) return imageData;
        if (std::memcmp(data.data() + offset + 4, "IEND", 4) == 0) return true;
        offset += size_t(length) + 12;
    }
    return true;
}

// Reads a PNG; rows are filled only when `pixels` is given.
bool readPNG(const NSData& data, ImageInfo& info, Plist* text, std::vector<uint8_t>* pixels) {
    if (!pngChunksFitInFile(data)) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop pinfo = png_create_info_struct(png);
    PngReader reader{&data};
    std::vector<png_bytep> rows;
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, pinfo ? &pinfo : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, pngRead);
    png_set_user_limits(png, 32768, 32768);
    png_set_chunk_malloc_max(png, kPngChunkBytesMax);
    png_set_chunk_cache_max(png, kPngChunkCountMax);
    png_read_info(png, pinfo);
    png_uint_32 w = png_get_image_width(png, pinfo), h = png_get_image_height(png, pinfo);
    int colorType = png_get_color_type(png, pinfo);
    info.width = w;
    info.height = h;
    info.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, pinfo, PNG_INFO_tRNS);
    info.gray = !(colorType & PNG_COLOR_MASK_COLOR);
    if (size_t(w) * h > kMaxImagePixels) png_error(png, "image too large");
    if (pixels) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, pinfo);
        if (png_get_rowbytes(png, pinfo) != size_t(w) * 4) png_error(png, "unexpected row size");
        pixels->assign(size_t(w) * h * 4, 0);
        rows.resize(h);
        for (size_t y = 0; y < h; ++y) rows[y] = pixels->data() + y * w * 4;
        png_read_image(png, rows.data());
        png_read_end(png, pinfo);
    }
    if (text) {
        png_textp chunks = nullptr;
        int count = png_get_text(png, pinfo, &chunks, nullptr);
        for (int i = 0; i < count; ++i)
            if (chunks[i].key && chunks[i].text) text->setObject(std::string(chunks[i].text), chunks[i].key);
    }
    png_destroy_read_struct(&png, &pinfo, nullptr);
    return w > 0 && h > 0;
}

}  // namespace

bool probePNG(const NSData& data, ImageInfo& info, Plist* text) { return readPNG(data, info, text, nullptr); }

bool decodePNG(const NSData& data, Raster& out) {
    ImageInfo info;
    if (!readPNG(data, info, nullptr, &out.rgba)) return false;
    out.width = info.width;
    out.height = info.height;
    out.hasAlpha = info.hasAlpha;
    out.gray = info.gray;
    return true;
}

bool encodePNG(const Raster& raster, const Plist& text, NSData& out) {
    if (raster.width == 0 || raster.height == 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop pinfo = png_create_info_struct(png);
    NSData buffer;
    std::vector<uint8_t> row;
    std::vector<std::string> keys, values;
    std::vector<png_text> chunks;
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, pinfo ? &pinfo : nullptr);
        return false;
    }
    png_set_write_fn(png, &buffer, pngWrite, pngFlush);
    int channels = raster.hasAlpha ? 4 : 3;
    png_set_IHDR(png, pinfo, png_uint_32(raster.width), png_uint_32(raster.height), 8,
                 raster.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (text.isDictionary()) {
        for (const auto& [key, value] : text.entries()) {
            if (value.isNull() || key.empty() || key.size() > 79) continue;
            keys.push_back(key);
            values.push_back(value.stringValue());
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            png_text t{};
            t.compression = PNG_TEXT_COMPRESSION_NONE;
            t.key = keys[i].data();
            t.text = values[i].data();
            t.text_length = values[i].size();
            chunks.push_back(t);
        }
        if (!chunks.empty()) png_set_text(png, pinfo, chunks.data(), int(chunks.size()));
    }
    png_write_info(png, pinfo);
    row.resize(raster.width * channels);
    for (size_t y = 0; y < raster.height; ++y) {
        const uint8_t* src = &raster.rgba[y * raster.width * 4];
        if (channels == 4) {
            std::memcpy(row.data(), src, row.size());
        } else {
            for (size_t x = 0; x < raster.width; ++x) std::memcpy(&row[x * 3], src + x * 4, 3);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, pinfo);
    png_destroy_write_struct(&png, &pinfo);
    out = std::move(buffer);
    return true;
}

// ---------------------------------------------------------------- JPEG

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpegSilence(j_common_ptr) {}

// Called by the library between rows of its work: stops a picture with more
// scans than encoders write, or one whose decoding has spent its CPU time.
struct JpegProgress {
    jpeg_progress_mgr mgr{};
    double deadline = threadCPUTime() + kDecodeBudgetSeconds;
    unsigned calls = 0;
};

void jpegProgress(j_common_ptr cinfo) {
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > maxJpegScans(size_t(d->image_width) * d->image_height)) jpegFail(cinfo);
    // The clock is read on every 64th call: a call comes every row of blocks.
    if (++progress->calls % 64 == 0 && threadCPUTime() > progress->deadline) jpegFail(cinfo);
}

bool readJPEG(const NSData& data, ImageInfo& info, Raster* out, size_t minimumLongerSide = 0, double limit = 0) {
    if (data.empty()) return false;
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    JpegProgress progress;
    progress.mgr.progress_monitor = jpegProgress;
    std::vector<uint8_t> row;
    // Made before the library may jump back here, so that a failure mid-way
    // still waits for the rows handed over and ends the thread.
    std::unique_ptr<RowShrinker> shrinker;
    std::unique_ptr<BandPipeline> pipeline;
    // A progressive picture's coefficients, kept compact (made before the library may jump back here).
    JpegCoefficientStore coefficients;
    NSData dcScans;  // the picture's DC scans alone, for a picture at 1/8 of its size
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.output_message = jpegSilence;
    if (setjmp(err.jump)) {
        if (pipeline) pipeline->stop();
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress.mgr;
    if (out) coefficients.install(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    info.width = cinfo.image_width;
    info.height = cinfo.image_height;
    info.gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    info.hasAlpha = false;
    info.progressive = cinfo.progressive_mode;
    if (info.width == 0 || info.height == 0 || info.width * info.height > kMaxImagePixels) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (out) {
        // Decode at 1/2, 1/4 or 1/8 of the size (in the transform, fast) while
        // the longer side still reaches what the caller needs.
        unsigned denom = 1;
        if (minimumLongerSide > 0) {
            const size_t longer = std::max(info.width, info.height);
            while (denom < 8 && (longer + denom * 2 - 1) / (denom * 2) >= minimumLongerSide) denom *= 2;
        }
        // At 1/8 a block is one pixel, its luma the block's DC coefficient alone: a progressive
        // picture is read from its DC scans, its AC scans' entropy data left unread and no AC
        // coefficients held. Half-size chroma, drawn from a block's lowest coefficients at this size,
        // is then even across the block (not estimated from the neighbours, which would smooth the
        // luma too).
        if (denom == 8 && cinfo.progressive_mode) {
            if (auto dc = jpegWithDCScansOnly(data)) {
                dcScans = std::move(*dc);
                jpeg_abort_decompress(&cinfo);
                jpeg_mem_src(&cinfo, dcScans.data(), static_cast<unsigned long>(dcScans.size()));
                if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !cinfo.progressive_mode ||
                    cinfo.image_width != info.width || cinfo.image_height != info.height) {
                    jpeg_destroy_decompress(&cinfo);
                    return false;
                }
                coefficients.keepDCOnly();
                cinfo.do_block_smoothing = FALSE;
            }
        }
        bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        // Colour pictures decode straight into the raster's rows, the library
        // filling the fourth byte of each pixel as opaque.
        cinfo.out_color_space = cmyk ? JCS_CMYK : (info.gray ? JCS_GRAYSCALE : JCS_EXT_RGBA);
        cinfo.scale_num = 1;
        cinfo.scale_denom = denom;
        jpeg_start_decompress(&cinfo);
        out->width = cinfo.output_width;
        out->height = cinfo.output_height;
        out->gray = info.gray;
        out->hasAlpha = false;
        const size_t longer = std::max<size_t>(out->width, out->height);
        if (cinfo.out_color_space == JCS_EXT_RGBA && limit >= 1 && double(longer) > limit) {
            // Made smaller while decoding: a band shrinks while the next decodes.
            const size_t inWidth = out->width, inHeight = out->height;
            const double scale = limit / double(longer);
            out->width = std::max<size_t>(1, size_t(std::lround(double(inWidth) * scale)));
            out->height = std::max<size_t>(1, size_t(std::lround(double(inHeight) * scale)));
            out->rgba.assign(out->width * out->height * 4, 0xFF);
            shrinker = std::make_unique<RowShrinker>(inWidth, inHeight, *out);
            pipeline = std::make_unique<BandPipeline>(inWidth, *shrinker);
            while (cinfo.output_scanline < cinfo.output_height) {
                const size_t first = cinfo.output_scanline;
                size_t n = 0;
                while (n < BandPipeline::kRows && cinfo.output_scanline < cinfo.output_height) {
                    JSAMPROW rows[16];
                    const size_t want =
                        std::min<size_t>({16, BandPipeline::kRows - n, cinfo.output_height - first - n});
                    for (size_t i = 0; i < want; ++i) rows[i] = pipeline->row(n + i);
                    const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, JDIMENSION(want));
                    if (got == 0) break;
                    n += got;
                }
                if (n == 0) break;
                pipeline->hand(first, n);
            }
            pipeline->stop();
            bool complete = cinfo.output_scanline == cinfo.output_height && err.mgr.num_warnings == 0;
            jpeg_finish_decompress(&cinfo);
            jpeg_destroy_decompress(&cinfo);
            return complete;
        }
        out->rgba.assign(out->width * out->height * 4, 0xFF);
        int comps = cinfo.output_components;
        if (cinfo.out_color_space != JCS_EXT_RGBA) row.resize(size_t(out->width) * comps);
        while (cinfo.out_color_space == JCS_EXT_RGBA && cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            const size_t first = cinfo.output_scanline;
            const size_t n = std::min<size_t>(16, cinfo.output_height - first);
            for (size_t i = 0; i < n; ++i) rows[i] = &out->rgba[(first + i) * out->width * 4];
            if (jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n)) == 0) break;
        }
        while (cinfo.out_color_space != JCS_EXT_RGBA && cinfo.output_scanline < cinfo.output_height) {
            size_t y = cinfo.output_scanline;
            JSAMPROW rp = row.data();
            if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) break;
            uint8_t* dst = &out->rgba[y * out->width * 4];
            for (size_t x = 0; x < out->width; ++x, dst += 4) {
                const uint8_t* s = &row[x * comps];
                if (comps == 1) {
                    dst[0] = dst[1] = dst[2] = s[0];
                } else {  // Adobe CMYK is stored inverted
                    unsigned k = s[3];
                    dst[0] = uint8_t(s[0] * k / 255);
                    dst[1] = uint8_t(s[1] * k / 255);
                    dst[2] = uint8_t(s[2] * k / 255);
                }
            }
        }
        // A truncated stream is padded by the library with a warning; treat it as a failure.
        bool complete = cinfo.output_scanline == cinfo.output_height && err.mgr.num_warnings == 0;
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return complete;
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool probeJPEG(const NSData& data, ImageInfo& info) { return readJPEG(data, info, nullptr); }

bool decodeJPEG(const NSData& data, Raster& out, size_t minimumLongerSide, double limit) {
    ImageInfo info;
    return readJPEG(data, info, &out, minimumLongerSide, limit);
}

namespace {

// Compresses `height` rows handed out by `row` (each `components` bytes a pixel
// in `space`).
template <class Row>
bool compressJPEG(size_t width, size_t height, int components, J_COLOR_SPACE space, double quality, Row row,
                  NSData& out) {
    if (width == 0 || height == 0) return false;
    jpeg_compress_struct cinfo{};
    JpegError err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.output_message = jpegSilence;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    jpeg_set_quality(&cinfo, std::max(q, 1), TRUE);
    if (q >= 90) {  // no chroma subsampling for high qualities
        for (int i = 0; i < cinfo.num_components; ++i) {
            cinfo.comp_info[i].h_samp_factor = 1;
            cinfo.comp_info[i].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rp = const_cast<uint8_t*>(row(size_t(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out.assign(buffer, buffer + size);
    free(buffer);
    return true;
}

}  // namespace

bool encodeJPEG(const Raster& raster, double quality, NSData& out) {
    const bool gray = raster.gray;
    // Opaque colour rows go to the library as they stand (its fourth byte skipped).
    if (!gray && !raster.hasAlpha)
        return encodeJPEGRows(raster.rgba.data(), raster.width, raster.height, raster.width * 4, OpaqueOrder::RGBX,
                              quality, out);
    std::vector<uint8_t> row(raster.width * (gray ? 1 : 3));
    auto convert = [&](size_t y) -> const uint8_t* {
        const uint8_t* src = &raster.rgba[y * raster.width * 4];
        if (!raster.hasAlpha) {
            // Opaque gray: the value as it stands, without the per-pixel flattening.
            for (size_t x = 0; x < raster.width; ++x) row[x] = src[x * 4];
            return row.data();
        }
        for (size_t x = 0; x < raster.width; ++x) {
            // Transparent pixels are flattened onto black, as the colour is premultiplied.
            unsigned a = src[x * 4 + 3];
            if (gray) {
                row[x] = uint8_t(src[x * 4] * a / 255);
            } else {
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = uint8_t(src[x * 4 + c] * a / 255);
            }
        }
        return row.data();
    };
    return compressJPEG(raster.width, raster.height, gray ? 1 : 3, gray ? JCS_GRAYSCALE : JCS_RGB, quality, convert,
                        out);
}

bool encodeJPEGRows(const uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow, OpaqueOrder order,
                    double quality, NSData& out) {
    if (!pixels || bytesPerRow < width * 4) return false;
    J_COLOR_SPACE space = JCS_EXT_RGBX;
    switch (order) {
    case OpaqueOrder::RGBX: space = JCS_EXT_RGBX; break;
    case OpaqueOrder::BGRX: space = JCS_EXT_BGRX; break;
    case OpaqueOrder::XRGB: space = JCS_EXT_XRGB; break;
    case OpaqueOrder::XBGR: space = JCS_EXT_XBGR; break;
    }
    return compressJPEG(
        width, height, 4, space, quality, [&](size_t y) { return pixels + y * bytesPerRow; }, out);
}

}  // namespace imageio

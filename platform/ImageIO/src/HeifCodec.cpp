#include "Codecs.h"
#include "HeifSizes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libheif/heif.h>

#include <Foundation/NSProcessInfo.h>

namespace imageio {

namespace {

struct Context {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    ~Context() {
        if (handle) heif_image_handle_release(handle);
        heif_context_free(ctx);
    }
};

// The largest side libheif itself accepts (its own check on top of ours).
constexpr int kHeifMaxSide = 32768;

bool open(const NSData& data, Context& c) {
    if (!c.ctx || data.empty()) return false;
    heif_context_set_maximum_image_size_limit(c.ctx, kHeifMaxSide);
    if (heif_context_read_from_memory_without_copy(c.ctx, data.data(), data.size(), nullptr).code != heif_error_Ok)
        return false;
    return heif_context_get_primary_image_handle(c.ctx, &c.handle).code == heif_error_Ok;
}

NSData metadataBlock(heif_image_handle* handle, const char* type, const char* contentType) {
    int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0) return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count), 0);
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (heif_item_id id : ids) {
        if (contentType) {
            const char* ct = heif_image_handle_get_metadata_content_type(handle, id);
            if (!ct || std::strcmp(ct, contentType) != 0) continue;
        }
        size_t size = heif_image_handle_get_metadata_size(handle, id);
        NSData block(size);
        if (size == 0 || heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) continue;
        return block;
    }
    return {};
}

heif_error writeToVector(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<NSData*>(userdata);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

/// An opaque picture as full-range BT.601 Y′CbCr 4:2:0 (each chroma sample the mean of its 2 × 2
/// pixels), converted here in bands on every usable processor: the encoder's own conversion runs on
/// one and takes a large share of a photograph's encoding time.
heif_image* opaqueAsYCbCr420(const Raster& raster) {
    const int w = int(raster.width), h = int(raster.height), cw = (w + 1) / 2, ch = (h + 1) / 2;
    heif_image* image = nullptr;
    if (heif_image_create(w, h, heif_colorspace_YCbCr, heif_chroma_420, &image).code != heif_error_Ok) return nullptr;
    if (heif_image_add_plane(image, heif_channel_Y, w, h, 8).code != heif_error_Ok ||
        heif_image_add_plane(image, heif_channel_Cb, cw, ch, 8).code != heif_error_Ok ||
        heif_image_add_plane(image, heif_channel_Cr, cw, ch, 8).code != heif_error_Ok) {
        heif_image_release(image);
        return nullptr;
    }
    int ys = 0, cbs = 0, crs = 0;
    uint8_t* Y = heif_image_get_plane(image, heif_channel_Y, &ys);
    uint8_t* Cb = heif_image_get_plane(image, heif_channel_Cb, &cbs);
    uint8_t* Cr = heif_image_get_plane(image, heif_channel_Cr, &crs);
    auto clamp8 = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    // Coefficients × 2^16, rounded.
    auto band = [&](int row0, int row1) {  // chroma rows [row0, row1)
        for (int cy = row0; cy < row1; ++cy) {
            for (int dy = 0; dy < 2 && cy * 2 + dy < h; ++dy) {
                const uint8_t* px = &raster.rgba[size_t(cy * 2 + dy) * raster.width * 4];
                uint8_t* out = Y + size_t(cy * 2 + dy) * size_t(ys);
                for (int x = 0; x < w; ++x, px += 4)
                    out[x] = uint8_t((19595 * px[0] + 38470 * px[1] + 7471 * px[2] + 32768) >> 16);
            }
            const uint8_t* top = &raster.rgba[size_t(cy * 2) * raster.width * 4];
            const uint8_t* bottom = cy * 2 + 1 < h ? top + raster.width * 4 : top;
            for (int cx = 0; cx < cw; ++cx) {
                const int x0 = cx * 2 * 4, x1 = std::min(cx * 2 + 1, w - 1) * 4;
                const int r = top[x0] + top[x1] + bottom[x0] + bottom[x1];
                const int g = top[x0 + 1] + top[x1 + 1] + bottom[x0 + 1] + bottom[x1 + 1];
                const int b = top[x0 + 2] + top[x1 + 2] + bottom[x0 + 2] + bottom[x1 + 2];
                // Sums of four: the mean's products are the sums' over 4 (2^18 with the scale).
                Cb[size_t(cy) * size_t(cbs) + size_t(cx)] =
                    clamp8(128 + ((-11059 * r - 21709 * g + 32768 * b + (1 << 17)) >> 18));
                Cr[size_t(cy) * size_t(crs) + size_t(cx)] =
                    clamp8(128 + ((32768 * r - 27439 * g - 5329 * b + (1 << 17)) >> 18));
            }
        }
    };
    const unsigned bands =
        std::min<unsigned>(NSProcessInfo::processInfo().activeProcessorCount(), unsigned(std::max(1, ch / 16)));
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < bands; ++i) workers.emplace_back(band, int(ch * i / bands), int(ch * (i + 1) / bands));
    band(0, ch / int(bands));
    for (auto& t : workers) t.join();
    // The conversion's own terms, so that every reader turns the samples back into the same colours.
    if (heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc()) {
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
        heif_nclx_color_profile_free(nclx);
    }
    return image;
}

}  // namespace

bool probeHEIC(const NSData& data, ImageInfo& info, HeifMetadata* metadata) {
    Context c;
    if (!open(data, c)) return false;
    // The handle reports the displayed size (rotation applied).
    info.width = size_t(std::max(0, heif_image_handle_get_width(c.handle)));
    info.height = size_t(std::max(0, heif_image_handle_get_height(c.handle)));
    info.hasAlpha = heif_image_handle_has_alpha_channel(c.handle);
    info.gray = false;
    if (metadata) {
        NSData exif = metadataBlock(c.handle, "Exif", nullptr);
        // The block starts with the offset of the TIFF header behind a 4-byte prefix.
        if (exif.size() > 4) {
            uint32_t offset =
                (uint32_t(exif[0]) << 24) | (uint32_t(exif[1]) << 16) | (uint32_t(exif[2]) << 8) | exif[3];
            if (size_t(offset) + 4 < exif.size()) metadata->exif.assign(exif.begin() + 4 + offset, exif.end());
        }
        metadata->xmp = metadataBlock(c.handle, "mime", "application/rdf+xml");
    }
    return info.width > 0 && info.height > 0;
}

bool decodeHEIC(const NSData& data, Raster& out) {
    // Sizes are checked as declared before any pixel is decoded: the coded
    // stream, or a grid's tiles, can ask for far more than the image's header.
    if (checkHeifDeclaredSizes(data, kMaxImagePixels) != HeifSizeCheck::WithinLimit) return false;
    Context c;
    if (!open(data, c)) return false;
    if (size_t(std::max(0, heif_image_handle_get_width(c.handle))) *
            size_t(std::max(0, heif_image_handle_get_height(c.handle))) >
        kMaxImagePixels)
        return false;
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                     heif_decoding_options_free);
    if (!options) return false;
    options->ignore_transformations = 1;  // pixels as stored; the orientation is reported separately
    heif_image* image = nullptr;
    if (heif_decode_image(c.handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()).code !=
        heif_error_Ok)
        return false;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> holder(image, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    int w = heif_image_get_width(image, heif_channel_interleaved);
    int h = heif_image_get_height(image, heif_channel_interleaved);
    // The decoded picture can be larger than its header said (a grid of tiles):
    // the limit holds for what was decoded too.
    if (!plane || w <= 0 || h <= 0 || stride < w * 4 || !CGImageSizeWithinLimit(w, h)) return false;
    out.width = size_t(w);
    out.height = size_t(h);
    out.hasAlpha = heif_image_handle_has_alpha_channel(c.handle);
    out.gray = false;
    out.rgba.resize(out.width * out.height * 4);
    for (size_t y = 0; y < out.height; ++y)
        std::memcpy(&out.rgba[y * out.width * 4], plane + y * size_t(stride), out.width * 4);
    return true;
}

bool encodeHEIC(const Raster& raster, double quality, const HeifMetadata& metadata, NSData& out) {
    if (raster.width == 0 || raster.height == 0) return false;
    // The pixels are stored as given; the orientation becomes rotation/mirror
    // properties that other readers apply for display (and the EXIF tag).
    bool oriented = metadata.orientation >= 2 && metadata.orientation <= 8;
    Context c;
    if (!c.ctx) return false;
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(c.ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) return false;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderHolder(encoder, heif_encoder_release);
    heif_encoder_set_logging_level(encoder, 0);
    heif_encoder_set_lossy_quality(encoder, int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // The encoder's fastest search: a photograph in about a quarter of the time of its default
    // ("slow"), at the same quality setting and a like peak signal-to-noise ratio (files up to a
    // quarter larger on busy pictures, smaller on smooth ones).
    heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
    // Coding units of 32 × 32 and 64 × 64 only (the preset also tries 16 × 16): about a third less
    // processor time for a 12 MP photograph (an enlarged one 3.5 → 2.3 s, a detailed one 5.9 →
    // 4.2 s on a loaded machine), files 1–4 % larger at a like peak signal-to-noise ratio (within
    // ±0.15 dB); the transform still splits a unit down to 8 × 8 where the picture has detail.
    // A picture under 64 pixels a side is coded in smaller units (the encoder's largest unit
    // must fit in it) and keeps the preset's.
    if (std::min(raster.width, raster.height) >= 64)
        heif_encoder_set_parameter_string(encoder, "x265:min-cu-size", "32");
    // One worker per processor this process may use: the encoder counts the machine's, and on a
    // process held to a few of them its extra workers only wait for a turn. Rows of blocks are
    // encoded in parallel (wavefront).
    const std::string workers = std::to_string(NSProcessInfo::processInfo().activeProcessorCount());
    heif_encoder_set_parameter_string(encoder, "x265:pools", workers.c_str());
    bool alpha = raster.hasAlpha;
    heif_image* image = nullptr;
    if (!alpha) {
        image = opaqueAsYCbCr420(raster);
        if (!image) return false;
    } else if (heif_image_create(int(raster.width), int(raster.height), heif_colorspace_RGB,
                                 heif_chroma_interleaved_RGBA, &image)
                   .code != heif_error_Ok) {
        return false;
    }
    std::unique_ptr<heif_image, void (*)(const heif_image*)> imageHolder(image, heif_image_release);
    if (alpha) {
        if (heif_image_add_plane(image, heif_channel_interleaved, int(raster.width), int(raster.height), 8).code !=
            heif_error_Ok)
            return false;
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        if (!plane) return false;
        for (size_t y = 0; y < raster.height; ++y)
            std::memcpy(plane + y * size_t(stride), &raster.rgba[y * raster.width * 4], raster.width * 4);
    }
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                     heif_encoding_options_free);
    if (!options) return false;
    options->save_alpha_channel = alpha;
    if (oriented) options->image_orientation = static_cast<heif_orientation>(metadata.orientation);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(c.ctx, image, encoder, options.get(), &handle).code != heif_error_Ok) return false;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handleHolder(handle,
                                                                                        heif_image_handle_release);
    if (!metadata.exif.empty() &&
        heif_context_add_exif_metadata(c.ctx, handle, metadata.exif.data(), int(metadata.exif.size())).code !=
            heif_error_Ok)
        return false;
    if (!metadata.xmp.empty() &&
        heif_context_add_XMP_metadata(c.ctx, handle, metadata.xmp.data(), int(metadata.xmp.size())).code !=
            heif_error_Ok)
        return false;
    NSData buffer;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = writeToVector;
    if (heif_context_write(c.ctx, &writer, &buffer).code != heif_error_Ok) return false;
    out = std::move(buffer);
    return true;
}

}  // namespace imageio

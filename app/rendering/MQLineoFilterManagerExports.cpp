// The filter manager's export side: frames rendered through the export and
// preview filters, the filters' state taken over from the live filter, and the
// three products — stills, and the movies and animated GIFs of export jobs.
//
// A held clip becomes a saved movie along one route: the sharing screen makes
// a movie job of the clip's frames (MQLineoExportJob::movie) and starts it here;
// runMovie hands the job to a new movie writer as its data source; the writer
// asks the job for the movie's size (sizeForMovieFrame: the first frame drawn,
// upscaled and kept) and then for each frame in order (beginMovieFrame: the
// export filter's render holding still areas from the frame before, in the job's
// holds; then upscaled, scaled, turned upright and written into the writer's
// buffer); the job's progress and finish callbacks tell the screen, which saves
// or shares the file.

#include "MQLineoFilterManager.h"

#include "ImageFixer.h"
#include "MarlquinCommonUI/media/MQGIFUtilities.h"
#include "MQLineoFilterManagerExport.h"
#include "MQLineoGlobals.h"
#include "MQSuperResolutionFuzzy.h"
#include "MQVideoBufferFrame.h"
#include "MQVideoLineoFilter029.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/Bitmaps/MarlquinImageUtilities.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIImage.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>

#include <opencv2/core/core_c.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <malloc.h>
#include <cmath>
#include <limits>

namespace {

/// The frame's BGRA bytes as a Core Image image, not copied: the frame must stay
/// valid until the image is rendered. A picture enlarged on its way to the frame says by how much.
CIImageRef wrapFrameBytes(IplImage* image, double sourceEnlargement) {
    if (!image || !image->imageData || image->nChannels != 4 || image->depth != IPL_DEPTH_8U) return nullptr;
    auto wrapped = CIImage::imageWithBitmapDataNoCopy(image->imageData, size_t(image->widthStep),
                                                      CGSizeMake(image->width, image->height), kCIFormatBGRA8);
    return sourceEnlargement > 1 ? withSourceEnlargement(wrapped, sourceEnlargement) : wrapped;
}

IplImage* pixelsOf(const MQVideoBufferFrameRef& frame) { return frame ? frame->frameAsImageCV() : nullptr; }

CGSize sizeOf(IplImage* image) { return image ? CGSizeMake(image->width, image->height) : CGSizeMake(0, 0); }

/// The drawn movie frame as an image that reads the buffer in place: nothing draws into the
/// buffer after this, and the image holds it (locked for reading) so that the writer's pool
/// takes it back only once the image is gone.
std::shared_ptr<UIImage> pixelBufferImage(const CVPixelBufferRef& buffer) {
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    const size_t w = CVPixelBufferGetWidth(buffer), h = CVPixelBufferGetHeight(buffer);
    const size_t stride = CVPixelBufferGetBytesPerRow(buffer);
    const void* base = CVPixelBufferGetBaseAddress(buffer);
    auto pixels = CGDataProviderCreateWithData(nullptr, base, stride * h, [buffer](void*, const void*, size_t) {
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    });
    auto image = CGImageCreate(w, h, 8, 32, stride, CGColorSpaceCreateDeviceRGB(),
                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, pixels, nullptr, false,
                               kCGRenderingIntentDefault);
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}

/// Writes an opaque RGBA picture (`w` × `h`, rows top down) into a BGRA buffer as Core Image
/// renders the picture moved by `toBuffer` into it (y up; the buffer's top row is the row below
/// `top`): each pixel sampled once, bilinearly at pixel centres. Only scales, quarter turns and
/// mirrors are taken; false (nothing written) for any other transform.
bool resampleOpaqueInto(const uint8_t* rgba, int w, int h, CGAffineTransform toBuffer, int top, uint8_t* bgra, int W,
                        int H, size_t stride) {
    if (!rgba || w < 1 || h < 1 || W < 1 || H < 1) return false;
    CGAffineTransform m = CGAffineTransformInvert(toBuffer);
    for (double* v : {&m.a, &m.b, &m.c, &m.d})
        if (std::fabs(*v) < 1e-12) *v = 0;
    const bool swapped = m.a == 0 && m.d == 0;
    if (!swapped && !(m.b == 0 && m.c == 0)) return false;
    if (!std::isfinite(m.a + m.b + m.c + m.d + m.tx + m.ty)) return false;
    // One source position a column and a row: the lower sample and the weight of the one above it.
    struct Tap {
        int i0, i1;
        float t;
    };
    auto taps = [](double f, int n) {
        const double i = std::floor(f);
        Tap k{int(std::clamp(i, 0.0, double(n - 1))), int(std::clamp(i + 1, 0.0, double(n - 1))), float(f - i)};
        return k;
    };
    // A buffer column's centre X and row's centre Y give the source's x and y (Core Image's, y up).
    std::vector<Tap> columns(static_cast<size_t>(W)), rows(static_cast<size_t>(H));
    for (int u = 0; u < W; ++u) {
        const double X = u + 0.5;
        columns[size_t(u)] = swapped ? taps(m.b * X + m.ty - 0.5, h) : taps(m.a * X + m.tx - 0.5, w);
    }
    for (int r = 0; r < H; ++r) {
        const double Y = top - 1 - r + 0.5;
        rows[size_t(r)] = swapped ? taps(m.c * Y + m.tx - 0.5, w) : taps(m.d * Y + m.ty - 0.5, h);
    }
    const size_t srcStride = size_t(w) * 4;
    auto pixel = [&](int r, int u) {
        const Tap& R = rows[size_t(r)];
        const Tap& C = columns[size_t(u)];
        const Tap& X = swapped ? R : C;
        const Tap& Y = swapped ? C : R;
        // Core Image's y index i is the picture's row h - 1 - i.
        const uint8_t* lo = rgba + size_t(h - 1 - Y.i0) * srcStride;
        const uint8_t* hi = rgba + size_t(h - 1 - Y.i1) * srcStride;
        const uint8_t *a = lo + size_t(X.i0) * 4, *b = lo + size_t(X.i1) * 4;
        const uint8_t *c = hi + size_t(X.i0) * 4, *d = hi + size_t(X.i1) * 4;
        float px[4];
        for (int k = 0; k < 4; ++k) {
            const float bottom = a[k] + (b[k] - a[k]) * X.t, upper = c[k] + (d[k] - c[k]) * X.t;
            px[k] = std::clamp(bottom + (upper - bottom) * Y.t, 0.0f, 255.0f);
        }
        uint8_t* out = bgra + size_t(r) * stride + size_t(u) * 4;
        out[0] = uint8_t(px[2] + 0.5f);
        out[1] = uint8_t(px[1] + 0.5f);
        out[2] = uint8_t(px[0] + 0.5f);
        out[3] = uint8_t(px[3] + 0.5f);
    };
    // Bands of rows. A quarter turn walks the picture's columns along a buffer row: the band is
    // then filled column by column, so that its rows read along the picture's rows.
    constexpr int kBand = 32;
    cv::parallel_for_(cv::Range(0, (H + kBand - 1) / kBand), [&](const cv::Range& bands) {
        for (int band = bands.start; band < bands.end; ++band) {
            const int r0 = band * kBand, r1 = std::min(H, r0 + kBand);
            if (swapped) {
                for (int u = 0; u < W; ++u)
                    for (int r = r0; r < r1; ++r) pixel(r, u);
            } else {
                for (int r = r0; r < r1; ++r)
                    for (int u = 0; u < W; ++u) pixel(r, u);
            }
        }
    });
    return true;
}

/// Doublings of the upscaler between a frame's render and a movie at `minResolution`.
int64_t movieDoublings(IplImage* source, double minResolution) {
    const unsigned long target = minResolution > 0 ? (unsigned long)minResolution : 0;
    return int64_t(MQLineoGlobals::VideoExportResolutionDoubleFactorWithBaseSize(sizeOf(source), target));
}

/// The name of the filter's current style: the style of its last frame, or,
/// before any frame, the style at its index.
std::string currentStyleName(const MQVideoLineoFilterAbstract& filter) {
    if (auto style = filter.currentLineoSettings()) return style->filterName();
    const auto styles = filter.filterSettings();
    const int64_t index = filter.currentFilterIndex();
    if (styles && index >= 0 && uint64_t(index) < styles->size()) return (*styles)[size_t(index)]->filterName();
    return {};
}

}  // namespace

// ---- frame rendering ------------------------------------------------------------------

CIImageRef MQLineoFilterManager::renderForPreview(IplImage* image, double sourceEnlargement) {
    std::lock_guard<std::mutex> lock(previewRenderMutex_);
    auto filter = filterWrapperForPreview();
    auto wrapped = wrapFrameBytes(filter->processCVImage(image), sourceEnlargement);
    if (!wrapped) return nullptr;
    filter->setUseAA(MQLineoGlobals::UsePostPreviewAA());
    return filter->processCIImage(wrapped);
}

CIImageRef MQLineoFilterManager::renderForExport(IplImage* image, double sourceEnlargement,
                                                 const std::shared_ptr<MQLineoStillHolds>& holds) {
    std::lock_guard<std::mutex> lock(exportRenderMutex_);
    auto filter = filterWrapperForExport();
    auto wrapped = wrapFrameBytes(filter->processCVImage(image), sourceEnlargement);
    if (!wrapped) return nullptr;
    return holds ? filter->processSequenceFrame(wrapped, holds) : filter->processCIImage(wrapped);
}

CIImageRef MQLineoFilterManager::renderSequenceFrameForExport(const MQVideoBufferFrameRef& frame,
                                                              const std::shared_ptr<MQLineoStillHolds>& holds) {
    return frame ? renderForExport(frame->frameAsImageCV(), frame->sourceEnlargement(), holds) : nullptr;
}

CIImageRef MQLineoFilterManager::processFrameForPreviewAsCIImage(IplImage* image) { return renderForPreview(image, 1); }

CIImageRef MQLineoFilterManager::processFrameForExportAsCIImage(IplImage* image) { return renderForExport(image, 1); }

CIImageRef MQLineoFilterManager::processFrameForPreviewAsCIImage(const MQVideoBufferFrameRef& frame) {
    return frame ? renderForPreview(frame->frameAsImageCV(), frame->sourceEnlargement()) : nullptr;
}

CIImageRef MQLineoFilterManager::processFrameForExportAsCIImage(const MQVideoBufferFrameRef& frame) {
    return frame ? renderForExport(frame->frameAsImageCV(), frame->sourceEnlargement()) : nullptr;
}

std::shared_ptr<UIImage> MQLineoFilterManager::processFrameForPreviewAsUIImage(const MQVideoBufferFrameRef& frame) {
    auto rendered = processFrameForPreviewAsCIImage(frame);
    if (!rendered) return nullptr;
    return newUIImageFromCIImage(
        ImageFixer::normalizeCIImageForExportDevice(rendered, frame->orientation(), frame->needsFlip()));
}

std::shared_ptr<UIImage> MQLineoFilterManager::scaleExportImage(std::shared_ptr<UIImage> image, int64_t scaleUpDouble,
                                                                int64_t scaleDownDouble, bool jitter) {
    if (!image) return nullptr;
    if (scaleUpDouble > 0) {
        // One upscaler, shared by every export thread.
        std::lock_guard lock(upscaleMutex_);
        image = superResolution()->superResolution(image, scaleUpDouble, 16, jitter);
    }
    if (image && scaleDownDouble > 0)
        image = MarlquinImageUtilities::scaleImageByFraction(image, 0.5 / std::ldexp(1.0, int(scaleDownDouble - 1)));
    return image;
}

CIImageRef MQLineoFilterManager::processFrameForExportAsCIImage(IplImage* image, int64_t scaleUpDouble,
                                                                int64_t scaleDownDouble) {
    return scaleRenderedExportImage(processFrameForExportAsCIImage(image), scaleUpDouble, scaleDownDouble);
}

CIImageRef MQLineoFilterManager::scaleRenderedExportImage(const CIImageRef& rendered, int64_t scaleUpDouble,
                                                          int64_t scaleDownDouble,
                                                          std::shared_ptr<const std::vector<uint8_t>>* opaquePixels) {
    if (!rendered) return nullptr;
    if (scaleUpDouble > 0 && scaleDownDouble <= 0) {
        // The movie path: rendered bytes go to the upscaler and back without passing through
        // images, Cairo and straight-alpha copies. An opaque result reads the same either way;
        // one with any transparency takes the image path below.
        const CGRect e = CGRectIntegral(rendered->extent());
        if (CGRectIsEmpty(e) || CGRectIsInfinite(e)) return nullptr;
        const int w = int(e.size.width), h = int(e.size.height);
        const size_t count = size_t(w) * size_t(h) * 4;
        std::lock_guard lock(upscaleMutex_);
        // The render's bytes are reused from frame to frame; the upscaler only repeats its input's
        // pixels, so the enlargement is opaque exactly when they are.
        if (renderedFrame_.size() != count) renderedFrame_.resize(count);
        sharedCIContext()->render(rendered, renderedFrame_.data(), ptrdiff_t(w) * 4, rendered->extent(),
                                  kCIFormatRGBA8);
        bool opaque = true;
        for (size_t i = 3; opaque && i < count; i += 4) opaque = renderedFrame_[i] == 255;
        if (opaque) {
            // The previous frame's pixels are reused once the image reading them is gone.
            if (!upscaledFrame_ || upscaledFrame_.use_count() > 1)
                upscaledFrame_ = std::make_shared<std::vector<uint8_t>>();
            auto enlarged = upscaledFrame_;
            if (!superResolution()->enlargePixelsInto(renderedFrame_.data(), w, h, scaleUpDouble, 16, false, *enlarged))
                return nullptr;
            const int s = 1 << scaleUpDouble;
            const std::vector<uint8_t>& px = *enlarged;
            if (opaquePixels) *opaquePixels = enlarged;
            return CIImage::imageWithBitmapDataNoCopy(px.data(), size_t(w) * s * 4, CGSizeMake(w * s, h * s),
                                                      kCIFormatRGBA8, std::shared_ptr<const void>(enlarged, px.data()));
        }
        std::vector<uint8_t> bytes(renderedFrame_);
        auto cg = CGImageCreate(size_t(w), size_t(h), 8, 32, size_t(w) * 4, CGColorSpaceCreateDeviceRGB(),
                                kCGImageAlphaPremultipliedLast, std::make_shared<CGDataProvider>(std::move(bytes)),
                                nullptr, true, kCGRenderingIntentDefault);
        auto ui = superResolution()->superResolution(UIImage::imageWithCGImage(cg, 1, UIImageOrientationUp),
                                                     scaleUpDouble, 16, false);
        return ui && ui->CGImage() ? CIImage::imageWithCGImage(ui->CGImage()) : nullptr;
    }
    auto ui = scaleExportImage(newUIImageFromCIImage(rendered), scaleUpDouble, scaleDownDouble, false);
    return ui && ui->CGImage() ? CIImage::imageWithCGImage(ui->CGImage()) : nullptr;
}

std::shared_ptr<UIImage> MQLineoFilterManager::processFrameForPreviewAsUIImage(IplImage* image,
                                                                               int64_t startOrientation, bool andFlip) {
    auto rendered = processFrameForPreviewAsCIImage(image);
    if (!rendered) return nullptr;
    return newUIImageFromCIImage(ImageFixer::normalizeCIImageForExportDevice(rendered, startOrientation, andFlip));
}

std::shared_ptr<UIImage> MQLineoFilterManager::processFrameForExportAsUIImage(IplImage* image) {
    return newUIImageFromCIImage(processFrameForExportAsCIImage(image));
}

std::shared_ptr<UIImage> MQLineoFilterManager::processFrameForExportAsUIImage(IplImage* image, int64_t startOrientation,
                                                                              bool andFlip) {
    auto rendered = processFrameForExportAsCIImage(image);
    if (!rendered) return nullptr;
    return newUIImageFromCIImage(ImageFixer::normalizeCIImageForExportDevice(rendered, startOrientation, andFlip));
}

std::shared_ptr<UIImage> MQLineoFilterManager::processFrameForExportAsUIImage(IplImage* image, int64_t scaleUpDouble,
                                                                              int64_t scaleDownDouble,
                                                                              int64_t startOrientation, bool andFlip,
                                                                              bool andJitter) {
    return uprightExportImage(processFrameForExportAsCIImage(image), startOrientation, andFlip, scaleUpDouble,
                              scaleDownDouble, andJitter);
}

std::shared_ptr<UIImage> MQLineoFilterManager::uprightExportImage(const CIImageRef& rendered, int64_t startOrientation,
                                                                  bool andFlip, int64_t scaleUpDouble,
                                                                  int64_t scaleDownDouble, bool andJitter) {
    if (!rendered) return nullptr;
    return scaleExportImage(
        newUIImageFromCIImage(ImageFixer::normalizeCIImageForExportDevice(rendered, startOrientation, andFlip)),
        scaleUpDouble, scaleDownDouble, andJitter);
}

std::shared_ptr<UIImage> MQLineoFilterManager::processStillForExportAsUIImage(const MQVideoBufferFrameRef& frame,
                                                                              int64_t scaleUpDouble,
                                                                              int64_t scaleDownDouble) {
    auto image = frame ? frame->frameAsImageCI() : nullptr;
    if (!image) return nullptr;
    const CGRect e = image->extent();
    const double w = e.size.width, h = e.size.height;
    if (!(w > 0 && h > 0)) return nullptr;
    // Both sides even, the longer one the largest imported still.
    const double k = MQLineoGlobals::maxStillImageImportSize() / 2 / std::max(w, h);
    const double sx = 2 * std::round(k * w) / w, sy = 2 * std::round(k * h) / h;
    CIImageRef rendered;
    {
        std::lock_guard<std::mutex> lock(exportRenderMutex_);
        rendered = filterWrapperForExport()->processCIImage(
            image->imageByApplyingTransform(CGAffineTransformMakeScale(sx, sy)));
    }
    if (!rendered) return nullptr;
    auto fixed = ImageFixer::normalizeCIImageForExportDevice(rendered, frame->orientation(), frame->needsFlip());
    return scaleExportImage(newUIImageFromCIImage(fixed), scaleUpDouble, scaleDownDouble, false);
}

// ---- state ----------------------------------------------------------------------------

MQLineoCaptureStyle MQLineoFilterManager::liveCaptureStyle() const {
    const auto& live = filterWrapper();
    MQLineoCaptureStyle style;
    style.filterIndex = live->currentFilterIndex();
    style.compositeScale = live->compositeScale();
    style.aspectRatio = live->aspectRatio();
    style.toFullFrame = live->aspectRatioInterpolation()->to() == 1;
    style.lowLight = live->lowLight();
    return style;
}

void MQLineoFilterManager::copyLiveFilterStateToExportFilter() { applyCaptureStyle(liveCaptureStyle()); }

void MQLineoFilterManager::applyCaptureStyle(const MQLineoCaptureStyle& style) {
    for (const auto& target : {filterWrapperForPreview(), filterWrapperForExport()}) {
        target->setCurrentFilterIndex(style.filterIndex);
        target->setCompositeScale(style.compositeScale);
        target->setAspectRatio(style.aspectRatio);
        // Setting the full frame on a filter that already has it turns its frame to the
        // square; the filter should end framed as the live filter is, so it goes by the square.
        if (style.aspectRatio == kMQLineoAspectRatioFullFrame && style.toFullFrame &&
            target->aspectRatioInterpolation()->to() != 1) {
            target->setAspectRatio(kMQLineoAspectRatioSquare);
            target->setAspectRatio(kMQLineoAspectRatioFullFrame);
        }
        target->setLowLight(style.lowLight);
    }
    for (const auto& target : {filterWrapperForExport(), filterWrapperForPreview()}) {
        target->setPostEnhancementDetailFactor(0.0);
        target->setPostEnhancementContrastFactor(0.0);
        target->setPostEnhancementBrightnessFactor(0.0);
        target->setPostEnhancementShadowsFactor(0.0);
        target->setPostEnhancementLineWeight(0.0);
    }
}

void MQLineoFilterManager::releaseExportRenderBuffers() {
    if (runningExports() > 0) return;
    {
        std::lock_guard<std::mutex> lock(exportRenderMutex_);
        if (auto f = filterWrapperForExport()) f->releaseWorkBuffers();
    }
    {
        std::lock_guard<std::mutex> lock(previewRenderMutex_);
        if (auto f = filterWrapperForPreview()) f->releaseWorkBuffers();
    }
    // The upscaler's levels are as large as the enlarged picture (a full-size still's are ~90 MB).
    std::lock_guard lock(upscaleMutex_);
    if (superResolution_) superResolution_->dumpBuffers();
    std::vector<uint8_t>().swap(renderedFrame_);
    upscaledFrame_.reset();
    // The renders' kept intermediate buffers: those of a full-size still are never reused by the
    // preview, and they stay unless given back.
    if (auto context = sharedCIContext()) context->clearCaches();
    // What the allocator's per-thread arenas now hold free (below the size that gets pages of its
    // own: the many smaller buffers of a burst of renders on several threads) goes back to the system.
    malloc_trim(0);
}

void MQLineoFilterManager::setCompositingForFormat(MQLineoExportFormat format) {
    const bool inverse = !(format == ExportFormatPhoto || format == ExportFormatVideo || format == ExportFormatGIF);
    const bool crop = !(format == ExportFormatPhoto || format == ExportFormatVideo);
    for (const auto& target : {filterWrapperForPreview(), filterWrapperForExport()}) {
        target->setUseInverseCompositeScale(inverse);
        target->setCropWhenCompositing(crop);
    }
}

// ---- stills ---------------------------------------------------------------------------

std::shared_ptr<UIImage> MQLineoFilterManager::exportNewPhotoWithFrame(const MQVideoBufferFrameRef& frame) {
    setCompositingForFormat(ExportFormatPhoto);
    IplImage* image = pixelsOf(frame);
    if (!image) return nullptr;
    // Drawn at the frame's size by its source's pixels, as the preview drew it, then enlarged.
    const int64_t up = int64_t(MQLineoGlobals::StillExportResolutionDoubleFactorWithBaseSize(sizeOf(image)));
    return uprightExportImage(processFrameForExportAsCIImage(frame), frame->orientation(), frame->needsFlip(), up, 0,
                              true);
}

std::shared_ptr<UIImage> MQLineoFilterManager::previewNewPhotoWithFrame(const MQVideoBufferFrameRef& frame) {
    setCompositingForFormat(ExportFormatPhoto);
    return uprightExportImage(processFrameForExportAsCIImage(frame), frame ? frame->orientation() : 0,
                              frame && frame->needsFlip(), 0, 0, false);
}

// ---- movie and GIF jobs ------------------------------------------------------------------

void MQLineoFilterManager::startExport(const MQLineoExportJobRef& job) {
    if (!job) return;
    const bool gif = job->format() == ExportFormatGIF;
    setCompositingForFormat(job->format());
    // A movie is named after the style the screen shows (a GIF after its frames' style, once drawn).
    if (!gif) job->setStyleName(currentStyleName(*filterWrapperForPreview()));
    // Running from the call on: a caller asking at once (a quit, the screen's close button, the
    // buffers' release) must not find it idle before the queue starts it.
    job->running_ = true;
    ++runningExports_;
    if (gif)
        runGIF(job);
    else
        runMovie(job);
}

void MQLineoFilterManager::exportEnded(MQLineoExportJob& job) {
    if (job.running_.exchange(false)) --runningExports_;
}

void MQLineoFilterManager::runMovie(const MQLineoExportJobRef& job) {
    auto writer = MQMPEGVideoExporter::make();
    writer->setFileNameStamp(job->fileNameStamp());
    // The job is the writer's source (held weakly by it: the completion keeps the job to the end).
    writer->setExporterDelegate(job);
    // Every index from the first to the last, both included.
    const auto& indices = job->indices();
    const uint64_t first = indices.empty() ? 0 : uint64_t(std::max(0.0, indices.front()));
    const uint64_t last = indices.empty() ? 0 : uint64_t(std::max(0.0, indices.back()));
    const NSRange range = NSMakeRange(first, indices.empty() || last < first ? 0 : last - first + 1);
    auto self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [self, writer, job, range] {
        writer->makeQuickTimeMovieWithFrameRange(range, job->minResolution(), MQLineoGlobals::FramesPerSecond(),
                                                 job->loops(), job->audio(), job->assetIdentifier(), true,
                                                 job->styleName(), [self, writer, job](const NSURL& url, bool success) {
                                                     {
                                                         // Nothing of the movie's frames is kept.
                                                         std::lock_guard lock(job->sequenceMutex_);
                                                         job->sized_ = nullptr;
                                                         job->holds_ = nullptr;
                                                     }
                                                     std::vector<NSURL> urls;
                                                     if (success && url.isValid()) urls.push_back(url);
                                                     self->exportEnded(*job);
                                                     job->reportFinished(urls, success && url.isValid(), false);
                                                 });
    });
}

void MQLineoFilterManager::runGIF(const MQLineoExportJobRef& job) {
    auto self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [self, job] {
        // Each frame in two steps, as a movie's: the export filter's render in frame order here,
        // the rest (into an image, scaled, as JPEG) in order on a queue of its own while the next
        // frame renders; two frames at most between the two steps. Frames begun are finished.
        std::vector<MQGIFUtilities::Frame> frames;
        // The GIF's frames hold their still areas from one to the next, apart from any other's.
        const auto holds = std::make_shared<MQLineoStillHolds>();
        {
            std::lock_guard lock(job->sequenceMutex_);
            job->holds_ = holds;
        }
        auto finishQueue = dispatch_queue_create("gifFinishQueue", DISPATCH_QUEUE_SERIAL);
        auto slots = dispatch_semaphore_create(2);
        const uint64_t total = job->indices().size();
        for (double number : job->indices()) {
            const uint64_t index = uint64_t(std::max(0.0, number));
            dispatch_semaphore_wait(slots, DISPATCH_TIME_FOREVER);
            auto frame = job->frameAtIndex(index);
            CIImageRef rendered = self->renderSequenceFrameForExport(frame, holds);
            dispatch_async(finishQueue, [&frames, job, slots, frame, rendered, index, total]() mutable {
                auto drawn = rendered ? newUIImageFromCIImage(ImageFixer::normalizeCIImageForExportDevice(
                                            rendered, frame->orientation(), frame->needsFlip()))
                                      : nullptr;
                rendered = nullptr;
                auto scaled =
                    drawn ? MarlquinImageUtilities::scaleAndRotateImage(drawn, int(MQLineoGlobals::MaxGIFSide()))
                          : nullptr;
                if (scaled) {
                    frames.emplace_back(UIImageJPEGRepresentation(scaled, 1.0));  // frames are held as JPEG data
                    job->reportProgress(index, total, scaled);
                }
                dispatch_semaphore_signal(slots);
            });
            if (job->isCancelled()) break;
        }
        dispatch_sync(finishQueue, [] {});
        {
            std::lock_guard lock(job->sequenceMutex_);
            job->holds_ = nullptr;
        }
        if (job->isCancelled()) {
            self->exportEnded(*job);
            job->reportFinished({}, false, false);
            return;
        }
        // Named after the style its frames were drawn in.
        job->setStyleName(currentStyleName(*self->filterWrapperForExport()));
        const std::string stem =
            (job->fileNameStamp().empty() ? MarlquinUtilities::generateFileName() : job->fileNameStamp()) + " - " +
            job->styleName();
        const std::string path = MQMPEGVideoExporter::reserveOutputPath(NSTemporaryDirectory(), stem, "gif");
        const bool written =
            !frames.empty() && MQGIFUtilities::makeAnimatedGif(
                                   frames, NSURL::fileURLWithPath(path), std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::max(), double(MQLineoGlobals::FramesPerSecond()), true);
        MQMPEGVideoExporter::releaseOutputPath(path);
        if (!written) NSLog("GIF export failed: no file was written");
        std::vector<NSURL> urls;
        if (written) urls.push_back(NSURL::fileURLWithPath(path));
        // The result first, then the job ends, both on the main queue.
        job->reportFinished(urls, written, true);
    });
}

// ---- a movie job's frames, as its writer asks for them ----------------------------------

CIImageRef MQLineoFilterManager::movieFrameImage(const MQVideoBufferFrameRef& frame, const CIImageRef& upscaled,
                                                 double minResolution, bool forBuffer) {
    if (!upscaled) return nullptr;
    CIImageRef image = upscaled;
    const CGRect e = image->extent();
    // The buffer's frame is scaled against one pixel less, so it always covers the reported size.
    const double shorter = std::min(e.size.width, e.size.height) - (forBuffer ? 1 : 0);
    if (!(shorter > 0)) return nullptr;
    const double s = minResolution / shorter;
    if (s > 1) {
        image = image->imageByApplyingFilter("CILanczosScaleTransform", {{kCIInputScaleKey, s}});
    } else {
        image = image->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
    }
    if (!image) return nullptr;
    return ImageFixer::normalizeCIImageForExportDevice(image, frame->orientation(), frame->needsFlip());
}

void MQLineoFilterManager::writeMovieFrame(const MQVideoBufferFrameRef& frame, const CIImageRef& upscaled,
                                           const std::shared_ptr<const std::vector<uint8_t>>& opaquePixels,
                                           double minResolution, const CVPixelBufferRef& buffer) {
    auto image = movieFrameImage(frame, upscaled, minResolution, true);
    if (!image || !buffer) return;
    const CGRect u = upscaled->extent(), e = image->extent();
    const int w = int(u.size.width), h = int(u.size.height);
    const double shorter = std::min(u.size.width, u.size.height) - 1;
    const double s = minResolution / shorter;
    // The bytes cover the upscaled picture exactly, and the picture is brought down (an enlargement
    // takes Lanczos's filter): one pass, as movieFrameImage then rasterizeCIImage place it.
    if (opaquePixels && s <= 1 && u.origin.x == 0 && u.origin.y == 0 && double(w) == u.size.width &&
        double(h) == u.size.height && opaquePixels->size() == size_t(w) * size_t(h) * 4 &&
        CVPixelBufferGetPixelFormatType(buffer) == kCVPixelFormatType_32BGRA && !CVPixelBufferIsPlanar(buffer)) {
        const CGAffineTransform toBuffer = CGAffineTransformConcat(
            CGAffineTransformConcat(CGAffineTransformMakeScale(s, s),
                                    ImageFixer::exportTransformForDevice(frame->orientation(), frame->needsFlip())),
            CGAffineTransformMakeTranslation(-e.origin.x, -e.origin.y));
        // rasterizeCIImage renders the extent's enclosing rows from the top, as many as the buffer has.
        const int top = int(std::ceil(e.size.height)), across = int(std::ceil(e.size.width));
        const int W = std::min(int(CVPixelBufferGetWidth(buffer)), across);
        const int H = std::min(int(CVPixelBufferGetHeight(buffer)), top);
        CVPixelBufferLockBaseAddress(buffer, 0);
        const bool written = resampleOpaqueInto(opaquePixels->data(), w, h, toBuffer, top,
                                                static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer)), W, H,
                                                CVPixelBufferGetBytesPerRow(buffer));
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        if (written) return;
    }
    MarlquinImageUtilities::rasterizeCIImage(image, buffer);
}

CGSize MQLineoFilterManager::sizeForMovieFrame(MQLineoExportJob& job, uint64_t frameIndex, double minResolution) {
    // A writer asks the size of the first frame it then draws: the movie starts there.
    auto holds = std::make_shared<MQLineoStillHolds>();
    {
        std::lock_guard lock(job.sequenceMutex_);
        job.sized_ = nullptr;
        job.holds_ = holds;
    }
    auto frame = job.frameAtIndex(frameIndex);
    IplImage* source = pixelsOf(frame);
    if (!source) return CGSizeMake(0, 0);
    const int64_t doublings = movieDoublings(source, minResolution);
    std::shared_ptr<const std::vector<uint8_t>> opaquePixels;
    auto upscaled = scaleRenderedExportImage(renderSequenceFrameForExport(frame, holds), doublings, 0, &opaquePixels);
    {
        // That frame is rendered once.
        auto sized = std::make_shared<MQLineoExportJob::SizedFrame>();
        *sized = {frame, frameIndex, minResolution, upscaled, opaquePixels};
        std::lock_guard lock(job.sequenceMutex_);
        job.sized_ = upscaled ? sized : nullptr;
    }
    auto image = movieFrameImage(frame, upscaled, minResolution, false);
    if (!image) return CGSizeMake(0, 0);
    const CGRect e = image->extent();
    return CGSizeMake(2 * std::floor(e.size.width / 2), 2 * std::floor(e.size.height / 2));
}

MQMPEGVideoExporterDataSource::FrameCompletion MQLineoFilterManager::beginMovieFrame(
    MQLineoExportJob& job, uint64_t frameIndex, uint64_t totalFrames, double minResolution, bool withStatusUpdate) {
    std::shared_ptr<MQLineoExportJob::SizedFrame> sized;
    std::shared_ptr<MQLineoStillHolds> holds;
    {
        std::lock_guard lock(job.sequenceMutex_);
        sized.swap(job.sized_);
        holds = job.holds_;
    }
    auto frame = job.frameAtIndex(frameIndex);
    IplImage* source = pixelsOf(frame);
    if (!source) return [](const CVPixelBufferRef&) {};
    const int64_t doublings = movieDoublings(source, minResolution);
    // The filter's render, lazily evaluated in the second step: it reads the frame's bytes (the
    // frame is held until then) and buffers of the filter's own that the filter leaves to it.
    CIImageRef rendered, upscaled;
    std::shared_ptr<const std::vector<uint8_t>> opaquePixels;
    if (sized && sized->frame == frame && sized->index == frameIndex && sized->resolution == minResolution) {
        upscaled = sized->upscaled;
        opaquePixels = sized->opaquePixels;
    } else {
        rendered = renderSequenceFrameForExport(frame, holds);
    }
    auto self = shared_from_this();
    auto owner = job.shared_from_this();
    return [self, owner, frame, rendered, upscaled, opaquePixels, doublings, frameIndex, totalFrames, minResolution,
            withStatusUpdate](const CVPixelBufferRef& writeToBuffer) {
        auto pixels = opaquePixels;
        auto image = upscaled ? upscaled : self->scaleRenderedExportImage(rendered, doublings, 0, &pixels);
        if (!image || !writeToBuffer) return;
        self->writeMovieFrame(frame, image, pixels, minResolution, writeToBuffer);
        if (!withStatusUpdate) return;
        owner->reportProgress(frameIndex, totalFrames, pixelBufferImage(writeToBuffer));
    };
}

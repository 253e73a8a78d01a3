/*
 * Renders photos and clips through a line filter generation or a list of comic filters and writes
 * the drawings as PNGs or movies. renderLineoInputs makes a trial run to learn the style names,
 * settles which styles to draw and hands each input to Renderer; renderComicInputs walks inputs
 * and filters in a loop of its own. Both bring the input to the frame size as BGRA bytes, read the
 * drawing back at its own size and write it under a temporary name before renaming it. A failure
 * is printed and counted as skipped, and the work goes on with what remains.
 */
#include "LineoRenderOutput.h"

#include "app/pipeline/MQMPEGVideoExporter.h"

#include <CoreImage/CIContext.h>
#include <CoreVideo/CVPixelBuffer.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Goes by the extension alone, in any letter case; an input that does not match is read as a
// photo.
bool isClip(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* e : {".mp4", ".mov", ".m4v", ".avi", ".mkv", ".webm"})
        if (ext == e) return true;
    return false;
}

/// A style name as part of a file name: letters, digits, '-' and '_' kept, the rest '_'.
std::string fileSafe(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += std::isalnum(c) || c == '-' || c == '_' ? char(c) : '_';
    return out.empty() ? "_" : out;
}

/// The frame's pixels over (0, 0, size).
cv::Mat renderBGRA(const CIImageRef& image, CGSize size) {
    // One context serves all calls, so it is not set up again for each frame.
    static const auto context = CIContext::contextWithOptions({});
    cv::Mat out(int(size.height), int(size.width), CV_8UC4, cv::Scalar(0, 0, 0, 0));
    context->render(image, out.data, ptrdiff_t(out.step), CGRectMake(0, 0, size.width, size.height), kCIFormatBGRA8);
    return out;
}

/// The whole drawing at its own size: a generation that draws on a canvas of its own (a
/// square) or at another resolution than its frame (doubled) is written as it drew, never cut
/// to the frame or padded with black. A drawing without a usable extent is read over the frame.
cv::Mat renderDrawing(const CIImageRef& image, CGSize frame) {
    static const auto context = CIContext::contextWithOptions({});
    const CGRect e = image->extent();
    // An unbounded image, such as a generated colour, reports an infinite extent. The cap of four
    // times the frame in each direction keeps the allocation bounded: with a 640 x 640 frame, a
    // drawing up to 2560 x 2560 is taken at its own size.
    if (!std::isfinite(e.size.width) || !std::isfinite(e.size.height) || e.size.width < 1 || e.size.height < 1 ||
        e.size.width > 4 * frame.width || e.size.height > 4 * frame.height)
        return renderBGRA(image, frame);
    const int w = int(std::lround(e.size.width)), h = int(std::lround(e.size.height));
    cv::Mat out(h, w, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    // Reading starts at the extent's own origin, so a drawing that does not begin at (0, 0) still
    // fills the matrix from its corner.
    context->render(image, out.data, ptrdiff_t(out.step), CGRectMake(e.origin.x, e.origin.y, w, h), kCIFormatBGRA8);
    return out;
}

bool writePNG(const std::string& path, const cv::Mat& bgra) {
    std::vector<uint8_t> png;
    cv::Mat bgr;
    // The alpha channel is dropped, not blended: the colour bytes go into the PNG as they stand.
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return cv::imencode(".png", bgr, png) && writeFileWhole(path, png);
}

/// The frames of a drawn clip handed to the app's movie writer.
class FramesSource : public MQMPEGVideoExporterDataSource {
public:
    // `frames` must not be empty, since getFrameIndex falls back on the last one; writeMovie turns
    // an empty list away first.
    FramesSource(std::vector<cv::Mat> frames, CGSize size) : frames_(std::move(frames)), size_(size) {}
    CGSize sizeForFrameIndex(uint64_t, double) override { return size_; }
    void getFrameIndex(uint64_t index, uint64_t, double, bool, bool, const CVPixelBufferRef& buffer) override {
        // An index past the end repeats the last frame.
        const cv::Mat& f = frames_[std::min<size_t>(index, frames_.size() - 1)];
        CVPixelBufferLockBaseAddress(buffer, 0);
        auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        const size_t row = CVPixelBufferGetBytesPerRow(buffer);
        // Copied row by row, because the buffer's rows may be padded beyond width x 4 bytes and so
        // differ in stride from the matrix.
        for (int y = 0; y < f.rows; ++y) std::memcpy(base + size_t(y) * row, f.ptr(y), size_t(f.cols) * 4);
        CVPixelBufferUnlockBaseAddress(buffer, 0);
    }
    bool hasCancelledForExporter(const MQMPEGVideoExporter&) override { return false; }

private:
    std::vector<cv::Mat> frames_;
    CGSize size_;
};

/// The frames as a 15-a-second movie at `path` (written by the app's writer into the
/// temporary folder, then moved); false and nothing at `path` when that fails.
bool writeMovie(const std::string& path, std::vector<cv::Mat> frames) {
    if (frames.empty()) return false;
    // Every frame at the first one's size (a generation draws all frames of a run alike).
    const cv::Size first = frames.front().size();
    // The inner cv::Mat(f) is a second header that holds on to the old pixels while resize gives
    // `f` new ones.
    for (cv::Mat& f : frames)
        if (f.size() != first) cv::resize(cv::Mat(f), f, first, 0, 0, cv::INTER_AREA);
    const CGSize size = CGSizeMake(first.width, first.height);
    // Read before the frames are moved into the source, which leaves this vector without them.
    const uint64_t count = frames.size();
    auto source = std::make_shared<FramesSource>(std::move(frames), size);
    auto writer = MQMPEGVideoExporter::make();
    writer->setExporterDelegate(source);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false, ok = false;
    NSURL url;
    // The callback writes to this function's locals by reference, so the function must not return
    // before the callback has run; the wait below sees to that.
    writer->makeQuickTimeMovieWithFrameRange(NSMakeRange(0, count), 720, 15, 0, nullptr, "render_lineo", true,
                                             "render_lineo", [&](const NSURL& u, bool success) {
                                                 std::lock_guard lock(mutex);
                                                 url = u;
                                                 ok = success;
                                                 done = true;
                                                 // Notified while the lock is held: the waiting side
                                                 // cannot go on, return and destroy `cv` during this
                                                 // call.
                                                 cv.notify_all();
                                             });
    // Locked only after the writer was started, so a callback that fires inside that call can
    // still take the mutex.
    std::unique_lock lock(mutex);
    // The flag covers a callback that finished before the wait began, as well as wake-ups without
    // a cause.
    cv.wait(lock, [&] { return done; });
    if (!ok || !url.isValid()) return false;
    const std::string made = url.path();
    std::error_code ec;
    // The temporary folder may be on another file system, where a rename fails. So the movie is
    // first copied next to its target and then renamed within that folder, and a half-copied file
    // never carries the final name.
    const std::string aside = path + ".partial";
    fs::copy_file(made, aside, fs::copy_options::overwrite_existing, ec);
    fs::remove(made);
    // `ec` still holds the result of the copy here, because the removal above does not take it.
    if (ec) {
        fs::remove(aside, ec);
        return false;
    }
    fs::rename(aside, path, ec);
    if (ec) fs::remove(aside, ec);
    return !ec;
}

// The state of one renderLineoInputs call: the report it builds up and the chosen styles. `styles`
// holds positions in `names`, which are also the indices selectStyle takes, so both must come from
// the same generation and set.
struct Renderer {
    // A reference, so the options have to outlive the renderer.
    const LineoRenderOptions& options;
    LineoRenderReport report;
    std::vector<size_t> styles;  // indices into the set
    std::vector<std::string> names;

    void skip(const std::string& what) {
        std::fprintf(stderr, "render_lineo: %s\n", what.c_str());
        ++report.skipped;
    }
    void wrote(const std::string& path) {
        ++report.written;
        report.files.push_back(path);
    }
    // Asks the generation for a new run on each call, so filter state is not shared between calls.
    // A failure is already reported and counted when nullopt comes back.
    std::optional<LineoGenerationRun> run() {
        std::string error;
        auto r = options.generation->make(options.size, options.set, error);
        if (!r) skip("generation " + options.generation->number + ": " + error);
        return r;
    }
    // The output path without its extension: "in/cat.jpg" drawn by generation 029 in style "Ink 1"
    // becomes "cat_029_Ink_1" in the output folder. `style` is a position in `names`.
    std::string base(const std::string& input, size_t style) const {
        return (fs::path(options.outDir) /
                (fs::path(input).stem().string() + "_" + options.generation->number + "_" + fileSafe(names[style])))
            .string();
    }

    // One run draws all the styles of a photo, switching between them; the photo is scaled and
    // read into bytes just once.
    void photo(const std::string& input) {
        CIImageRef photo = lineoReadPhoto(input);
        if (!photo) return skip("cannot read " + input + "; skipped");
        const cv::Mat frame = renderBGRA(lineoFrameFrom(photo, options.size.width, options.size.height), options.size);
        auto r = run();
        if (!r) return;
        for (size_t s : styles) {
            r->selectStyle(s);
            // `bytes` also backs the image drawLineoFrame returns, so it has to live until
            // renderDrawing has read the pixels.
            cv::Mat bytes = frame.clone();  // the filter may change its frame in place
            CIImageRef drawn = drawLineoFrame(*r, bytes);
            if (!drawn) {
                skip(names[s] + " drew nothing on " + input);
                continue;
            }
            const std::string path = base(input, s) + ".png";
            cv::Mat out = renderDrawing(drawn, options.size);
            // The overlay goes onto the finished pixels, so it is drawn in the coordinates of the
            // drawing, which may differ in size from the frame.
            if (options.overlay && r->overlay) r->overlay(out);
            if (writePNG(path, out))
                wrote(path);
            else
                skip("cannot write " + path);
        }
    }

    // Decodes the clip once, up to maxFrames, and plays those frames through a new run for each
    // style. They all stay in memory at frame size, so maxFrames also bounds the memory used.
    void clip(const std::string& input) {
        cv::VideoCapture capture(input);
        std::vector<cv::Mat> frames;
        cv::Mat f;
        while (capture.isOpened() && int(frames.size()) < options.maxFrames && capture.read(f) && !f.empty()) {
            cv::Mat bgra;
            cv::cvtColor(lineoFrameFromBGR(f, int(options.size.width), int(options.size.height)), bgra,
                         cv::COLOR_BGR2BGRA);
            frames.push_back(bgra);
        }
        if (frames.empty()) return skip("cannot read a frame of " + input + "; skipped");
        for (size_t s : styles) {
            auto r = run();  // one filter per style, fed frame after frame as a live one is
            // The run failed for the generation and set, not for this style, so the remaining
            // styles are not tried.
            if (!r) return;
            r->selectStyle(s);
            std::vector<cv::Mat> drawings;
            int notDrawn = 0;
            for (size_t i = 0; i < frames.size(); ++i) {
                // The stored frame stays untouched for the next style, since a filter may draw
                // into its input.
                cv::Mat bytes = frames[i].clone();
                CIImageRef drawn = drawLineoFrame(*r, bytes);
                if (!drawn) {
                    ++notDrawn;
                    continue;
                }
                cv::Mat out = renderDrawing(drawn, options.size);
                if (options.overlay && r->overlay) r->overlay(out);
                if (options.movie) {
                    drawings.push_back(out);
                    continue;
                }
                char number[32];
                // Numbered by the position in the clip, so a frame that was not drawn leaves a
                // gap: _0000, _0002.
                std::snprintf(number, sizeof number, "_%04zu.png", i);
                const std::string path = base(input, s) + number;
                if (writePNG(path, out))
                    wrote(path);
                else
                    skip("cannot write " + path);
            }
            // Reported once per style, however many frames are missing. Stills already written
            // stay, but a movie is given up, because leaving frames out would shift all later ones
            // in time.
            if (notDrawn > 0) {
                skip(names[s] + " drew nothing on " + std::to_string(notDrawn) + " frames of " + input +
                     (options.movie ? "; no movie" : ""));
                if (options.movie) continue;
            }
            if (!options.movie) continue;
            const std::string path = base(input, s) + ".mov";
            if (writeMovie(path, std::move(drawings)))
                wrote(path);
            else
                skip("cannot write the movie " + path);
        }
    }
};

}  // namespace

// Draws each input with each comic filter. These are plain Core Image filters without a run or
// styles, so the frame is set as the input image and the output image is read back. File names
// carry the input's stem and the filter's name, with a frame number for stills of a clip.
LineoRenderReport renderComicInputs(const LineoRenderOptions& options, const std::vector<ComicFilter>& filters,
                                    const std::vector<std::string>& inputs) {
    LineoRenderReport report;
    auto skip = [&](const std::string& what) {
        std::fprintf(stderr, "render_lineo: %s\n", what.c_str());
        ++report.skipped;
    };
    auto write = [&](const std::string& path, const cv::Mat& bgra) {
        if (!writePNG(path, bgra)) return skip("cannot write " + path);
        ++report.written;
        report.files.push_back(path);
    };
    const int w = int(options.size.width), h = int(options.size.height);
    for (const auto& input : inputs) {
        // The frames as BGRA bytes, as a camera frame or a decoded clip frame reaches a filter.
        std::vector<cv::Mat> frames;
        if (isClip(input)) {
            cv::VideoCapture capture(input);
            cv::Mat f;
            while (capture.isOpened() && int(frames.size()) < options.maxFrames && capture.read(f) && !f.empty()) {
                cv::Mat bgra;
                cv::cvtColor(lineoFrameFromBGR(f, w, h), bgra, cv::COLOR_BGR2BGRA);
                frames.push_back(bgra);
            }
        } else if (CIImageRef photo = lineoReadPhoto(input)) {
            // A photo becomes a list of one frame, so the loop below serves both kinds of input.
            frames.push_back(renderBGRA(lineoFrameFrom(photo, w, h), options.size));
        }
        if (frames.empty()) {
            skip("cannot read " + input + "; skipped");
            continue;
        }
        const std::string stem = (fs::path(options.outDir) / fs::path(input).stem()).string();
        for (const ComicFilter& entry : filters) {
            // Made once per input and kept for all its frames, so a filter with a memory sees a
            // clip in order.
            auto filter = entry.make();
            std::vector<cv::Mat> drawings;
            int notDrawn = 0;
            for (size_t i = 0; i < frames.size(); ++i) {
                const cv::Mat& bgra = frames[i];
                // The image wraps the bytes of `frames` without copying them; the drawing is
                // rendered further down in the same pass, while they are still there.
                filter->setValue(
                    CIImage::imageWithBitmapDataNoCopy(bgra.data, bgra.step, options.size, kCIFormatBGRA8, nullptr),
                    kCIInputImageKey);
                const CIImageRef drawn = filter->outputImage();
                if (!drawn) {
                    ++notDrawn;
                    continue;
                }
                cv::Mat out = renderDrawing(drawn, options.size);
                // A movie needs more than one frame: a photo, or a clip that gave a single frame,
                // is written as a PNG even when movies are asked for.
                if (options.movie && frames.size() > 1) {
                    drawings.push_back(out);
                    continue;
                }
                std::string path = stem + "_" + fileSafe(entry.name);
                if (frames.size() > 1) {
                    char number[32];
                    std::snprintf(number, sizeof number, "_%04zu", i);
                    path += number;
                }
                write(path + ".png", out);
            }
            if (notDrawn > 0) {
                skip(entry.name + " drew nothing on " + std::to_string(notDrawn) + " frames of " + input);
                // Drops the collected drawings, so no movie with missing frames is written; PNGs
                // from earlier frames remain.
                continue;
            }
            // Empty when the drawings went out as PNGs, so there is no movie to write.
            if (drawings.empty()) continue;
            const std::string path = stem + "_" + fileSafe(entry.name) + ".mov";
            if (writeMovie(path, std::move(drawings))) {
                ++report.written;
                report.files.push_back(path);
            } else {
                skip("cannot write the movie " + path);
            }
        }
    }
    return report;
}

// Writes all the bytes under a temporary name in the target's folder and then renames, so a reader
// of `path` finds the old file or the complete new one. The process id keeps two processes writing
// the same path off each other's temporary file.
bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string aside = path + ".partial-" + std::to_string(::getpid());
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Pushes the buffered bytes out before the test, so that a full disk shows up as a failed
        // stream here and not unnoticed in the destructor.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(aside, ec);
            return false;
        }
    }
    std::error_code ec;
    // Runs after the block above has closed the stream, so the file is complete when it gets its
    // final name.
    fs::rename(aside, path, ec);
    if (ec) fs::remove(aside, ec);
    return !ec;
}

// Draws the inputs in the order given. Without a generation, or when the set cannot be made, it
// returns early with that one failure in the report and reads no input.
LineoRenderReport renderLineoInputs(const LineoRenderOptions& options, const std::vector<std::string>& inputs) {
    Renderer r{options, {}, {}, {}};
    if (!options.generation) {
        r.skip("no generation");
        return r.report;
    }
    // This run only supplies the style names and shows early whether the set can be made; photo
    // and clip make their own.
    auto probe = r.run();
    if (!probe) return r.report;
    r.names = probe->styleNames;
    // No names asked for means the whole set in its own order; otherwise the styles are drawn in
    // the order they were asked for.
    if (options.onlyStyles.empty()) {
        for (size_t s = 0; s < r.names.size(); ++s) r.styles.push_back(s);
    } else {
        for (const auto& name : options.onlyStyles) {
            // Names must match exactly, including case. An unknown one is reported and the others
            // are still drawn.
            auto it = std::find(r.names.begin(), r.names.end(), name);
            if (it == r.names.end())
                r.skip("style " + name + " is not in set " + options.set + " of generation " +
                       options.generation->number + "; skipped");
            else
                r.styles.push_back(size_t(it - r.names.begin()));
        }
    }
    for (const auto& input : inputs) {
        if (isClip(input))
            r.clip(input);
        else
            r.photo(input);
    }
    return r.report;
}

#pragma once
// What the drawing benchmarks (comic, lineo) share: their photographs, read upright and named by
// their files, pictures rendered to BGR, a labelled contact sheet of drawings, the worker threads
// and the names of frame sizes.

#include "generations/LineoGenerations.h"

#include <CoreImage/CIContext.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

/// Core Image's and OpenCV's worker threads set to `threads`.
inline void useThreads(int threads) {
    CIContext::setThreadCount(threads);
    cv::setNumThreads(threads);
}

/// "938x750": a frame size as the figures' names and --size give it.
inline std::string sizeName(CGSize size) {
    return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
}

/// Whether a --size value is empty (every size) or one of the sizes the bench draws; any other is named
/// on stderr with the sizes it could be, since it would draw nothing.
inline bool sizeIsDrawn(const char* program, const std::string& size, const std::vector<CGSize>& sizes) {
    std::string names;
    for (const CGSize s : sizes) {
        if (size.empty() || size == sizeName(s)) return true;
        names += (names.empty() ? "" : " or ") + sizeName(s);
    }
    std::fprintf(stderr, "%s: --size takes %s, not %s\n", program, names.c_str(), size.c_str());
    return false;
}

/// The folder of the shared photographs: WEMBLE_PHOTOS_DIR, else the one the bench was built with.
inline std::string photosFolder() {
    const char* env = std::getenv("WEMBLE_PHOTOS_DIR");
    return env ? env : WEMBLE_BENCH_PHOTOS_DIR;
}

/// The photos named on the command line, else three of the shared photographs.
inline std::vector<std::string> photosOrDefault(std::vector<std::string> photos) {
    if (photos.empty())
        for (const char* name : {"aero3.jpg", "leuvenB.jpg", "orange.jpg"})
            photos.push_back(photosFolder() + "/" + name);
    return photos;
}

/// Each photo upright by its EXIF orientation, named by its file's stem; one that cannot be read
/// is told on stderr (as `program: cannot read …`) and left out.
inline std::vector<std::pair<std::string, CIImageRef>> readPhotos(const char* program,
                                                                  const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, CIImageRef>> photos;
    for (const auto& path : paths) {
        CIImageRef photo = lineoReadPhoto(path);
        if (!photo) {
            std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
            continue;
        }
        photos.push_back({std::filesystem::path(path).stem().string(), photo});
    }
    return photos;
}

/// The image's extent rendered to a BGR picture.
inline cv::Mat renderBGR(const std::shared_ptr<CIContext>& context, const CIImageRef& image) {
    const CGRect e = image->extent();
    cv::Mat bgra(int(e.size.height), int(e.size.width), CV_8UC4);
    context->render(image, bgra.data, ptrdiff_t(bgra.step), e, kCIFormatBGRA8);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

/// A white sheet of tiles `columns` to a row, each with its label below it.
struct ContactSheet {
    int tileW, tileH, label, textBaseline, columns;
    cv::Mat sheet;

    /// `rows` rows of tiles; a label's text stands `textBaseline` pixels below its tile's top.
    ContactSheet(int tileW, int tileH, int label, int textBaseline, int columns, int rows)
        : tileW(tileW),
          tileH(tileH),
          label(label),
          textBaseline(textBaseline),
          columns(columns),
          sheet(rows * (tileH + label), columns * tileW, CV_8UC3, cv::Scalar(255, 255, 255)) {}

    /// The rows `count` tiles take.
    static int rowsFor(int count, int columns) { return (count + columns - 1) / columns; }

    /// `bgr` shrunk to tile `i` of the block of rows that starts at `firstRow`, `name` below it.
    void place(int firstRow, int i, const cv::Mat& bgr, const std::string& name) {
        const int x = (i % columns) * tileW, y = (firstRow + i / columns) * (tileH + label);
        cv::Mat tile;
        cv::resize(bgr, tile, cv::Size(tileW, tileH), 0, 0, cv::INTER_AREA);
        tile.copyTo(sheet(cv::Rect(x, y, tileW, tileH)));
        cv::putText(sheet, name, cv::Point(x + 8, y + textBaseline), cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(0, 0, 0),
                    2, cv::LINE_AA);
    }

    /// Writes the sheet; false (told on stderr as `program: cannot write …`) when it cannot.
    bool write(const char* program, const std::string& file) const {
        if (cv::imwrite(file, sheet)) return true;
        std::fprintf(stderr, "%s: cannot write %s\n", program, file.c_str());
        return false;
    }
};

}  // namespace bench

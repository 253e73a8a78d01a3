/*
 * Lists the style files of a named set, wraps several filters as one run whose style can be
 * switched by index, and draws a tracker's state over a frame. The file paths have no extension
 * and are relative to the bundle's resources, and their last part can serve as a style's display
 * name. A run and its selectStyle callback share one forwarding filter, so a switch takes effect
 * at the next hook call.
 */
#include "EarlierGenerations.h"

#include "app/generations/MQSparseOpticalFlowVideoFilter009_Contours.h"

#include <Foundation/NSBundle.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace earlier {

// On failure the list is empty and error says why; on success error is left as it was. A set
// belongs to one version: "v2" without version2 matches no folder and is refused.
std::vector<std::string> styleFiles(const std::string& set, bool version2, std::string& error) {
    std::string folder;
    if (!version2 && set == "v1") folder = "Generations V1";
    if (!version2 && set == "comic") folder = "Comic";
    if (version2 && set == "v2") folder = "Generations V2";
    if (folder.empty()) {
        error = "no set " + set + (version2 ? " (version 2: v2)" : " (version 1: v1, comic)");
        return {};
    }
    std::vector<std::string> files;
    const auto bundle = NSBundle::mainBundle();
    const fs::path dir = fs::path(bundle ? bundle->resourcePath() : "") / "Settings" / folder;
    // With ec passed, a missing folder makes the loop run zero times instead of throwing, and ends
    // in the "holds no style" error.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".plist")
            files.push_back("Settings/" + folder + "/" + entry.path().stem().string());
    // Directory order is unspecified; sorting keeps a style's index the same from run to run.
    std::sort(files.begin(), files.end());
    if (files.empty()) error = "set " + set + " holds no style (" + dir.string() + ")";
    return files;
}

// An empty name or "0" counts as no name: "Settings/Comic/Comic V1 BW" then gives "Comic V1 BW".
std::string styleName(const std::string& filterName, const std::string& file) {
    return filterName.empty() || filterName == "0" ? fs::path(file).filename().string() : filterName;
}

namespace {

/// Forwards the hooks to the selected filter.
class SelectedFilter : public MQVideoAbstractFilterWrapper {
public:
    // Needs at least one filter, since the hooks index the list directly, starting at 0.
    explicit SelectedFilter(std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters)
        : filters_(std::move(filters)) {}
    // An index past the end picks the last filter: with three filters, 7 selects number 2.
    void select(size_t i) { current_ = std::min(i, filters_.size() - 1); }
    IplImage* processCVImage(IplImage* image) override { return filters_[current_]->processCVImage(image); }
    CIImageRef processCIImage(const CIImageRef& image) override { return filters_[current_]->processCIImage(image); }
    CIImageRef preferedImageForExport() override { return filters_[current_]->preferedImageForExport(); }

private:
    std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters_;
    size_t current_ = 0;
};

}  // namespace

// names must run parallel to filters, as one index serves both.
LineoGenerationRun singleStyleRun(std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters,
                                  std::vector<std::string> names) {
    auto selected = std::make_shared<SelectedFilter>(std::move(filters));
    LineoGenerationRun run;
    run.filter = selected;
    run.styleNames = std::move(names);
    run.selectStyle = [selected](size_t i) { selected->select(i); };
    return run;
}

std::function<void(cv::Mat&)> trackerOverlay(std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours> tracker) {
    return [tracker](cv::Mat& bgra) {
        if (!tracker || tracker->activePointsCount() == 0 || bgra.type() != CV_8UC4) return;
        // A header over the same pixels, not a copy, so the tracker draws straight into bgra.
        IplImage image = cvIplImage(bgra);
        tracker->computeDelaunay();
        tracker->drawDelaunayLinesOnImage(&image);
        tracker->drawDeltasOnImage(&image);
        tracker->drawPointHistoryOnImage(&image);
        tracker->drawActivePointsOnImage(&image);
        tracker->drawHeatmap_natural_neighbors_activity();
        if (const IplImage* heat = tracker->heatmap()) {
            // Limits the inset to the frame: 128 on a large one, 80 on one of 100 by 80.
            const int side = std::min({128, bgra.cols, bgra.rows});
            cv::Mat inset;
            cv::resize(cv::cvarrToMat(heat), inset, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
            inset.copyTo(bgra(cv::Rect(0, 0, side, side)));
            cv::rectangle(bgra, cv::Rect(0, 0, side, side), cv::Scalar(0, 0, 255, 255), 1);
        }
    };
}

}  // namespace earlier

#pragma once
// What the registrations of generations 019 to 026 share: their style sets
// (folders of plists written by tools/make_styles.py), a wrapper that draws one
// of several single-style filters, and the tracker's overlay.

#include "LineoGenerations.h"

#include <memory>
#include <string>
#include <vector>

class MQSparseOpticalFlowVideoFilter009_Contours;

namespace earlier {

/// The style files ("Settings/<folder>/<name>", sorted) of a set: "v1" (Settings/Generations V1),
/// "comic" (Settings/Comic) for version 1, "v2" (Settings/Generations V2) for version 2.
/// Empty with `error` set for another set or an empty folder.
std::vector<std::string> styleFiles(const std::string& set, bool version2, std::string& error);

/// A run over one filter per style, drawing the selected one.
LineoGenerationRun singleStyleRun(std::vector<std::shared_ptr<MQVideoAbstractFilterWrapper>> filters,
                                  std::vector<std::string> names);

/// Draws the tracker's mesh, motion, points and heat map (an inset, top left) over a BGRA drawing.
std::function<void(cv::Mat&)> trackerOverlay(std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours> tracker);

/// The style's name: its filterName, else the file's own name.
std::string styleName(const std::string& filterName, const std::string& file);

}  // namespace earlier

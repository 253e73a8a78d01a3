#pragma once
#include <string>
#include <vector>

/// Prints the timings of the earlier generations' helpers on up to `frames` frames of the clip,
/// per thread count; 1 when the clip gives fewer than two frames.
int timeGenerationHelpers(const std::string& clip, int frames, const std::vector<int>& threadCounts);

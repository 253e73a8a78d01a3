#pragma once
// Where the library meets the image and movie classes of the other layers.

#include "MediaFiles.h"

#include <Foundation/NSData.h>
#include <Foundation/NSURL.h>

#include <memory>
#include <optional>

class UIImage;
class AVAsset;

/// An upright image of scale 1 over the picture (nullptr for none).
std::shared_ptr<UIImage> makeUIImage(const CGImageRef& image);
/// The image as JPEG (quality 0.9); nullopt when it has no pixels.
std::optional<NSData> jpegDataForImage(const std::shared_ptr<UIImage>& image);
/// A movie asset over a file; as an edit (a composition over the whole file)
/// when `asComposition`, as the library hands out slow-motion movies.
std::shared_ptr<AVAsset> makeMovieAsset(const NSURL& url, bool asComposition);

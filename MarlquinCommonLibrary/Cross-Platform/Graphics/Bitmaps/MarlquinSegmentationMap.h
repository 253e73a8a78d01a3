#pragma once
// MarlquinSegmentationMap: runs the graph segmentation on a MarlquinPixelMap, on the
// caller's thread or an operation queue, reports progress and completion to its delegate
// on the main thread (asynchronously), recolours regions uniquely and builds a region map.
//
// The output map holds, per pixel, the index of the region's root pixel: low byte in R,
// next byte in G, third byte in B, alpha 255.

#include <cstdint>
#include <memory>

class MarlquinPixelMap;
class MarlquinRegionMap;
class MarlquinSegmentationMap;
class NSOperationQueue;

class MarlquinSegmentationMapDelegate {
public:
    virtual ~MarlquinSegmentationMapDelegate() = default;
    virtual bool respondsToImageSegmented() const { return false; }
    virtual bool respondsToImageSegmentationProgress() const { return false; }
    virtual void imageSegmented(const std::shared_ptr<MarlquinSegmentationMap>&) {}
    virtual void imageSegmentationProgress(double) {}
};

class MarlquinSegmentationMap : public std::enable_shared_from_this<MarlquinSegmentationMap> {
public:
    static std::shared_ptr<MarlquinSegmentationMap> initWithSigma(
        double sigma, double k, int64_t minSize, std::shared_ptr<MarlquinPixelMap> input,
        std::weak_ptr<MarlquinSegmentationMapDelegate> delegate);
    /// Makes a map and adds an operation running segmentImage to the queue (which keeps
    /// the map alive until it has run). The result reaches the caller through the
    /// delegate only. Nothing runs without a queue.
    static void segmentImageSigma(double sigma, double k, int64_t minSize, std::shared_ptr<MarlquinPixelMap> input,
                                  std::weak_ptr<MarlquinSegmentationMapDelegate> delegate,
                                  const std::shared_ptr<NSOperationQueue>& queue);
    ~MarlquinSegmentationMap();

    /// Segments the input into a new output map. An input the segmentation refuses (no
    /// map, more than 2^24 pixels) leaves the output nil and sends no completion.
    void segmentImage();
    void segmentProgress(float progress);
    /// Gives every 4-connected area of the output its own value (n << 8, numbered in order
    /// of first appearance); the given value keeps its areas as they are.
    void enforceUniqueRegions();
    void enforceUniqueRegionsIgnoringColor(uint32_t color);
    void makeRegionMap();

    const std::shared_ptr<MarlquinPixelMap>& inputPixelMap() const { return inputPixelMap_; }
    void setInputPixelMap(std::shared_ptr<MarlquinPixelMap> m) { inputPixelMap_ = std::move(m); }
    const std::shared_ptr<MarlquinPixelMap>& outputPixelMap() const { return outputPixelMap_; }
    void setOutputPixelMap(std::shared_ptr<MarlquinPixelMap> m) { outputPixelMap_ = std::move(m); }
    const std::shared_ptr<MarlquinRegionMap>& regionMap() const { return regionMap_; }
    std::weak_ptr<MarlquinSegmentationMapDelegate> theDelegate() const { return theDelegate_; }
    void setTheDelegate(std::weak_ptr<MarlquinSegmentationMapDelegate> d) { theDelegate_ = std::move(d); }
    double theSigma() const { return theSigma_; }
    double theK() const { return theK_; }
    double theMinSize() const { return theMinSize_; }

private:
    MarlquinSegmentationMap() = default;
    void enforceUnique(bool ignoring, uint32_t color);

    std::shared_ptr<MarlquinPixelMap> inputPixelMap_;
    std::shared_ptr<MarlquinPixelMap> outputPixelMap_;
    std::shared_ptr<MarlquinRegionMap> regionMap_;
    std::weak_ptr<MarlquinSegmentationMapDelegate> theDelegate_;
    double theSigma_ = 0, theK_ = 0, theMinSize_ = 0;
};

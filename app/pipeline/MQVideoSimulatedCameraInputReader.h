#pragma once
// MQVideoSimulatedCameraInputReader: frames from a movie, one image or a list
// of images in place of the camera, for work on a machine without one. Images
// are first written into a movie of one image a second (a temporary file of
// the reader's own); the movie is then decoded and every frame handed to the
// delegate as fast as it decodes. A movie or single image plays again and
// again; a list of images plays once. A pass that fails or yields no frame
// ends the reading.
#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVAssetWriter.h>
#include <CoreGraphics/CGImage.h>
#include <CoreMedia/CMSampleBuffer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UIImage;
class MQVideoSimulatedCameraInputReader;

class MQVideoSimulatedCameraInputReaderDelegate {
public:
    virtual ~MQVideoSimulatedCameraInputReaderDelegate() = default;
    /// The buffer is valid only during the call.
    virtual void inputReaderDidCreateSampleBuffer(MQVideoSimulatedCameraInputReader* reader,
                                                  const CMSampleBufferRef& sampleBuffer) = 0;
};

class MQVideoSimulatedCameraInputReader : public std::enable_shared_from_this<MQVideoSimulatedCameraInputReader> {
public:
    using WriteCompletion = std::function<void(const std::string& path, NSErrorPtr error)>;

    MQVideoSimulatedCameraInputReader() = default;
    ~MQVideoSimulatedCameraInputReader();

    /// The start of the name of the movie a reader makes of its pictures in the temporary folder (its
    /// own, removed with the reader; never a capture, also when a run ends before it is removed).
    static constexpr const char* kOwnMoviePrefix = "simulated-camera-";

    /// A movie among the bundle's resources (name with extension); nullptr when there is none.
    static std::shared_ptr<MQVideoSimulatedCameraInputReader> simulatedInputReaderWithVideoName(
        const std::string& name);
    /// A bundle image played as a one-frame movie.
    static std::shared_ptr<MQVideoSimulatedCameraInputReader> simulatedInputReaderWithSingleImageNamed(
        const std::string& name);
    /// The images played once, one a second.
    static std::shared_ptr<MQVideoSimulatedCameraInputReader> simulatedInputReaderWithImageArray(
        const std::vector<std::shared_ptr<UIImage>>& images);
    /// Writes the images as the reader's movie; the reader becomes ready when it is written.
    static void getVideoAssetForInstance(const std::shared_ptr<MQVideoSimulatedCameraInputReader>& reader,
                                         const std::vector<std::shared_ptr<UIImage>>& images);

    /// Starts reading now, or as soon as the input is ready.
    void readInput();
    void stopReading();
    /// Writes the images as an H.264 MPEG-4 movie of one image a second; the completion is
    /// called exactly once, with the path or with an error.
    void writeImagesAsMovie(const std::vector<std::shared_ptr<UIImage>>& images, const std::string& path, CGSize size,
                            WriteCompletion completion);
    /// A 32-bit BGRA pixel buffer of the size with the image drawn into it (turned a quarter for a
    /// portrait size); nullptr without an image.
    static CVPixelBufferRef pixelBufferFromCGImage(const CGImageRef& image, CGSize size);

    bool inputIsReady() const { return inputIsReady_; }
    /// Setting it starts a read that was asked for before the input was ready.
    void setInputIsReady(bool ready);
    bool processInput() const { return processInput_; }
    void setProcessInput(bool v) { processInput_ = v; }
    bool processInputWhenReady() const { return processInputWhenReady_; }
    /// A list of images plays once; movies repeat.
    bool playsOnce() const { return playsOnce_; }
    void setPlaysOnce(bool v) { playsOnce_ = v; }
    std::shared_ptr<MQVideoSimulatedCameraInputReaderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MQVideoSimulatedCameraInputReaderDelegate>& d) { delegate_ = d; }
    AVAssetRef videoAsset() const;
    void setVideoAsset(AVAssetRef asset);
    /// True while a read loop runs.
    bool isReading() const { return reading_; }
    /// Frames handed to the delegate so far; passes of the movie started so far.
    uint64_t framesDelivered() const { return framesDelivered_; }
    uint64_t passes() const { return passes_; }

private:
    void readLoop();
    /// One pass over the movie; the number of frames handed on, or -1 when the pass failed.
    long readPass();

    std::atomic<bool> inputIsReady_{false}, processInput_{false}, processInputWhenReady_{false}, playsOnce_{false},
        reading_{false};
    std::atomic<uint64_t> framesDelivered_{0}, passes_{0};
    std::weak_ptr<MQVideoSimulatedCameraInputReaderDelegate> delegate_;
    mutable std::mutex mutex_;
    AVAssetRef videoAsset_;
    std::shared_ptr<AVAssetReader> assetReader_;
    std::shared_ptr<AVAssetWriter> videoWriter_;
    std::string ownMoviePath_;  // the movie written from images, removed with the reader
};

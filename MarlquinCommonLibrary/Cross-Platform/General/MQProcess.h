#pragma once
// Jobs of the process queue: MQProcess is an operation that runs once on a
// worker thread and reports its beginning and end to its delegate (the queue);
// MQImageProcess adds input and output images, each settable as a Core Image
// image or a UIImage and converted on demand.

#include <CoreGraphics/CGGeometry.h>
#include <Dispatch/NSOperation.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CIImage;
class UIImage;
class MQProcess;
class MQProcessQueue;

class MQProcessDelegate {
public:
    virtual ~MQProcessDelegate() = default;
    virtual void processWillBegin(const std::shared_ptr<MQProcess>& process) = 0;
    virtual void process(const std::shared_ptr<MQProcess>& process, double progress) = 0;
    virtual void processDidEnd(const std::shared_ptr<MQProcess>& process) = 0;
};

class MQProcess : public NSOperation {
public:
    using ProgressCallback = std::function<void(double)>;

    /// Calls the callback with −1, tells the delegate the job begins, runs doProcessing
    /// and, unless cancelled, calls the callback with 2 and tells the delegate it ended.
    void main() override;
    /// The work; nothing here.
    virtual void doProcessing() {}
    /// The cache key; none here, so a plain job is never cached.
    virtual std::optional<std::string> uniqueKey() const { return std::nullopt; }

    double progress() const;
    void setProgress(double progress);
    std::shared_ptr<MQProcessDelegate> processDelegate() const;
    void setProcessDelegate(const std::shared_ptr<MQProcessDelegate>& delegate);
    std::shared_ptr<MQProcessQueue> owner() const;
    void setOwner(const std::shared_ptr<MQProcessQueue>& owner);
    ProgressCallback processProgress() const;
    void setProcessProgress(ProgressCallback callback);
    /// Reports progress to the delegate (the queue passes it on to its own delegate).
    void reportProgress(double progress);

    std::shared_ptr<MQProcess> sharedProcess() { return std::static_pointer_cast<MQProcess>(shared_from_this()); }

private:
    mutable std::mutex stateLock_;
    double progress_ = 0;
    std::weak_ptr<MQProcessDelegate> delegate_;
    std::weak_ptr<MQProcessQueue> owner_;
    ProgressCallback progressCallback_;
};

class MQImageProcess : public MQProcess {
public:
    using CIImageRef = std::shared_ptr<const CIImage>;
    using UIImageRef = std::shared_ptr<UIImage>;

    static std::shared_ptr<MQImageProcess> make() { return std::make_shared<MQImageProcess>(); }

    /// The stored form when set (or when the other form is not set); otherwise the other
    /// form converted anew on every call.
    virtual CIImageRef inputImageCI() const;
    virtual UIImageRef inputImageMQ() const;
    virtual CIImageRef outputImageCI() const;
    virtual UIImageRef outputImageMQ() const;
    virtual void setInputImageCI(const CIImageRef& image);
    virtual void setInputImageMQ(const UIImageRef& image);
    virtual void setOutputImageCI(const CIImageRef& image);
    virtual void setOutputImageMQ(const UIImageRef& image);

    /// Resized by Lanczos (high quality) or by a nearest-neighbour scale.
    CIImageRef inputImageCIAtSize(CGSize size, bool highQuality) const;
    CIImageRef outputImageCIAtSize(CGSize size, bool highQuality) const;
    UIImageRef outputImageMQAtSize(CGSize size, bool highQuality) const;

private:
    mutable std::mutex imageLock_;
    CIImageRef inputCI_, outputCI_;
    UIImageRef inputMQ_, outputMQ_;
};

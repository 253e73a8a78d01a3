/*
 * Keeps the two delegates and the custom size behind one mutex, so setters and getters may run on
 * different threads. The delegates are held weakly: whoever sets one must keep it alive.
 */
#include "MarlquinOpenCVFilterSource.h"

std::shared_ptr<MarlquinOpenCVVideoCaptureDelegate> MarlquinOpenCVFilterSource::videoCaptureDelegate() const {
    std::lock_guard<std::mutex> lock(propertiesMutex_);
    // lock() yields a strong reference, so the delegate lives as long as the caller uses it; the
    // result is null once the delegate is gone.
    return videoCaptureDelegate_.lock();
}

void MarlquinOpenCVFilterSource::setVideoCaptureDelegate(
    const std::shared_ptr<MarlquinOpenCVVideoCaptureDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(propertiesMutex_);
    videoCaptureDelegate_ = delegate;
}

std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate> MarlquinOpenCVFilterSource::photoCaptureDelegate() const {
    std::lock_guard<std::mutex> lock(propertiesMutex_);
    return photoCaptureDelegate_.lock();
}

void MarlquinOpenCVFilterSource::setPhotoCaptureDelegate(
    const std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(propertiesMutex_);
    photoCaptureDelegate_ = delegate;
}

CGSize MarlquinOpenCVFilterSource::customBufferSize() const {
    std::lock_guard<std::mutex> lock(propertiesMutex_);
    return customBufferSize_;
}

void MarlquinOpenCVFilterSource::setCustomBufferSize(CGSize size) {
    std::lock_guard<std::mutex> lock(propertiesMutex_);
    customBufferSize_ = size;
}

bool MarlquinOpenCVFilterSource::captureFrame(const std::shared_ptr<MarlquinOpenCVPhotoCaptureDelegate>&) {
    // Refuses the still; a subclass that can take one overrides this.
    return false;
}

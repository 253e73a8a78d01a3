/*
 * Runs one job through its begin, work and end steps and holds its images in either of two forms.
 * Job state sits behind stateLock_ and images behind imageLock_; getters return copies or strong
 * references, so main and reportProgress call the delegate and callback with no state lock held.
 * That lets the receiver call back into the job, or take its own lock, without a deadlock on
 * stateLock_.
 */
#include "MQProcess.h"

#include "MQCIKernels.h"
#include "MarlquinImageUtilities.h"

#include <CoreImage/CIImage.h>
#include <UIKit/UIImage.h>

// Callback and delegate are fetched again after doProcessing, so ones that the queue's cancel has
// cleared meanwhile are not called. Nothing here interrupts doProcessing: long work has to test
// isCancelled itself to stop early.
void MQProcess::main() {
    auto self = sharedProcess();
    if (ProgressCallback callback = processProgress()) callback(-1.0);
    if (auto delegate = processDelegate()) delegate->processWillBegin(self);
    doProcessing();
    if (isCancelled()) return;
    if (ProgressCallback callback = processProgress()) callback(2.0);
    if (auto delegate = processDelegate()) delegate->processDidEnd(self);
}

double MQProcess::progress() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return progress_;
}

void MQProcess::setProgress(double progress) {
    std::lock_guard<std::mutex> lock(stateLock_);
    progress_ = progress;
}

// The job holds its delegate weakly and does not keep it alive. The result is null once the
// delegate is gone; otherwise it keeps the delegate alive while the caller uses it.
std::shared_ptr<MQProcessDelegate> MQProcess::processDelegate() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return delegate_.lock();
}

void MQProcess::setProcessDelegate(const std::shared_ptr<MQProcessDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(stateLock_);
    delegate_ = delegate;
}

std::shared_ptr<MQProcessQueue> MQProcess::owner() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return owner_.lock();
}

void MQProcess::setOwner(const std::shared_ptr<MQProcessQueue>& owner) {
    std::lock_guard<std::mutex> lock(stateLock_);
    owner_ = owner;
}

MQProcess::ProgressCallback MQProcess::processProgress() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return progressCallback_;
}

void MQProcess::setProcessProgress(ProgressCallback callback) {
    std::lock_guard<std::mutex> lock(stateLock_);
    progressCallback_ = std::move(callback);
}

// Stores the value before telling the delegate, so a delegate that reads progress() finds the new
// one. The callback from setProcessProgress is not called here.
void MQProcess::reportProgress(double progress) {
    setProgress(progress);
    if (auto delegate = processDelegate()) delegate->process(sharedProcess(), progress);
}

// ---- image process ------------------------------------------------------------------------------

namespace {

// With both forms null the result is null. A UIImage without a bitmap falls back to its own
// CIImage.
MQImageProcess::CIImageRef ciOf(const MQImageProcess::CIImageRef& ci, const MQImageProcess::UIImageRef& mq) {
    if (ci || !mq) return ci;
    return mq->CGImage() ? CIImage::imageWithCGImage(mq->CGImage()) : mq->CIImage();
}

MQImageProcess::UIImageRef mqOf(const MQImageProcess::UIImageRef& mq, const MQImageProcess::CIImageRef& ci) {
    if (mq || !ci) return mq;
    return MarlquinImageUtilities::newMQImageFromCIImage(ci);
}

MQImageProcess::CIImageRef atSize(const MQImageProcess::CIImageRef& image, CGSize size, bool highQuality) {
    if (!image) return nullptr;
    if (highQuality) return MQCIKernels::CILanczosScaleImage(image, size);
    const CGRect extent = image->extent();
    // Keeps the divisions below from dividing by zero. Width and height scale separately: a 200 x
    // 100 image asked for at 50 x 50 gets factors 0.25 and 0.5, so its proportions change.
    if (extent.size.width <= 0 || extent.size.height <= 0) return nullptr;
    return image->imageBySamplingNearest()->imageByApplyingTransform(
        CGAffineTransformMakeScale(size.width / extent.size.width, size.height / extent.size.height));
}

}  // namespace

MQImageProcess::CIImageRef MQImageProcess::inputImageCI() const {
    std::lock_guard<std::mutex> lock(imageLock_);
    return ciOf(inputCI_, inputMQ_);
}

MQImageProcess::UIImageRef MQImageProcess::inputImageMQ() const {
    std::lock_guard<std::mutex> lock(imageLock_);
    return mqOf(inputMQ_, inputCI_);
}

MQImageProcess::CIImageRef MQImageProcess::outputImageCI() const {
    std::lock_guard<std::mutex> lock(imageLock_);
    return ciOf(outputCI_, outputMQ_);
}

MQImageProcess::UIImageRef MQImageProcess::outputImageMQ() const {
    std::lock_guard<std::mutex> lock(imageLock_);
    return mqOf(outputMQ_, outputCI_);
}

// Replaces this form only. A UIImage set earlier stays, and inputImageMQ goes on returning it.
void MQImageProcess::setInputImageCI(const CIImageRef& image) {
    std::lock_guard<std::mutex> lock(imageLock_);
    inputCI_ = image;
}

void MQImageProcess::setInputImageMQ(const UIImageRef& image) {
    std::lock_guard<std::mutex> lock(imageLock_);
    inputMQ_ = image;
}

void MQImageProcess::setOutputImageCI(const CIImageRef& image) {
    std::lock_guard<std::mutex> lock(imageLock_);
    outputCI_ = image;
}

void MQImageProcess::setOutputImageMQ(const UIImageRef& image) {
    std::lock_guard<std::mutex> lock(imageLock_);
    outputMQ_ = image;
}

// Must not hold imageLock_ here: the getter locks it, and the mutex is not recursive.
MQImageProcess::CIImageRef MQImageProcess::inputImageCIAtSize(CGSize size, bool highQuality) const {
    return atSize(inputImageCI(), size, highQuality);
}

MQImageProcess::CIImageRef MQImageProcess::outputImageCIAtSize(CGSize size, bool highQuality) const {
    return atSize(outputImageCI(), size, highQuality);
}

MQImageProcess::UIImageRef MQImageProcess::outputImageMQAtSize(CGSize size, bool highQuality) const {
    CIImageRef image = outputImageCIAtSize(size, highQuality);
    return image ? MarlquinImageUtilities::newMQImageFromCIImage(image) : nullptr;
}

/*
 * Holds a source image and its result behind one mutex, and reduces the convenience calls to the
 * virtual processWithOptions(). A new source is stored before processing starts, and the subclass
 * delivers through setProcessedImage().
 */
#include "MQPhotoAppImageProcessorAbstract.h"

std::shared_ptr<UIImage> MQPhotoAppImageProcessorAbstract::sourceImage() const {
    std::lock_guard lock(mutex_);
    return sourceImage_;
}

std::shared_ptr<UIImage> MQPhotoAppImageProcessorAbstract::processedImage() const {
    std::lock_guard lock(mutex_);
    return processedImage_;
}

void MQPhotoAppImageProcessorAbstract::setSourceImage(std::shared_ptr<UIImage> image) {
    std::lock_guard lock(mutex_);
    sourceImage_ = std::move(image);
    // Cleared under the same lock as the new source, so a reader who has seen the new source can't
    // then get the old result.
    processedImage_ = nullptr;
}

void MQPhotoAppImageProcessorAbstract::setProcessedImage(std::shared_ptr<UIImage> image) {
    std::lock_guard lock(mutex_);
    processedImage_ = std::move(image);
}

void MQPhotoAppImageProcessorAbstract::processNewImage(std::shared_ptr<UIImage> image, const Plist& options) {
    // The mutex is released before processing begins, so an override can use the locking
    // accessors.
    setSourceImage(std::move(image));
    processWithOptions(options);
}

void MQPhotoAppImageProcessorAbstract::processWithSimpleOption(const std::string& option) {
    // The option "A" reaches the override as a dictionary with "A" under the default key.
    processWithOptions(Plist::dictionary({{kMQPhotoAppImageProcessorOptionDefault, Plist(option)}}));
}

void MQPhotoAppImageProcessorAbstract::processNewImageWithSimpleOption(std::shared_ptr<UIImage> image,
                                                                       const std::string& simpleOption) {
    setSourceImage(std::move(image));
    processWithSimpleOption(simpleOption);
}

#pragma once
// MQPhotoAppImageProcessorAbstract: what the photo screen asks of an image
// processor — keep a source image and make a processed one from it by
// options. Options are a dictionary; a single choice goes under
// "kMQPhotoAppImageProcessorOptionDefault". Subclasses do the processing.
#include <Foundation/Plist.h>

#include <memory>
#include <mutex>
#include <string>

class UIImage;

inline const char* const kMQPhotoAppImageProcessorOptionDefault = "kMQPhotoAppImageProcessorOptionDefault";

class MQPhotoAppImageProcessorAbstract {
public:
    virtual ~MQPhotoAppImageProcessorAbstract() = default;

    std::shared_ptr<UIImage> sourceImage() const;
    std::shared_ptr<UIImage> processedImage() const;
    /// Keeps the image and forgets the processed one.
    void setSourceImage(std::shared_ptr<UIImage> image);

    /// Makes the processed image; nothing here.
    virtual void processWithOptions(const Plist& options) { (void)options; }
    void processNewImage(std::shared_ptr<UIImage> image, const Plist& options);
    void processWithSimpleOption(const std::string& option);
    void processNewImageWithSimpleOption(std::shared_ptr<UIImage> image, const std::string& simpleOption);

protected:
    void setProcessedImage(std::shared_ptr<UIImage> image);

private:
    // The screen processes in the background and reads the result on the main thread.
    mutable std::mutex mutex_;
    std::shared_ptr<UIImage> sourceImage_;
    std::shared_ptr<UIImage> processedImage_;
};

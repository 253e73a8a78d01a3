#pragma once
// MQVideoAppViewController: the template's live-camera screen. Its wheel
// picker chooses the capture preset, the frame size and the filter; it can
// flip the camera and save the last processed frame into the photo library.
// Screens built on it override templateDidLoad, templateWillAppear and
// templatePhotoAlbumName.
#include "MQAppViewController.h"

#include <CoreGraphics/CGGeometry.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CIFilter;
class MQVideoAbstractFilterWrapper;
class UIImage;

class MQVideoAppViewController : public MQAppViewController {
public:
    /// A filter entry: a Core Image filter or a filter wrapper (or neither).
    struct FilterEntry {
        std::shared_ptr<CIFilter> filter;
        std::shared_ptr<MQVideoAbstractFilterWrapper> wrapper;
    };

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    virtual void templateDidLoad();
    virtual void templateWillAppear();
    virtual std::string templatePhotoAlbumName() const { return "MQ Photo App Template"; }

    void switchCameras();
    void captureFrame();
    /// Saves the image (PNG for format 0, else JPEG at quality 1) into the named
    /// album, made when missing. The completion, when given, hears whether it
    /// was saved (on a background queue).
    void saveToPhotoLibrary(const std::shared_ptr<UIImage>& image, const std::string& album, int format,
                            std::function<void(bool)> completion = {});
    void valueChanged(long index, MQWheelPickerList* wheel, MQWheelPicker* picker) override;

    std::vector<std::pair<std::string, FilterEntry>> filters() const;
    std::vector<std::pair<std::string, CGSize>> resolutions() const;
    std::map<std::string, bool> aspectFills() const;
    std::vector<std::pair<std::string, std::string>> capturePresets() const;

protected:
    mutable std::mutex templateMutex_;
    std::vector<std::pair<std::string, FilterEntry>> filters_;
    std::vector<std::pair<std::string, CGSize>> resolutions_;
    std::map<std::string, bool> aspectFills_;
    std::vector<std::pair<std::string, std::string>> capturePresets_;
};

// The camera picker's camera side and flash.

#include <UIKit/UIImagePickerController.h>

#include <atomic>

namespace {
// Indexed by the camera device value, which is why the functions below check for rear or front
// before touching it. Atomic, so a flag can be set on one thread and read on another.
std::atomic<bool> gFlash[2] = {false, false};
}

bool UIImagePickerController::isFlashAvailableForCameraDevice(UIImagePickerControllerCameraDevice device) {
    return (device == UIImagePickerControllerCameraDeviceRear || device == UIImagePickerControllerCameraDeviceFront) &&
           gFlash[device].load();
}

void UIImagePickerController::setFlashAvailable(UIImagePickerControllerCameraDevice device, bool available) {
    if (device == UIImagePickerControllerCameraDeviceRear || device == UIImagePickerControllerCameraDeviceFront)
        gFlash[device] = available;
}

void UIImagePickerController::setCameraDevice(UIImagePickerControllerCameraDevice device) {
    if (device == UIImagePickerControllerCameraDeviceRear || device == UIImagePickerControllerCameraDeviceFront)
        cameraDevice_ = device;
}

// Reports off while the current camera has no flash but keeps flashMode_, so a stored mode shows
// again after switching back to a camera that has one.
UIImagePickerControllerCameraFlashMode UIImagePickerController::cameraFlashMode() const {
    return isFlashAvailableForCameraDevice(cameraDevice_) ? flashMode_ : UIImagePickerControllerCameraFlashModeOff;
}

#pragma once
// The image picker's camera screen over the capture layer: the default
// camera's live picture, a shutter button that takes a still (the picker's
// delegate gets it as the original image) and Cancel. Installing it also
// tells the picker whether this computer has a camera.

/// Installs the camera screen into UIImagePickerController; safe to call more than once.
void UIImagePickerControllerInstallCaptureCamera();

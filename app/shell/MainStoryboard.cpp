/*
 * Registers a block that fills the "Main" board with scene factories. Each scene's factory makes
 * its controller when called.
 */
#include "MainStoryboard.h"

#include "MQLineoNavigationController.h"
#include "LibraryBrowserViewController.h"
#include "MQLineoViewController.h"
#include "SharingViewController.h"
#include "StylesManagerViewController.h"

#include <UIKit/UIStoryboard.h>

void MainStoryboard::registerStoryboard() {
    UIStoryboard::registerStoryboard("Main", [](UIStoryboard& board) {
        UIStoryboard* self = &board;
        board.addScene("Navigation", [self] {
            auto camera = MQLineoViewController::make();
            // The camera is made here directly, not through its own scene, so it must be told its
            // board and identifier. "Camera" has to match the name given to addToStoryboard, under
            // which the segues are registered.
            camera->setStoryboard(self->shared_from_this(), "Camera");
            return MQLineoNavigationController::make(camera);
        });
        board.addScene("Camera", [] { return MQLineoViewController::make(); });
        board.addScene("LibraryBrowser", [] { return LibraryBrowserViewController::make(); });
        board.addScene("StylesManager", [] { return StylesManagerViewController::make(); });
        // The sharing screen and the camera screen's segues to it ("SharePhoto", "ShareVideo",
        // "ShareVideoAutoSave", "ImportPhoto", "ImportVideo").
        SharingViewController::addToStoryboard(board, "Camera");
        board.setInitialScene("Navigation");
    });
}

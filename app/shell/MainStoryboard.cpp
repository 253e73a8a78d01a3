#include "MainStoryboard.h"

#include "MQLineoNavigationController.h"
#include "MQLineoViewController.h"

#include <UIKit/UIStoryboard.h>

void MainStoryboard::registerStoryboard() {
    UIStoryboard::registerStoryboard("Main", [](UIStoryboard& board) {
        UIStoryboard* self = &board;
        board.addScene("Navigation", [self] {
            auto camera = MQLineoViewController::make();
            camera->setStoryboard(self->shared_from_this(), "Camera");
            return MQLineoNavigationController::make(camera);
        });
        board.addScene("Camera", [] { return MQLineoViewController::make(); });
        board.setInitialScene("Navigation");
    });
}

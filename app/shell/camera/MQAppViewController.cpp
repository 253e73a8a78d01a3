#include "MQAppViewController.h"

#include <UIKit/UIDevice.h>

namespace {
bool isPad() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }
}  // namespace

bool MQAppViewController::shouldAutorotateToInterfaceOrientation(long orientation) const {
    return isPad() || orientation == 1;
}

unsigned MQAppViewController::supportedInterfaceOrientations() const { return isPad() ? 30u : 2u; }

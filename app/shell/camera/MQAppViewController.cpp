/*
 * Answers both rotation questions from the device idiom alone: a pad accepts every orientation,
 * any other device only portrait, and the two answers must agree.
 */
#include "MQAppViewController.h"

#include <UIKit/UIDevice.h>

namespace {
bool isPad() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }
}  // namespace

bool MQAppViewController::shouldAutorotateToInterfaceOrientation(long orientation) const {
    return isPad() || orientation == UIInterfaceOrientationPortrait;
}

unsigned MQAppViewController::supportedInterfaceOrientations() const {
    return isPad() ? unsigned(UIInterfaceOrientationMaskAll) : unsigned(UIInterfaceOrientationMaskPortrait);
}

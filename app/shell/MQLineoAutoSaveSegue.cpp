/*
 * Presents the destination from the source; without a source, does nothing.
 */
#include "MQLineoAutoSaveSegue.h"

#include <Foundation/NSLog.h>

void MQLineoAutoSaveSegue::perform() {
    auto source = this->source();
    if (!source) return;
    source->presentViewController(destination(), false, [] { LogDebug(">>>>"); });
}

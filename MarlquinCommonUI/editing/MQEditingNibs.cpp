// The nibs of the editing views, built in code: each holds one top-level
// view of its class, set up as its decoding initialiser does.

#include "MQCarouselScrollView.h"
#include "MQFrameworkNibs.h"
#include "MQScrubber.h"
#include "MQTouchSelectStackView.h"
#include "MQTrimScrubber.h"

#include <UIKit/UINib.h>

void MQFrameworkNibs::registerEditingNibs() {
    using Objects = std::vector<std::shared_ptr<UIResponder>>;
    UINib::registerNib("MQScrubber", [](UIResponder*) -> Objects { return {MQScrubber::make()}; });
    UINib::registerNib("MQTrimScrubber", [](UIResponder*) -> Objects { return {MQTrimScrubber::make()}; });
    UINib::registerNib("MQTouchSelectStackView",
                       [](UIResponder*) -> Objects { return {MQTouchSelectStackView::make()}; });
    UINib::registerNib("MQCarouselScrollView", [](UIResponder*) -> Objects { return {MQCarouselScrollView::make()}; });
    UINib::registerNib("MQPopUpCarouselScrollView",
                       [](UIResponder*) -> Objects { return {MQPopUpCarouselScrollView::make()}; });
}

#include "MQFrameworkNibs.h"

void MQFrameworkNibs::registerAll() {
    registerIconViewNibs();
    registerOverlayNibs();
    registerAboutNibs();
}

#include "MQFrameworkNibs.h"

void MQFrameworkNibs::registerAll() {
    registerIconViewNibs();
    registerOverlayNibs();
    registerAboutNibs();
    registerSettingsNibs();
    registerListNibs();
    registerPillNib();
    registerCustomAlertNib();
    registerEditingNibs();
    registerPickerNibs();
}

void MQFrameworkNibs::registerPickerNibs() {
    registerPickerPhotoCellNib();
    registerPickerPhotosScreenNib();
    registerPickerAlbumsNibs();
}

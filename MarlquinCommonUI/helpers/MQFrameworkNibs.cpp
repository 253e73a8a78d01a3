#include "MQFrameworkNibs.h"

void MQFrameworkNibs::registerAll() {
    registerIconViewNibs();
    registerOverlayNibs();
    registerAboutNibs();
    registerSettingsNibs();
    registerListNibs();
    registerPillNib();
    registerCustomAlertNib();
    registerPickerNibs();
}

void MQFrameworkNibs::registerPickerNibs() {
    registerPickerPhotoCellNib();
    registerPickerPhotosScreenNib();
    registerPickerAlbumsNibs();
}

/*
 * Fans one registration call out to a function per family of views; the picker and export families
 * split again into one call per screen or group of cells.
 */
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
    registerExportNibs();
}

void MQFrameworkNibs::registerPickerNibs() {
    registerPickerPhotoCellNib();
    registerPickerPhotosScreenNib();
    registerPickerAlbumsNibs();
}

void MQFrameworkNibs::registerExportNibs() {
    registerExportScreenNib();
    registerExportSettingsNibs();
}

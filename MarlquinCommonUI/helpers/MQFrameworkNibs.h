#pragma once
// The framework's nibs are registries of code (UINib::registerNib): each view
// or cell class that loads a nib named like itself registers its builder in
// registerAll(), which MQFrameworkBundle::bundle() runs once.

namespace MQFrameworkNibs {
void registerAll();
/// The builders, one per family (defined beside the classes they build).
void registerIconViewNibs();
void registerOverlayNibs();
void registerAboutNibs();
void registerSettingsNibs();
void registerListNibs();
void registerPillNib();
void registerCustomAlertNib();
void registerEditingNibs();
/// The photo picker's screens and cells.
void registerPickerNibs();
void registerPickerPhotoCellNib();
void registerPickerPhotosScreenNib();
void registerPickerAlbumsNibs();
/// The export sheet and its settings popovers.
void registerExportNibs();
void registerExportScreenNib();
void registerExportSettingsNibs();
}  // namespace MQFrameworkNibs

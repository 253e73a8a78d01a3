/*
 * Ties album groups to the Photos collection type and subtype they stand for, to a place in the
 * list and to a localised title, and gives albums equality with a matching hash. The mappings are
 * plain switches without shared state. Titles pass through the key lookup and sorting through the
 * display order, so a new group needs an entry in each switch. The way back from a subtype is
 * coarser than the way out, because two groups share one subtype.
 */
#include "MQImagePickerTypes.h"

#include "MQFrameworkBundle.h"

#include <algorithm>

using CT = MQImagePickerAlbumCollectionType;

PHAssetCollectionType MQImagePickerAlbumCollectionTypes::collectionType(CT type) {
    return type == CT::userAlbums ? PHAssetCollectionType::album : PHAssetCollectionType::smartAlbum;
}

// Goes together with collectionType: albumRegular belongs to the album type, the smart subtypes to
// smartAlbum. Recents and recentVideos both give the user library, so the subtype alone cannot
// tell photos from videos.
PHAssetCollectionSubtype MQImagePickerAlbumCollectionTypes::collectionSubtype(CT type) {
    switch (type) {
    case CT::recents:
    case CT::recentVideos: return PHAssetCollectionSubtype::smartAlbumUserLibrary;
    case CT::favorites: return PHAssetCollectionSubtype::smartAlbumFavorites;
    case CT::selfies: return PHAssetCollectionSubtype::smartAlbumSelfPortraits;
    case CT::userAlbums: return PHAssetCollectionSubtype::albumRegular;
    case CT::slowMotion: return PHAssetCollectionSubtype::smartAlbumSlomoVideos;
    case CT::screenshots: return PHAssetCollectionSubtype::smartAlbumScreenshots;
    case CT::timelapse: return PHAssetCollectionSubtype::smartAlbumTimelapses;
    case CT::raw: return PHAssetCollectionSubtype::smartAlbumRAW;
    }
    return PHAssetCollectionSubtype::albumRegular;
}

// The numbers 8 to 98 are free, so a further group can be placed before userAlbums without
// renumbering.
int MQImagePickerAlbumCollectionTypes::displayOrder(CT type) {
    switch (type) {
    case CT::recents: return 0;
    case CT::recentVideos: return 1;
    case CT::favorites: return 2;
    case CT::selfies: return 3;
    case CT::slowMotion: return 4;
    case CT::screenshots: return 5;
    case CT::timelapse: return 6;
    case CT::raw: return 7;
    case CT::userAlbums: return 99;
    }
    return 99;
}

std::optional<std::string> MQImagePickerAlbumCollectionTypes::titleKey(CT type) {
    switch (type) {
    case CT::recents: return "Image_Picker_Album_Type_Recents_Title";
    case CT::recentVideos: return "Image_Picker_Album_Type_Videos_Title";
    case CT::favorites: return "Image_Picker_Album_Type_Favorites_Title";
    case CT::selfies: return "Image_Picker_Album_Type_Selfies_Title";
    case CT::slowMotion: return "Image_Picker_Album_Type_Slo_mo_Title";
    case CT::screenshots: return "Image_Picker_Album_Type_Screenshots_Title";
    case CT::timelapse: return "Image_Picker_Album_Type_Time_lapse_Title";
    case CT::raw: return "Image_Picker_Album_Type_RAW_Title";
    case CT::userAlbums: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> MQImagePickerAlbumCollectionTypes::displayTitle(CT type) {
    auto key = titleKey(type);
    if (!key) return std::nullopt;
    // The key is passed a second time as the fallback value, so a missing translation shows the
    // key rather than nothing.
    return MQFrameworkBundle::bundle()->localizedStringForKey(*key, *key, "Localizable");
}

// Not an exact inverse of collectionSubtype: recentVideos gives smartAlbumUserLibrary, which comes
// back as recents.
CT MQImagePickerAlbumCollectionTypes::fromSubtype(PHAssetCollectionSubtype subtype) {
    switch (subtype) {
    case PHAssetCollectionSubtype::smartAlbumFavorites: return CT::favorites;
    case PHAssetCollectionSubtype::smartAlbumTimelapses: return CT::timelapse;
    case PHAssetCollectionSubtype::smartAlbumSlomoVideos: return CT::slowMotion;
    case PHAssetCollectionSubtype::smartAlbumUserLibrary: return CT::recents;
    case PHAssetCollectionSubtype::smartAlbumSelfPortraits: return CT::selfies;
    case PHAssetCollectionSubtype::smartAlbumScreenshots: return CT::screenshots;
    case PHAssetCollectionSubtype::smartAlbumRAW: return CT::raw;
    default: return CT::userAlbums;
    }
}

// Works on its own copy of the list. For example userAlbums, raw, recents have the orders 99, 7, 0
// and come back as recents, raw, userAlbums.
std::vector<CT> MQImagePickerAlbumCollectionTypes::sortedByDisplayOrder(std::vector<CT> types) {
    std::stable_sort(types.begin(), types.end(), [](CT a, CT b) { return displayOrder(a) < displayOrder(b); });
    return types;
}

bool MQImagePickerAlbum::operator==(const MQImagePickerAlbum& o) const {
    return identifier == o.identifier && localizedTitle == o.localizedTitle && title == o.title &&
           photosCount == o.photosCount && image == o.image && assetsFetchedResult == o.assetsFetchedResult &&
           type == o.type && collectionType == o.collectionType;
}

// Mixes the same eight fields that operator== compares. Equal albums must hash equally, so a field
// dropped from the comparison must be dropped here too.
size_t MQImagePickerAlbum::hash() const {
    size_t h = 0;
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    auto mixOptional = [&](const std::optional<std::string>& s) {
        // Mixing the presence first keeps a missing string apart from an empty one.
        mix(s.has_value());
        if (s) mix(std::hash<std::string>()(*s));
    };
    mixOptional(identifier);
    mixOptional(localizedTitle);
    mix(std::hash<std::string>()(title));
    mix(std::hash<int64_t>()(photosCount));
    mix(image != nullptr);
    if (image) mix(std::hash<const void*>()(image.get()));
    mix(std::hash<const void*>()(assetsFetchedResult.get()));
    mix(size_t(type));
    mix(size_t(collectionType));
    return h;
}

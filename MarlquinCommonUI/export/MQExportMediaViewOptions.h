#pragma once
// What a host configures on the export sheet: the share targets offered for
// stills and movies, the icon and save-button looks, which controls show, the
// exported file's name, the mail subject, the album name, metadata,
// compression qualities and the settings popovers' choice lists. Fields that
// object-form hosts cannot fill have mirrors (…ObjC); setupForObjC() copies
// the mirrors into the fields the sheet reads.
#include "MarlquinCommonUI/media/MQExportMediaTypes.h"
#include "MarlquinCommonUI/media/MQExportSettingsTypes.h"
#include "MarlquinCommonUI/media/MQPhotoMetadata.h"
#include "MarlquinCommonUI/helpers/MQViewStyle.h"
#include <UIKit/UIGeometry.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MQExportMediaViewOptions {
public:
    std::optional<std::string> appAlbumName;
    MQViewStyle iconsStyle;
    std::shared_ptr<MQViewStyleObjC> iconsStyleObjC = std::make_shared<MQViewStyleObjC>();
    MQViewStyle hashTagStyle;
    std::shared_ptr<MQViewStyleObjC> hashTagStyleObjC = std::make_shared<MQViewStyleObjC>();
    UIUserInterfaceStyle userInterfaceStyle = UIUserInterfaceStyleUnspecified;
    std::shared_ptr<MQViewStyleObjC> saveToPhotosButtonStyle = std::make_shared<MQViewStyleObjC>();
    bool isHapticsForExportSucessOn = true;
    bool isHapticForVideoPreviewTapOn = true;
    bool isSettingsAvailable = false;
    bool isAudioMutingInVideoExportAvailable = false;
    bool isAudioForVideoPreviewMuted = false;
    bool isBrandHashTagVisible = true;
    bool isVideoTrimSupported = false;
    bool isMultipleExportTypeForVideoSupported = true;
    bool isBackgroundTransclucent = true;
    bool isShadowEnabledForPreview = true;
    double previewRadius = 8.0;
    double animationTimeForImagePreviewFadeIn = 0.45;
    /// The hashtag the sheet's hashtag button shows and copies; the placeholder stands for none set.
    static constexpr const char* placeholderBrandHashTag = "#hashtag";
    std::string brandHashTagTitle = placeholderBrandHashTag;
    /// Whether the host gave a hashtag to show (one other than the placeholder) and lets it show.
    bool hasBrandHashTag() const {
        return isBrandHashTagVisible && !brandHashTagTitle.empty() && brandHashTagTitle != placeholderBrandHashTag;
    }
    /// Base name of the exported files; the sheet makes a safe file name of it.
    std::string exportFileName = "FileName";
    std::string exportMailSubject = "Made with App by Marlquin";
    std::optional<MQPhotoMetadata> photoMetadata;
    std::vector<MQExportMediaOptionType> availableImageExportOptionTypes{
        MQExportMediaOptionType::systemShare,  MQExportMediaOptionType::systemCopy,
        MQExportMediaOptionType::photoLibrary, MQExportMediaOptionType::message,
        MQExportMediaOptionType::mail,         MQExportMediaOptionType::systemPrint};
    std::vector<std::string> availableImageExportOptionTypesObjC{"systemShare", "systemCopy", "photoLibrary",
                                                                 "message",     "mail",       "systemPrint"};
    std::vector<MQExportMediaOptionType> availableVideoExportOptionTypes{
        MQExportMediaOptionType::systemShare, MQExportMediaOptionType::photoLibrary, MQExportMediaOptionType::mail,
        MQExportMediaOptionType::message};
    std::vector<std::string> availableVideoExportOptionTypesObjC{"systemShare", "photoLibrary", "mail", "message"};
    std::shared_ptr<MQExportImageCompressionOptions> compressionOptions =
        std::make_shared<MQExportImageCompressionOptions>();
    std::shared_ptr<MQExportImageSettings> imageSettings = std::make_shared<MQExportImageSettings>();
    std::optional<MQExportVideoSettings> videoSettings = MQExportVideoSettings();

    /// Copies the mirrors into the fields the sheet reads: each non-empty
    /// target text list (stills and movies) becomes the target list (unknown
    /// names skipped, order and repeats kept), and the two style mirrors are
    /// copied field by field where they hold a value of the field's type.
    void setupForObjC();

    /// Turns target names into targets (exact case-sensitive names; others skipped).
    static std::vector<MQExportMediaOptionType> targetsFromNames(const std::vector<std::string>& names);
    /// Copies the mirror's values of the right type into the style.
    static void copyStyle(const MQViewStyleObjC& mirror, MQViewStyle& style);
};

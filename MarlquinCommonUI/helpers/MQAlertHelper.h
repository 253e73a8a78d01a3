#pragma once
// The framework's system alerts: fixed English models and the presenters
// that show them on a view controller (or the top-most one).

#include "MarlquinCommonUI/helpers/MQMediaType.h"

#include <UIKit/UIAlertController.h>
#include <UIKit/UIGeometry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class UIView;
class UIViewController;

struct MQAlertModel {
    struct Action {
        std::string title;
        UIAlertActionStyle style;
    };
    std::optional<std::string> title;
    std::optional<std::string> message;
    Action action1;
    std::optional<Action> action2;
};

class MQAlertHelper {
public:
    using Handler = std::function<void(UIAlertAction*)>;

    /// The button titles callers compare against.
    struct Actions {
        static inline const std::string ok = "OK";
        static inline const std::string cancel = "Cancel";
    };

    /// The permission alerts say why access is needed and where it is set on this computer
    /// (no settings page holds it here), with OK alone.
    struct Alerts {
        static MQAlertModel photoAccessPermissionImport();
        static MQAlertModel photoAccessPermissionExport();
        static MQAlertModel cameraAccessPermission();
        static MQAlertModel microphoneAccessPermission();
        /// "image" for a still, "video" for every other kind.
        static MQAlertModel iCloudAssetDownloadFailure(MQMediaType mediaType);
        /// A picked photo or movie whose file is missing or cannot be decoded.
        static MQAlertModel damagedAsset(MQMediaType mediaType);
        static MQAlertModel noMessageAccount();
        static MQAlertModel noMailAccount();
        static MQAlertModel clipboardCopyImageSuccess();
        static MQAlertModel photoLibraryExportImageSuccess();
        static MQAlertModel photoLibraryExportVideoSuccess();
    };

    /// Alert style on the controller; the source view is not used. Returns the
    /// alert shown (nullptr when nothing could be shown).
    static std::shared_ptr<UIAlertController> showAlert(const MQAlertModel& data,
                                                        const std::shared_ptr<UIViewController>& controller,
                                                        const std::shared_ptr<UIView>& sourceView, Handler handler);
    /// Alert style whatever `style` says.
    static std::shared_ptr<UIAlertController> showAlert(const MQAlertModel& data, UIAlertControllerStyle style,
                                                        const std::shared_ptr<UIViewController>& viewController,
                                                        Handler handler);
    /// On the top-most view controller; nothing without one.
    static std::shared_ptr<UIAlertController> showAlert(const MQAlertModel& data, UIAlertControllerStyle style,
                                                        Handler handler);
    /// An action sheet anchored on the source view, or an alert on a pad without one.
    static std::shared_ptr<UIAlertController> showActionSheet(const MQAlertModel& data,
                                                              const std::shared_ptr<UIViewController>& controller,
                                                              const std::shared_ptr<UIView>& sourceView,
                                                              UIUserInterfaceIdiom interfaceIdiom, Handler handler);
    /// An alert (once) on the top-most view controller; the source view is not used.
    static std::shared_ptr<UIAlertController> showActionSheet(const MQAlertModel& data,
                                                              const std::shared_ptr<UIView>& sourceView,
                                                              Handler handler);
};

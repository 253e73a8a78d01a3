#pragma once
// Getting images in and out: a drop helper that lets one view accept one
// dragged image, pasteboard readers, and a console line writer.
#include <UIKit/UIDropInteraction.h>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;
class UIView;

enum class MQDropItemType : long { image = 0, video = 1, file = 2 };
std::optional<MQDropItemType> MQDropItemTypeFromRawValue(long raw);

class MQDropHelperDelegate {
public:
    virtual ~MQDropHelperDelegate() = default;
    virtual void didDropImages(const std::vector<std::shared_ptr<UIImage>>& images) = 0;
};

class MQDropHelper : public UIDropInteractionDelegate, public std::enable_shared_from_this<MQDropHelper> {
public:
    /// Makes the helper and attaches its drop interaction to the view.
    static std::shared_ptr<MQDropHelper> initWithView(const std::shared_ptr<UIView>& view);
    explicit MQDropHelper(std::weak_ptr<UIView> view) : dropInteractionView_(std::move(view)) {}

    std::weak_ptr<MQDropHelperDelegate> delegate;
    /// Kept for the host; the drop handling does not read it.
    std::vector<MQDropItemType> supportedDropTypes{MQDropItemType::image};
    const std::shared_ptr<UIDropInteraction>& dropInteraction();

    /// One item conforming to the image type, and only then.
    bool canHandleSession(UIDropInteraction*, const UIDropSession& session) override;
    UIDropProposal sessionDidUpdate(UIDropInteraction*, const UIDropSession&) override;
    void performDrop(UIDropInteraction*, const UIDropSession& session) override;

private:
    std::shared_ptr<UIDropInteraction> dropInteraction_;
    std::weak_ptr<UIView> dropInteractionView_;
};

struct MQPasteboardHelper {
    static bool hasImages();
    static std::shared_ptr<UIImage> getImage();
    static bool hasText();
    static std::optional<std::string> getText();
};

struct MQPrintHelper {
    /// Writes the text and a line end to the standard output.
    static void printThis(const std::string& text);
    static void printThis(const std::string& text, std::ostream& out);
};

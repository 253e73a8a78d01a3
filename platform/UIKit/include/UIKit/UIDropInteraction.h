#pragma once
// Dropping onto views: files and text dragged onto the window from the
// desktop arrive as a drop session. The window offers it to the drop
// interactions of the view under the pointer and then of its ancestors; the
// first whose delegate can handle the session is asked for a proposal, and a
// copy or move proposal gets performDrop.

#include <UIKit/NSItemProvider.h>
#include <UIKit/UIInteraction.h>

#include <CoreGraphics/CGGeometry.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage;
class UIView;
class UIWindow;

class UIDragItem {
public:
    explicit UIDragItem(NSItemProviderRef provider) : provider_(std::move(provider)) {}
    const NSItemProviderRef& itemProvider() const { return provider_; }

private:
    NSItemProviderRef provider_;
};

enum UIDropOperation {
    UIDropOperationCancel = 0,
    UIDropOperationForbidden = 1,
    UIDropOperationCopy = 2,
    UIDropOperationMove = 3
};

class UIDropProposal {
public:
    explicit UIDropProposal(UIDropOperation operation) : operation_(operation) {}
    UIDropOperation operation() const { return operation_; }

private:
    UIDropOperation operation_;
};

class UIDropSession {
public:
    UIDropSession(std::vector<std::shared_ptr<UIDragItem>> items, UIWindow* window, CGPoint location)
        : items_(std::move(items)), window_(window), location_(location) {}
    const std::vector<std::shared_ptr<UIDragItem>>& items() const { return items_; }
    /// Whether some item conforms to one of the types.
    bool hasItemsConformingToTypeIdentifiers(const std::vector<std::string>& typeIdentifiers) const;
    /// Where the drop is, in the view's coordinates (the window's for nullptr).
    CGPoint locationInView(const UIView* view) const;
    /// Whether any item may load as an object of the class (UIImage is supported).
    template <class T>
    bool canLoadObjectsOfClass() const;
    /// Loads every item that may load as the class, on a worker queue, and hands
    /// the results to the completion on the main queue, in item order; an item
    /// that turns out unreadable gives nullptr in its place.
    template <class T>
    void loadObjectsOfClass(std::function<void(std::vector<std::shared_ptr<T>>)> completion) const;

private:
    std::vector<std::shared_ptr<UIDragItem>> items_;
    UIWindow* window_;
    CGPoint location_;
};

template <>
bool UIDropSession::canLoadObjectsOfClass<UIImage>() const;
template <>
void UIDropSession::loadObjectsOfClass<UIImage>(
    std::function<void(std::vector<std::shared_ptr<UIImage>>)> completion) const;

class UIDropInteraction;

class UIDropInteractionDelegate {
public:
    virtual ~UIDropInteractionDelegate() = default;
    virtual bool canHandleSession(UIDropInteraction*, const UIDropSession&) { return true; }
    virtual void sessionDidEnter(UIDropInteraction*, const UIDropSession&) {}
    /// Default: cancel, so a delegate must propose to receive drops.
    virtual UIDropProposal sessionDidUpdate(UIDropInteraction*, const UIDropSession&) {
        return UIDropProposal(UIDropOperationCancel);
    }
    virtual void sessionDidExit(UIDropInteraction*, const UIDropSession&) {}
    virtual void performDrop(UIDropInteraction*, const UIDropSession& session) = 0;
    virtual void sessionDidEnd(UIDropInteraction*, const UIDropSession&) {}
};

class UIDropInteraction : public UIInteraction {
public:
    explicit UIDropInteraction(std::weak_ptr<UIDropInteractionDelegate> delegate) : delegate_(std::move(delegate)) {}
    std::shared_ptr<UIDropInteractionDelegate> delegate() const { return delegate_.lock(); }

    /// Offers a drop at `location` (window coordinates) to the window's views as
    /// described above; true when one of them performed it.
    static bool deliverDrop(UIWindow& window, std::vector<std::shared_ptr<UIDragItem>> items, CGPoint location);

private:
    std::weak_ptr<UIDropInteractionDelegate> delegate_;
};

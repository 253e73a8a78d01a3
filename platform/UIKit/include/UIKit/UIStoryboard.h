#pragma once
// Storyboards as registries of code: a storyboard is registered under a name
// with a function that declares its scenes (controller factories by
// identifier), its initial scene and its segues. Instantiating a scene calls
// its factory; performing a segue builds the destination, lets the source
// prepare, and shows, presents or runs the custom segue.

#include <UIKit/UIViewController.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UIStoryboard;

enum UIStoryboardSegueKind {
    UIStoryboardSegueKindShow,        // push in a navigation controller, else present
    UIStoryboardSegueKindPresent,     // modal
    UIStoryboardSegueKindShowDetail,  // replaces the top of the stack
    UIStoryboardSegueKindCustom,      // a segue object from the factory
    UIStoryboardSegueKindUnwind,      // back to a controller with the unwind action
};

class UIStoryboardSegue {
public:
    UIStoryboardSegue(std::string identifier, std::shared_ptr<UIViewController> source,
                      std::shared_ptr<UIViewController> destination)
        : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}
    virtual ~UIStoryboardSegue() = default;
    static std::shared_ptr<UIStoryboardSegue> segueWithIdentifier(const std::string& identifier,
                                                                  std::shared_ptr<UIViewController> source,
                                                                  std::shared_ptr<UIViewController> destination,
                                                                  std::function<void()> performHandler);
    const std::string& identifier() const { return identifier_; }
    UIViewController* sourceViewController() const { return source_.get(); }
    UIViewController* destinationViewController() const { return destination_.get(); }
    std::shared_ptr<UIViewController> destination() const { return destination_; }
    std::shared_ptr<UIViewController> source() const { return source_; }
    /// Shows the destination (subclasses override for custom segues).
    virtual void perform();

    UIStoryboardSegueKind kind = UIStoryboardSegueKindShow;
    bool animated = true;
    std::string unwindAction;
    std::function<void()> performHandler;

private:
    std::string identifier_;
    std::shared_ptr<UIViewController> source_, destination_;
};
using UIStoryboardSegueRef = std::shared_ptr<UIStoryboardSegue>;

class UIStoryboard : public std::enable_shared_from_this<UIStoryboard> {
public:
    using SceneFactory = std::function<std::shared_ptr<UIViewController>()>;
    using SegueFactory =
        std::function<UIStoryboardSegueRef(const std::string& identifier, std::shared_ptr<UIViewController> source,
                                           std::shared_ptr<UIViewController> destination)>;

    /// Registers (or replaces) the storyboard `name`; `define` declares its scenes.
    static void registerStoryboard(const std::string& name, std::function<void(UIStoryboard&)> define);
    static void unregisterStoryboard(const std::string& name);
    /// Throws NSException (NSInvalidArgumentException) when no storyboard has that name.
    static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name, const void* bundle = nullptr);

    // Declaring.
    void addScene(const std::string& identifier, SceneFactory factory);
    void setInitialScene(const std::string& identifier) { initial_ = identifier; }
    void addSegue(const std::string& sourceScene, const std::string& identifier, const std::string& destinationScene,
                  UIStoryboardSegueKind kind = UIStoryboardSegueKindShow, SegueFactory custom = {});
    void addUnwindSegue(const std::string& sourceScene, const std::string& identifier, const std::string& action);

    // Using.
    const std::string& name() const { return name_; }
    std::shared_ptr<UIViewController> instantiateInitialViewController();
    /// Throws NSException (NSInvalidArgumentException) for an unknown identifier.
    std::shared_ptr<UIViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    /// Throws NSException (NSInvalidArgumentException) when the source's
    /// scene has no segue with that identifier.
    void performSegue(UIViewController* source, const std::string& identifier, const std::shared_ptr<void>& sender);

private:
    struct SegueDef {
        std::string destination;
        UIStoryboardSegueKind kind;
        SegueFactory custom;
        std::string unwindAction;
    };
    std::string name_, initial_;
    std::map<std::string, SceneFactory> scenes_;
    std::map<std::string, std::map<std::string, SegueDef>> segues_;
};

/// Nibs as registries of code: a builder makes the nib's top-level objects
/// for an owner and connects the owner's outlets and actions.
class UINib {
public:
    using Builder = std::function<std::vector<std::shared_ptr<UIResponder>>(UIResponder* owner)>;
    static void registerNib(const std::string& name, Builder builder);
    static void unregisterNib(const std::string& name);
    /// nullptr when no nib has that name.
    static std::shared_ptr<UINib> nibWithNibName(const std::string& name, const void* bundle = nullptr);
    /// Builds the objects and sends awakeFromNib to every view in them.
    std::vector<std::shared_ptr<UIResponder>> instantiateWithOwner(UIResponder* owner);
    /// The bundle's loadNibNamed: throws NSException
    /// (NSInternalInconsistencyException) when the nib is missing.
    static std::vector<std::shared_ptr<UIResponder>> loadNibNamed(const std::string& name, UIResponder* owner);
    const std::string& name() const { return name_; }

private:
    std::string name_;
    Builder builder_;
};

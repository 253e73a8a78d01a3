#pragma once
// The base controller of an editor's slide-up tool panels. A panel shows a
// child panel with a short fade (optionally sliding it up from 100 points
// below while the presenting panel fades out), can stack a further panel on
// the deepest open one, and closes children the same way in reverse. Its
// delegate hears of each child shown and dismissed. Panels never add views:
// the host places every panel's view beforehand (hidden or transparent).

#include <UIKit/UIViewController.h>

#include <memory>

class MQEditorPanel;
class NSLayoutConstraint;
class UIButton;

class MQEditorPanelDelegate {
public:
    virtual ~MQEditorPanelDelegate() = default;
    virtual void editorPanelWillShow(MQEditorPanel* panel) = 0;
    virtual void editorPanelDidShow(MQEditorPanel* panel) = 0;
    virtual void editorPanelWillDismiss(MQEditorPanel* panel) = 0;
    virtual void editorPanelDidDismiss(MQEditorPanel* panel) = 0;
};

class MQEditorPanel : public UIViewController {
public:
    MQEditorPanel();
    explicit MQEditorPanel(const std::string& nibName);

    // Nib outlets.
    std::shared_ptr<NSLayoutConstraint> topMargin;
    std::shared_ptr<NSLayoutConstraint> bottomMargin;
    std::shared_ptr<NSLayoutConstraint> widthConstraint;

    std::shared_ptr<MQEditorPanel> currentEditorPanel() const { return currentEditorPanel_.lock(); }
    bool currentEditorPanelDidSlide = false;
    /// Held weakly: a host that owns its panels and is their delegate makes no cycle.
    std::shared_ptr<MQEditorPanelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQEditorPanelDelegate> d) { delegate_ = std::move(d); }
    /// The panel that showed this one (held while this one is shown).
    std::shared_ptr<MQEditorPanel> owner;
    double defaultTransitionSpeed = 0.25;

    /// Whether the main screen is less than 750 points high.
    static bool needsShortControls();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    virtual CGPoint center();
    virtual CGFloat idealWidth();
    virtual void didTapButton(UIButton* sender);
    virtual void didShow();
    virtual void didDismiss();
    virtual void updateViewToModel();
    virtual void updateModelToView();
    virtual void push(const std::shared_ptr<MQEditorPanel>& panel, bool slide);
    virtual void show(const std::shared_ptr<MQEditorPanel>& panel, bool slide, bool stack);
    virtual void dismiss(bool slide);
    virtual void pop(bool slide);
    virtual void dismiss(const std::shared_ptr<MQEditorPanel>& panel, bool slide);

private:
    std::shared_ptr<MQEditorPanel> sharedPanel() { return std::static_pointer_cast<MQEditorPanel>(shared_from_this()); }
    std::weak_ptr<MQEditorPanel> currentEditorPanel_;
    std::weak_ptr<MQEditorPanelDelegate> delegate_;
};

#pragma once
// StylesManagerViewController: the modal screen on which the user hides
// styles from the strip and the swipe cycle (a tap switches a style on or
// off) and puts them in another order (a long press lifts a row, which follows
// the finger up and down until it is dropped). Every change goes to the data
// source at once; the delegate hears once that the screen closed, whether by
// its done button or by the sheet being swiped away.
//
// Made with make() (the "StylesManager" scene); set the data source and the
// delegate, then present it.
#include "app/rendering/StylesManagerViewControllerDatasource.h"

#include <Foundation/NSIndexPath.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UILabel.h>
#include <UIKit/UITableView.h>
#include <UIKit/UIViewController.h>

#include <memory>
#include <optional>

class StylesManagerTableViewCell;

class StylesManagerVCDelegate {
public:
    virtual ~StylesManagerVCDelegate() = default;
    virtual void didDismissStylesManagerVC() = 0;
};

class StylesManagerViewController : public UIViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate,
                                    public UIAdaptivePresentationControllerDelegate {
public:
    /// Reuse identifier of the rows.
    static constexpr const char* kManagedStyleCell = "ManagedStyle";
    /// Length of the lift and drop animations.
    static constexpr double kMoveAnimationDuration = 0.25;

    static std::shared_ptr<StylesManagerViewController> make();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override;

    /// The done button's action: tells the delegate, then closes the screen.
    void doneAndCloseStylesManager(UIButton* sender);
    /// The sheet was swiped away: tells the delegate.
    void presentationControllerDidDismiss(UIPresentationController* controller) override;

    // Table
    long numberOfRowsInSection(UITableView* tableView, long section) override;
    UITableViewCellRef cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

    // Moving a row (points in the table's coordinates)
    void longPressed(UIGestureRecognizer* recognizer);
    void selectCellToMoveAtInitialPoint(CGPoint point);
    void moveCellSnapshotAtPoint(CGPoint point);
    void endCellMovingToFinishPoint(CGPoint point);
    std::shared_ptr<UIView> cellSnapshotFromCell(const std::shared_ptr<UITableViewCell>& cell);

    bool cellNeedToShow() const { return cellNeedToShow_; }
    void setCellNeedToShow(bool v) { cellNeedToShow_ = v; }
    std::shared_ptr<StylesManagerViewControllerDatasource> datasource() const { return datasource_.lock(); }
    void setDatasource(std::weak_ptr<StylesManagerViewControllerDatasource> d) { datasource_ = std::move(d); }
    std::shared_ptr<StylesManagerVCDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<StylesManagerVCDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<UITableView>& stylesTableView() const { return stylesTableView_; }
    const std::optional<NSIndexPath>& movedStyleStartIndex() const { return movedStyleStartIndex_; }
    const std::shared_ptr<UIView>& cellSnapshot() const { return cellSnapshot_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIButton>& doneButton() const { return doneButton_; }
    const std::shared_ptr<UILongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }

private:
    std::weak_ptr<StylesManagerViewController> weakSelf();

    bool cellNeedToShow_ = false;
    std::weak_ptr<StylesManagerViewControllerDatasource> datasource_;
    std::weak_ptr<StylesManagerVCDelegate> delegate_;
    std::shared_ptr<UITableView> stylesTableView_;
    std::optional<NSIndexPath> movedStyleStartIndex_;
    std::shared_ptr<UIView> cellSnapshot_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> doneButton_;
    std::shared_ptr<UILongPressGestureRecognizer> longPress_;
};

#pragma once
// The cells of the button collection view, one kind per record kind: simple
// buttons (icon and label, optionally toggling), multistate buttons (a state
// per tap), expanding buttons (a tap shows or hides their children in the
// same row) and spacers. A selected button shows a small white bar under its
// label. Each cell is re-bound to a record by set().

#include <UIKit/UICollectionView.h>

#include <memory>
#include <string>

class MQButtonCollectionView;
class MQButtonCollectionViewCellItemRecord;
class UIGestureRecognizer;
class UIImageView;
class UILabel;

class MQButtonCollectionViewCellItem : public UICollectionViewCell {
public:
    explicit MQButtonCollectionViewCellItem(CGRect frame = CGRectZero);
    /// Builds the prototype layout: icon above, label below.
    virtual void buildPrototype();

    std::shared_ptr<MQButtonCollectionView> owner() const { return owner_.lock(); }
    void setOwner(const std::shared_ptr<MQButtonCollectionView>& owner) { owner_ = owner; }
    std::shared_ptr<MQButtonCollectionViewCellItemRecord> record() const { return record_.lock(); }
    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<UIImageView>& icon() const { return icon_; }
    const std::shared_ptr<UILabel>& label() const { return label_; }
    /// The selection bar (made at first use).
    std::shared_ptr<UIView> highlight();

    /// Binds the cell to the record and shows it.
    void set(const std::shared_ptr<MQButtonCollectionViewCellItemRecord>& record);
    void setLabelText(const std::string& text);
    void updateHighlight();
    virtual double displayWidth() const;
    /// 0: into view, centring when it would overflow; 1: just into view.
    void scrollTo(int mode);
    virtual void tapButton(UIView* sender) { (void)sender; }
    virtual void willDisplay() {}
    void layoutSubviews() override;

protected:
    virtual void configure(MQButtonCollectionViewCellItemRecord& record) = 0;
    std::shared_ptr<MQButtonCollectionViewCellItem> selfRef() {
        return std::static_pointer_cast<MQButtonCollectionViewCellItem>(shared_from_this());
    }
    std::string identifier_;

private:
    std::weak_ptr<MQButtonCollectionView> owner_;
    std::weak_ptr<MQButtonCollectionViewCellItemRecord> record_;
    std::shared_ptr<UIImageView> icon_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIView> highlight_;
    std::shared_ptr<UIGestureRecognizer> tap_;
};

class MQButtonCollectionViewCellSimpleButton : public MQButtonCollectionViewCellItem {
public:
    using MQButtonCollectionViewCellItem::MQButtonCollectionViewCellItem;
    void tapButton(UIView* sender) override;

protected:
    void configure(MQButtonCollectionViewCellItemRecord& record) override;
};

class MQButtonCollectionViewCellMultistateButton : public MQButtonCollectionViewCellItem {
public:
    using MQButtonCollectionViewCellItem::MQButtonCollectionViewCellItem;
    void tapButton(UIView* sender) override;

protected:
    void configure(MQButtonCollectionViewCellItemRecord& record) override;
};

class MQButtonCollectionViewCellExpandingButton : public MQButtonCollectionViewCellItem {
public:
    using MQButtonCollectionViewCellItem::MQButtonCollectionViewCellItem;
    void buildPrototype() override;
    const std::shared_ptr<UIImageView>& stackedBackground() const { return stackedBackground_; }
    void tapButton(UIView* sender) override;
    double displayWidth() const override;
    /// Icon, label and stacked background for the expansion state.
    void update();
    void setExpanded(bool expanded, bool scrollTo);

protected:
    void configure(MQButtonCollectionViewCellItemRecord& record) override;

private:
    std::shared_ptr<UIImageView> stackedBackground_;
};

class MQButtonCollectionViewCellSpacer : public MQButtonCollectionViewCellItem {
public:
    using MQButtonCollectionViewCellItem::MQButtonCollectionViewCellItem;

protected:
    void configure(MQButtonCollectionViewCellItemRecord& record) override;
};

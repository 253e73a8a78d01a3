#pragma once
// The model behind the button collection view: a tree of item records, one
// per button or spacer of the strip. A record holds what its cell shows, its
// selection and selection group, and (for an expanding button) its children
// and whether they are shown. Records decide which buttons a newly selected
// one deselects, and when a collapsed expanding button stands for a selected
// child.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MQButtonCollectionViewCellItem;
class UIImage;

/// One label a button may show, with the width of the button showing it.
struct MQButtonCollectionViewCellItemRecordLabelTextAndWidth {
    std::string labelText;
    double width = 0;
    static MQButtonCollectionViewCellItemRecordLabelTextAndWidth labelTextAndWidth(const std::string& text,
                                                                                   double width) {
        return {text, width};
    }
};

class MQButtonCollectionViewCellItemRecord : public std::enable_shared_from_this<MQButtonCollectionViewCellItemRecord> {
public:
    using RecordRef = std::shared_ptr<MQButtonCollectionViewCellItemRecord>;
    virtual ~MQButtonCollectionViewCellItemRecord() = default;

    bool showSelectionIndicator = false;
    bool isSelected = false;
    bool isAltered = false;
    bool exclusiveSelection = false;
    std::string identifier;
    /// Empty: no group (equal to nothing).
    std::string selectionGroup;
    double width = 100.0;
    unsigned long long depth = 0;
    long long index = -1;
    std::weak_ptr<MQButtonCollectionViewCellItem> cell;

    virtual MQButtonCollectionViewCellItemRecord* itemRecordWithIdentifier(const std::string& identifier);
    virtual std::vector<RecordRef> flatten(bool visibleOnly);
    virtual std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth> labelsAndWidths() const;
    virtual bool isAnyChildSelected_recurse() const { return showSelectionIndicator && isSelected; }
    virtual bool isAnyChildSelected() const { return isAnyChildSelected_recurse(); }
    virtual bool isSelfOrChildInSameSelectionGroup(const MQButtonCollectionViewCellItemRecord& r) const;
    /// r was selected with exclusive selection; deselect when in r's group.
    virtual void updateSelectionIndicatorForNewlySelectedRecord(const MQButtonCollectionViewCellItemRecord& r);

protected:
    bool sameGroupAs(const MQButtonCollectionViewCellItemRecord& r) const {
        return !selectionGroup.empty() && selectionGroup == r.selectionGroup;
    }
    void updateCellHighlight();
};

class MQButtonCollectionViewCellSpacerRecord : public MQButtonCollectionViewCellItemRecord {
public:
    MQButtonCollectionViewCellSpacerRecord() { width = 10.0; }
    std::shared_ptr<UIImage> image;
};

class MQButtonCollectionViewCellSimpleButtonRecord : public MQButtonCollectionViewCellItemRecord {
public:
    bool togglesSelection = false;
    std::string labelText;
    std::shared_ptr<UIImage> image;
    std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth> labelsAndWidths() const override;
};

class MQButtonCollectionViewCellMultistateButtonRecord : public MQButtonCollectionViewCellItemRecord {
public:
    std::vector<std::string> stateIdentifiers, labelTexts;
    std::vector<std::shared_ptr<UIImage>> images;
    unsigned long long currentState = 0;
    MQButtonCollectionViewCellItemRecord* itemRecordWithIdentifier(const std::string& identifier) override;
    std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth> labelsAndWidths() const override;
    bool isAnyChildSelected_recurse() const override { return showSelectionIndicator; }
};

class MQButtonCollectionViewCellExpandingButtonRecord : public MQButtonCollectionViewCellItemRecord {
public:
    bool expanded = false;
    bool parentIsSelectable = false;
    bool collapseWhenParentIsExpanded = true;
    std::vector<std::string> labelTexts;
    std::vector<std::shared_ptr<UIImage>> images;
    std::shared_ptr<UIImage> backgroundImage;
    std::vector<RecordRef> children;

    MQButtonCollectionViewCellItemRecord* itemRecordWithIdentifier(const std::string& identifier) override;
    std::vector<RecordRef> flatten(bool visibleOnly) override;
    std::vector<MQButtonCollectionViewCellItemRecordLabelTextAndWidth> labelsAndWidths() const override;
    bool isAnyChildSelected_recurse() const override;
    bool isAnyChildSelected() const override;
    bool isSelfOrChildInSameSelectionGroup(const MQButtonCollectionViewCellItemRecord& r) const override;
    void updateSelectionIndicatorForNewlySelectedRecord(const MQButtonCollectionViewCellItemRecord& r) override;
};

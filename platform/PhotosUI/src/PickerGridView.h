#pragma once
// The picker's grid: square thumbnails in rows of four, drawn for the
// visible part only (the view is a scroll view whose content is the whole
// grid), selected cells marked with a check. Thumbnails are made on first
// sight and kept while the grid shows the same assets; an asset whose file is
// missing or cannot be decoded shows the damage sign.

#include <Photos/PHAsset.h>
#include <UIKit/UIScrollView.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class UIImage;

namespace photosui {

class PickerGridView : public UIScrollView {
public:
    static constexpr int kColumns = 4;
    static constexpr CGFloat kSpacing = 2;

    explicit PickerGridView(CGRect frame);
    void setAssets(std::vector<PHAssetRef> assets);
    void setSelected(std::vector<std::string> identifiers);
    /// Cell i in the grid's content coordinates.
    CGRect cellFrame(size_t i) const;
    /// The asset index under a point of the content, or -1.
    long indexAtPoint(CGPoint p) const;
    std::function<void(size_t)> onTap;

    void drawRect(CGRect rect) override;
    void setBounds(CGRect bounds) override;
    void setFrame(CGRect frame) override;

private:
    CGFloat cellSide() const;
    void updateContentSize();
    std::shared_ptr<UIImage> thumbnail(size_t i);

    std::vector<PHAssetRef> assets_;
    std::vector<std::string> selected_;
    std::map<size_t, std::shared_ptr<UIImage>> thumbnails_;
    std::set<size_t> damaged_;  // assets whose file is missing or cannot be decoded
};

}  // namespace photosui

#pragma once
// StyleUIModel: one entry of a style list as the user interface shows it (the
// style strip, the swipe selection, the styles manager). Archivable: the name,
// display name, child entries, hidden flag and index are kept; the icon, the
// "new" flag and the pack are not.
#include <Foundation/NSKeyedArchiver.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UIImage;
class MQLineoStylePackModel;
class StyleUIModel;
using StyleUIModelRef = std::shared_ptr<StyleUIModel>;

class StyleUIModel : public NSCoding {
public:
    /// The class name archives carry; registered with the keyed archiver on first use.
    static constexpr const char* kClassName = "StyleUIModel";
    static void registerForArchiving();

    StyleUIModel() = default;
    /// Name and display name set; the icon, or the bundle image "Test Style" when none is given.
    static StyleUIModelRef newStyleWithName(const std::string& name, std::shared_ptr<UIImage> icon);
    /// Sample lists for layout work: five titles and a pack of five items; five titles.
    static std::vector<StyleUIModelRef> dummyStyles();
    static std::vector<StyleUIModelRef> dummyOwnedStyles();

    std::string className() const override { return kClassName; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;

    const std::string& styleName() const { return styleName_; }
    void setStyleName(std::string v) { styleName_ = std::move(v); }
    const std::string& styleDisplayName() const { return styleDisplayName_; }
    void setStyleDisplayName(std::string v) { styleDisplayName_ = std::move(v); }
    const std::shared_ptr<UIImage>& icon() const { return icon_; }
    void setIcon(std::shared_ptr<UIImage> v) { icon_ = std::move(v); }
    bool userDisabled() const { return userDisabled_; }
    void setUserDisabled(bool v) { userDisabled_ = v; }
    bool unusedAndNew() const { return unusedAndNew_; }
    void setUnusedAndNew(bool v) { unusedAndNew_ = v; }
    uint64_t masterArrayIndex() const { return masterArrayIndex_; }
    void setMasterArrayIndex(uint64_t v) { masterArrayIndex_ = v; }
    std::shared_ptr<MQLineoStylePackModel> pack() const { return pack_.lock(); }
    void setPack(const std::shared_ptr<MQLineoStylePackModel>& v) { pack_ = v; }
    std::vector<StyleUIModelRef>& childStyles() { return childStyles_; }
    const std::vector<StyleUIModelRef>& childStyles() const { return childStyles_; }

private:
    std::string styleName_, styleDisplayName_;
    std::shared_ptr<UIImage> icon_;
    bool userDisabled_ = false;
    bool unusedAndNew_ = false;
    uint64_t masterArrayIndex_ = 0;
    std::weak_ptr<MQLineoStylePackModel> pack_;
    std::vector<StyleUIModelRef> childStyles_;
};

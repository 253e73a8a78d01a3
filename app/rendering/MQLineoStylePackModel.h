/*
 * Holds one pack as plain data: texts, an icon and an ordered list of styles. It is filled after
 * creation, through the setters or by appending to the list that the non-const childStyles()
 * exposes, which is how MQLineoStyleSets::build adds the children. There is no locking and no
 * change notice, so a holder of the shared pointer sees edits made through another.
 */
#pragma once
// MQLineoStylePackModel: a style pack of the style set (a named group of
// styles of one kind, shown together in the styles manager).
#include "MQLineoSettingsV3.h"

#include <memory>
#include <string>
#include <vector>

class UIImage;

class MQLineoStylePackModel {
public:
    static std::shared_ptr<MQLineoStylePackModel> make() { return std::make_shared<MQLineoStylePackModel>(); }

    const std::string& packName() const { return packName_; }
    void setPackName(std::string v) { packName_ = std::move(v); }
    const std::string& packKey() const { return packKey_; }
    void setPackKey(std::string v) { packKey_ = std::move(v); }
    const std::string& packDescription() const { return packDescription_; }
    void setPackDescription(std::string v) { packDescription_ = std::move(v); }
    const std::string& iconImageName() const { return iconImageName_; }
    void setIconImageName(std::string v) { iconImageName_ = std::move(v); }
    const std::shared_ptr<UIImage>& icon() const { return icon_; }
    void setIcon(std::shared_ptr<UIImage> v) { icon_ = std::move(v); }
    /// The pack's styles in order.
    std::vector<MQLineoSettingsV3Ref>& childStyles() { return childStyles_; }
    const std::vector<MQLineoSettingsV3Ref>& childStyles() const { return childStyles_; }
    void setChildStyles(std::vector<MQLineoSettingsV3Ref> v) { childStyles_ = std::move(v); }

private:
    std::string packName_, packKey_, packDescription_, iconImageName_;
    // Null until setIcon is called. It is independent of iconImageName_: setting either one leaves
    // the other as it was.
    std::shared_ptr<UIImage> icon_;
    std::vector<MQLineoSettingsV3Ref> childStyles_;
};
using MQLineoStylePackModelRef = std::shared_ptr<MQLineoStylePackModel>;

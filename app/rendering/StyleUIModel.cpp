/*
 * Builds the entries the style lists show and carries them to and from a keyed archive.
 * newStyleWithName registers the class with the archiver before it makes an entry, so an archive
 * that names the class can be turned back into objects. Child entries are archived with their
 * parent, so a pack entry and its items come back together.
 */
#include "StyleUIModel.h"

#include <UIKit/UIImage.h>

#include <mutex>

void StyleUIModel::registerForArchiving() {
    static std::once_flag once;
    std::call_once(once,
                   [] { NSKeyedArchiver::registerClass(kClassName, [] { return std::make_shared<StyleUIModel>(); }); });
}

StyleUIModelRef StyleUIModel::newStyleWithName(const std::string& name, std::shared_ptr<UIImage> icon) {
    registerForArchiving();
    auto style = std::make_shared<StyleUIModel>();
    style->styleName_ = name;
    style->styleDisplayName_ = name;
    style->icon_ = icon ? std::move(icon) : UIImage::imageNamed("Test Style");
    return style;
}

std::vector<StyleUIModelRef> StyleUIModel::dummyOwnedStyles() {
    std::vector<StyleUIModelRef> styles;
    for (int i = 1; i <= 5; ++i) styles.push_back(newStyleWithName("Title " + std::to_string(i), nullptr));
    return styles;
}

std::vector<StyleUIModelRef> StyleUIModel::dummyStyles() {
    auto styles = dummyOwnedStyles();
    auto pack = newStyleWithName("A Pack", nullptr);
    for (int i = 1; i <= 5; ++i) pack->childStyles().push_back(newStyleWithName("Item " + std::to_string(i), nullptr));
    styles.push_back(pack);
    return styles;
}

void StyleUIModel::encodeWithCoder(NSCoder& coder) const {
    coder.encodePlist(Plist(styleName_), "styleName");
    coder.encodePlist(Plist(styleDisplayName_), "styleDisplayName");
    coder.encodeObjects(std::vector<NSCodingRef>(childStyles_.begin(), childStyles_.end()), "childStyles");
    coder.encodeBool(userDisabled_, "userDisabled");
    coder.encodeInteger(long(masterArrayIndex_), "masterArrayIndex");
}

bool StyleUIModel::initWithCoder(const NSCoder& coder) {
    styleName_ = coder.decodePlistForKey("styleName").stringValue();
    styleDisplayName_ = coder.decodePlistForKey("styleDisplayName").stringValue();
    childStyles_.clear();
    // A child of another type fails the whole decode. By then the names and any earlier children
    // have been replaced, so an object that answered false is only partly filled.
    for (const auto& child : coder.decodeObjectsForKey("childStyles")) {
        auto entry = std::dynamic_pointer_cast<StyleUIModel>(child);
        if (!entry) return false;
        childStyles_.push_back(entry);
    }
    userDisabled_ = coder.decodeBoolForKey("userDisabled");
    masterArrayIndex_ = uint64_t(coder.decodeIntegerForKey("masterArrayIndex"));
    // The archive does not hold these, so they are cleared in case the object carried values from
    // before.
    icon_ = nullptr;
    unusedAndNew_ = false;
    pack_.reset();
    return true;
}

/*
 * Builds and splits identifiers of the form keySpace/key and filters item lists, skipping null
 * entries and keeping the order of matches.
 */
#include <AVFoundation/AVMetadataItem.h>

std::string AVMetadataItem::identifier() const {
    if (key_.empty()) return {};
    return keySpace_ + "/" + key_;
}

std::string AVMetadataItem::stringValue() const {
    if (value_.isString() || value_.isNumber()) return value_.stringValue();
    return {};
}

// The common key space acts as a wildcard: an item then matches on its key or its common key,
// whatever space it is in. An empty keySpace matches the plain key in any space.
std::vector<AVMetadataItemRef> AVMetadataItem::metadataItemsFromArray(const std::vector<AVMetadataItemRef>& items,
                                                                      const std::string& key,
                                                                      const std::string& keySpace) {
    std::vector<AVMetadataItemRef> out;
    for (const auto& i : items)
        if (i && (i->key() == key || (keySpace == AVMetadataKeySpaceCommon && i->commonKey() == key)) &&
            (keySpace.empty() || i->keySpace() == keySpace || keySpace == AVMetadataKeySpaceCommon))
            out.push_back(i);
    return out;
}

std::vector<AVMetadataItemRef> AVMetadataItem::metadataItemsFromArrayFilteredByIdentifier(
    const std::vector<AVMetadataItemRef>& items, const std::string& identifier) {
    std::vector<AVMetadataItemRef> out;
    for (const auto& i : items)
        if (i && i->identifier() == identifier) out.push_back(i);
    return out;
}

// Splits at the first slash, so "a/b/c" gives space "a" and key "b/c". Without a slash only the
// key changes.
void AVMutableMetadataItem::setIdentifier(const std::string& identifier) {
    auto slash = identifier.find('/');
    if (slash == std::string::npos) {
        key_ = identifier;
        return;
    }
    keySpace_ = identifier.substr(0, slash);
    key_ = identifier.substr(slash + 1);
}

/*
 * Carries descriptive metadata, such as a title or a content identifier, as single items or as a
 * group tied to a time range. An item is filled through the mutable subclass, then handed on as a
 * shared pointer to the read-only base, which is what the filters and the groups take. Sharing the
 * pointer does not copy the item, and its fields have no lock, so finish the setters before
 * another thread reads it.
 */
#pragma once
// Metadata items (key, key space, identifier, value, data type) and timed
// groups of them. Values are property-list values: strings, numbers, dates
// or data.

#include <CoreMedia/CMTimeRange.h>
#include <Foundation/Plist.h>

#include <memory>
#include <string>
#include <vector>

inline const char* const AVMetadataKeySpaceCommon = "comn";
inline const char* const AVMetadataKeySpaceQuickTimeMetadata = "mdta";
inline const char* const AVMetadataKeySpaceQuickTimeUserData = "udta";

inline const char* const AVMetadataCommonKeyCreationDate = "creationDate";
inline const char* const AVMetadataCommonKeyTitle = "title";
inline const char* const AVMetadataCommonKeyMake = "make";
inline const char* const AVMetadataCommonKeyModel = "model";
inline const char* const AVMetadataCommonKeySoftware = "software";
inline const char* const AVMetadataCommonKeyIdentifier = "identifier";

inline const char* const AVMetadataQuickTimeMetadataKeyContentIdentifier = "com.apple.quicktime.content.identifier";

inline const char* const kCMMetadataBaseDataType_UTF8 = "com.apple.metadata.datatype.UTF-8";
inline const char* const kCMMetadataBaseDataType_SInt8 = "com.apple.metadata.datatype.int8";
inline const char* const kCMMetadataBaseDataType_SInt16 = "com.apple.metadata.datatype.int16";
inline const char* const kCMMetadataBaseDataType_SInt32 = "com.apple.metadata.datatype.int32";
inline const char* const kCMMetadataBaseDataType_SInt64 = "com.apple.metadata.datatype.int64";
inline const char* const kCMMetadataBaseDataType_Float32 = "com.apple.metadata.datatype.float32";
inline const char* const kCMMetadataBaseDataType_Float64 = "com.apple.metadata.datatype.float64";

class AVMetadataItem {
public:
    // Being virtual, it also makes the class polymorphic, so std::dynamic_pointer_cast can tell
    // whether a base pointer holds a mutable item.
    virtual ~AVMetadataItem() = default;

    const std::string& key() const { return key_; }
    const std::string& keySpace() const { return keySpace_; }
    /// "keySpace/key", as the platform forms identifiers.
    std::string identifier() const;
    const Plist& value() const { return value_; }
    const std::string& dataType() const { return dataType_; }
    /// The common key this item also answers to ("" when none).
    const std::string& commonKey() const { return commonKey_; }
    CMTime time() const { return time_; }
    CMTime duration() const { return duration_; }

    std::string stringValue() const;
    /// The value as a number (NaN-free: 0 for non-numbers).
    double numberValue() const { return value_.doubleValue(); }

    // The list must hold base pointers: a vector of AVMutableMetadataItem pointers does not
    // convert to this type, so collect items as AVMetadataItemRef from the start.
    static std::vector<std::shared_ptr<AVMetadataItem>> metadataItemsFromArray(
        const std::vector<std::shared_ptr<AVMetadataItem>>& items, const std::string& key, const std::string& keySpace);
    static std::vector<std::shared_ptr<AVMetadataItem>> metadataItemsFromArrayFilteredByIdentifier(
        const std::vector<std::shared_ptr<AVMetadataItem>>& items, const std::string& identifier);

protected:
    std::string key_, keySpace_, dataType_, commonKey_;
    Plist value_;
    // Both start invalid rather than zero, so an item that was never given a time differs from one
    // placed at time zero.
    CMTime time_ = kCMTimeInvalid, duration_ = kCMTimeInvalid;
    // Gives that struct write access to the protected fields of a plain item, which has no
    // setters, and to commonKey_, for which the mutable subclass has none either.
    friend struct AVMetadataItemAccess;
};

class AVMutableMetadataItem : public AVMetadataItem {
public:
    static std::shared_ptr<AVMutableMetadataItem> metadataItem() { return std::make_shared<AVMutableMetadataItem>(); }
    // Changes key_ alone; a common key the item already has stays as it was.
    void setKey(std::string key) { key_ = std::move(key); }
    void setKeySpace(std::string keySpace) { keySpace_ = std::move(keySpace); }
    /// Sets key space and key from "keySpace/key".
    void setIdentifier(const std::string& identifier);
    // Leaves dataType_ untouched, so the caller keeps the two in step: a one-byte integer value
    // goes with setDataType(kCMMetadataBaseDataType_SInt8).
    void setValue(Plist value) { value_ = std::move(value); }
    void setDataType(std::string dataType) { dataType_ = std::move(dataType); }
    void setTime(CMTime time) { time_ = time; }
    void setDuration(CMTime duration) { duration_ = duration; }
};

using AVMetadataItemRef = std::shared_ptr<AVMetadataItem>;

class AVTimedMetadataGroup {
public:
    // The range is stored as given, neither checked nor derived from the items' own times, and an
    // empty list is accepted. The group has no setters, but its items remain shared with whoever
    // else holds them.
    AVTimedMetadataGroup(std::vector<AVMetadataItemRef> items, CMTimeRange timeRange)
        : items_(std::move(items)), timeRange_(timeRange) {}
    static std::shared_ptr<AVTimedMetadataGroup> make(std::vector<AVMetadataItemRef> items, CMTimeRange timeRange) {
        return std::make_shared<AVTimedMetadataGroup>(std::move(items), timeRange);
    }
    const std::vector<AVMetadataItemRef>& items() const { return items_; }
    CMTimeRange timeRange() const { return timeRange_; }

private:
    std::vector<AVMetadataItemRef> items_;
    CMTimeRange timeRange_;
};

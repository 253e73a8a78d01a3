#pragma once
// Options of a fetch: sort order, a typed filter, a limit and whether hidden
// assets are included. Filters are built from typed conditions and turned
// into bound query parameters inside the library; no caller text ever
// reaches the store as a query.

#include <Photos/PhotosTypes.h>

#include <memory>
#include <string>
#include <vector>

/// One sort key. Assets sort by "creationDate", "modificationDate",
/// "duration", "pixelWidth", "pixelHeight" or "favorite"; albums by
/// "localizedTitle", "startDate" or "endDate". Another key raises
/// NSInvalidArgumentException when fetching.
struct NSSortDescriptor {
    std::string key;
    bool ascending = true;
    static NSSortDescriptor sortDescriptorWithKey(std::string key, bool ascending) {
        return NSSortDescriptor{std::move(key), ascending};
    }
};

/// A filter: a condition on one field, or all/any of several filters.
class PHPredicate {
public:
    enum class Kind { mediaType, mediaSubtypesContain, favorite, hidden, title, all, any };

    /// "mediaType == %d"
    static PHPredicate mediaTypeEquals(PHAssetMediaType type);
    /// "(mediaSubtypes & %d) != 0"
    static PHPredicate mediaSubtypesContain(uint32_t flags);
    /// "favorite == %d"
    static PHPredicate favoriteEquals(bool favorite);
    /// "hidden == %d"
    static PHPredicate hiddenEquals(bool hidden);
    /// "title == %@" (an album's localized title; exact, case-sensitive)
    static PHPredicate titleEquals(std::string title);
    /// "a && b && ..."
    static PHPredicate allOf(std::vector<PHPredicate> parts);
    /// "a || b || ..."
    static PHPredicate anyOf(std::vector<PHPredicate> parts);

    Kind kind() const { return kind_; }
    long long intValue() const { return int_; }
    const std::string& text() const { return text_; }
    const std::vector<PHPredicate>& parts() const { return parts_; }
    bool appliesToAssets() const;
    bool appliesToCollections() const;

private:
    static PHPredicate make(Kind kind, long long value, std::string text = {}, std::vector<PHPredicate> parts = {});
    Kind kind_ = Kind::all;
    long long int_ = 0;
    std::string text_;
    std::vector<PHPredicate> parts_;
};

struct PHFetchOptions {
    std::vector<NSSortDescriptor> sortDescriptors;
    std::shared_ptr<PHPredicate> predicate;
    /// 0 means no limit.
    long long fetchLimit = 0;
    bool includeHiddenAssets = false;

    void setPredicate(PHPredicate p) { predicate = std::make_shared<PHPredicate>(std::move(p)); }
};

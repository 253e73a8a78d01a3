#include "PhotoStore.h"

#include "LibraryPaths.h"

#include <AVFoundation/AVMediaFormat.h>
#include <Foundation/NSException.h>
#include <Foundation/ProcessClock.h>
#include <Photos/PhotosTypes.h>

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <unistd.h>
#include <set>
#include <string_view>
#include <variant>

namespace {

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

/// A prepared statement, finalised on scope exit.
class Statement {
public:
    // The length is passed explicitly, so the view need not end in a NUL. Only the first SQL
    // statement in the text is compiled, because the tail pointer is null; a script such as
    // kSchema has to go through sqlite3_exec instead.
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        rc_ = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr);
    }
    // Finalising a null statement is a no-op, so this also holds after a failed prepare. Every
    // statement has to be gone before sqlite3_close, which otherwise refuses with SQLITE_BUSY.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same sqlite3_stmt twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Both tests are needed: SQL that is empty or only a comment prepares with SQLITE_OK but
    // yields no statement.
    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    int code() const { return rc_; }

    Statement& bind(const std::vector<Value>& values) {
        // SQLite numbers parameters from 1, so values[0] goes to the first '?'. The vector must
        // therefore follow the order of the '?' marks in the text.
        for (size_t i = 0; i < values.size(); ++i) bindAt(int(i) + 1, values[i]);
        return *this;
    }
    void bindAt(int index, const Value& v) {
        if (!stmt_) return;
        if (std::holds_alternative<std::nullptr_t>(v))
            sqlite3_bind_null(stmt_, index);
        else if (auto* i = std::get_if<int64_t>(&v))
            sqlite3_bind_int64(stmt_, index, *i);
        else if (auto* d = std::get_if<double>(&v))
            sqlite3_bind_double(stmt_, index, *d);
        else {
            auto& s = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so callers may bind from a
            // temporary list, as in st.bind({key}), and step after it is gone.
            sqlite3_bind_text(stmt_, index, s.data(), int(s.size()), SQLITE_TRANSIENT);
        }
    }
    /// true while a row is available; rc holds the last result code.
    bool step() {
        if (!stmt_) return false;
        // A false result means either the end of the rows or an error. Loops that must tell them
        // apart compare code() with SQLITE_DONE afterwards.
        rc_ = sqlite3_step(stmt_);
        return rc_ == SQLITE_ROW;
    }
    /// Runs to completion; true on success.
    bool run() {
        while (step()) {}
        return rc_ == SQLITE_DONE;
    }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    // A NULL column reads as 0 here and as 0.0 in real(), so columns where NULL has its own
    // meaning need isNull() or optReal() first.
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    std::string text(int col) const {
        // The text is fetched before its byte count, since this call may convert the value to
        // UTF-8 and so change the length. NULL becomes an empty string.
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    std::optional<double> optReal(int col) const {
        if (isNull(col)) return std::nullopt;
        return real(col);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Maps an empty optional to SQL NULL, the counterpart of optReal() on the reading side.
template <class T>
Value opt(const std::optional<T>& v) {
    if (!v) return nullptr;
    return *v;
}

// Returns false in every case, so a caller can report and leave in one statement. A null error
// pointer just drops the message.
bool fail(NSErrorPtr* error, int code, const std::string& what) {
    if (error) *error = photoStoreError(code, what);
    return false;
}

// Prepares, binds and runs one statement, discarding any rows. The error text is read while the
// statement is the last thing used on the connection, because a later call would replace it. A
// constraint violation shows up in run(), not in the prepare. An UPDATE or DELETE that matches no
// row still counts as success.
bool exec(sqlite3* db, const std::string& sql, NSErrorPtr* error, const std::vector<Value>& values = {}) {
    Statement st(db, sql);
    if (!st.ok()) return fail(error, st.code(), sqlite3_errmsg(db));
    st.bind(values);
    if (!st.run()) return fail(error, st.code(), sqlite3_errmsg(db));
    return true;
}

// Rows refer to each other by uuid, which is why the uuid columns are UNIQUE: SQLite demands that
// of a foreign key's target. The cascades remove an asset's resources, memberships and selection
// entry with it, but only on a connection with foreign_keys switched on. The key of members allows
// an asset once per album, and members_asset serves lookups from the asset's side.
const char* kSchema = R"SQL(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE assets (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  media_type INTEGER NOT NULL,
  media_subtypes INTEGER NOT NULL DEFAULT 0,
  pixel_width INTEGER NOT NULL DEFAULT 0,
  pixel_height INTEGER NOT NULL DEFAULT 0,
  duration REAL NOT NULL DEFAULT 0,
  creation_date REAL,
  modification_date REAL NOT NULL,
  added_date REAL NOT NULL,
  latitude REAL,
  longitude REAL,
  altitude REAL,
  favorite INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  source_type INTEGER NOT NULL DEFAULT 1,
  is_local INTEGER NOT NULL DEFAULT 1,
  change_count INTEGER NOT NULL DEFAULT 0);
CREATE INDEX assets_creation ON assets(creation_date);
CREATE TABLE resources (
  id INTEGER PRIMARY KEY,
  asset_uuid TEXT NOT NULL REFERENCES assets(uuid) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  type INTEGER NOT NULL,
  original_filename TEXT NOT NULL,
  uti TEXT NOT NULL,
  file_size INTEGER NOT NULL,
  rel_path TEXT NOT NULL);
CREATE INDEX resources_asset ON resources(asset_uuid);
CREATE TABLE collections (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  type INTEGER NOT NULL,
  subtype INTEGER NOT NULL,
  title TEXT NOT NULL,
  creation_date REAL NOT NULL,
  change_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE members (
  album_uuid TEXT NOT NULL REFERENCES collections(uuid) ON DELETE CASCADE,
  asset_uuid TEXT NOT NULL REFERENCES assets(uuid) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  PRIMARY KEY (album_uuid, asset_uuid));
CREATE INDEX members_asset ON members(asset_uuid);
CREATE TABLE selection (asset_uuid TEXT PRIMARY KEY REFERENCES assets(uuid) ON DELETE CASCADE);
)SQL";

// The order is a contract with readAsset(), which picks columns by number. A column added in the
// middle shifts every later index there.
const char* kAssetColumns =
    "a.uuid, a.media_type, a.media_subtypes, a.pixel_width, a.pixel_height, a.duration, a.creation_date, "
    "a.modification_date, a.added_date, a.latitude, a.longitude, a.altitude, a.favorite, a.hidden, "
    "a.source_type, a.is_local, a.change_count";

// Expects a row selected with kAssetColumns, positioned by a successful step().
PHAssetRecord readAsset(const Statement& st) {
    PHAssetRecord r;
    r.uuid = st.text(0);
    r.mediaType = PHAssetMediaType(st.integer(1));
    r.mediaSubtypes = uint32_t(st.integer(2));
    r.pixelWidth = long(st.integer(3));
    r.pixelHeight = long(st.integer(4));
    r.duration = st.real(5);
    r.creationDate = st.optReal(6);
    r.modificationDate = st.real(7);
    r.addedDate = st.real(8);
    // A location needs both latitude and longitude. A NULL altitude beside them reads as 0.
    if (!st.isNull(9) && !st.isNull(10)) r.location = CLLocation(st.real(9), st.real(10), st.real(11));
    r.favorite = st.integer(12) != 0;
    r.hidden = st.integer(13) != 0;
    r.sourceType = PHAssetSourceType(st.integer(14));
    r.local = st.integer(15) != 0;
    r.changeCount = st.integer(16);
    return r;
}

/// The rule that makes a smart album: a fixed condition on the asset row.
const char* smartRule(PHAssetCollectionSubtype s) {
    using S = PHAssetCollectionSubtype;
    // Each text is pasted into a WHERE clause where assets has the alias a. The flag rules test
    // single bits, so one asset can belong to several albums: media_subtypes 12 is 8 + 4 and
    // matches both the live photo and the screenshot rule. A rule holding a '?' needs a value from
    // smartRuleValue(), and the others must not have one.
    switch (s) {
    case S::smartAlbumPanoramas: return "(a.media_subtypes & 1) != 0";
    case S::smartAlbumVideos: return "a.media_type = 2";
    case S::smartAlbumFavorites: return "a.favorite = 1";
    case S::smartAlbumTimelapses: return "(a.media_subtypes & 262144) != 0";
    case S::smartAlbumAllHidden: return "a.hidden = 1";
    case S::smartAlbumRecentlyAdded: return "a.added_date >= ?";
    case S::smartAlbumSlomoVideos: return "(a.media_subtypes & 131072) != 0";
    // True for each row; the hidden and selection filters that assetSql() adds still apply.
    case S::smartAlbumUserLibrary: return "1";
    case S::smartAlbumScreenshots: return "(a.media_subtypes & 4) != 0";
    case S::smartAlbumDepthEffect: return "(a.media_subtypes & 16) != 0";
    case S::smartAlbumLivePhotos: return "(a.media_subtypes & 8) != 0";
    case S::smartAlbumAnimated:  // the type identifier is bound (smartRuleValue)
    // EXISTS keeps an asset with two matching resources to a single row, where a join would list
    // and count it twice.
    case S::smartAlbumRAW: return "EXISTS (SELECT 1 FROM resources r WHERE r.asset_uuid = a.uuid AND r.uti = ?)";
    // An unknown subtype gives an empty album rather than the whole library.
    default: return "0";
    }
}

// 30 days in seconds, 2592000. It is compared with added_date, so that column has to use the same
// time scale as ProcessClock::absoluteTime().
constexpr double kRecentlyAddedWindow = 30 * 24 * 3600.0;

/// The value a smart album's rule binds, if any.
std::optional<Value> smartRuleValue(PHAssetCollectionSubtype s) {
    switch (s) {
    case PHAssetCollectionSubtype::smartAlbumRecentlyAdded:
        // Computed each time a query is built, so the window moves on and assets drop out of the
        // album without any row changing.
        return Value(ProcessClock::absoluteTime() - kRecentlyAddedWindow);
    case PHAssetCollectionSubtype::smartAlbumAnimated: return Value(std::string("com.compuserve.gif"));
    case PHAssetCollectionSubtype::smartAlbumRAW: return Value(std::string(AVFileTypeDNG));
    default: return std::nullopt;
    }
}

/// Appends the predicate as SQL with '?' parameters.
void appendPredicate(const PHPredicate& p, bool assets, std::string& sql, std::vector<Value>& values) {
    using K = PHPredicate::Kind;
    // Asset predicates use the alias a, which a collection query does not have. Raising here gives
    // a clear message instead of an SQL error about an unknown column.
    auto needAssets = [&] {
        if (!assets) throw NSException(NSInvalidArgumentException, "predicate field applies to assets only");
    };
    // Each case appends its '?' and its value together, which keeps the list in step with the
    // text. A raised exception leaves sql and values half built, so callers must drop them.
    switch (p.kind()) {
    case K::mediaType:
        needAssets();
        sql += "a.media_type = ?";
        values.push_back(int64_t(p.intValue()));
        return;
    case K::mediaSubtypesContain:
        needAssets();
        sql += "(a.media_subtypes & ?) != 0";
        values.push_back(int64_t(p.intValue()));
        return;
    case K::favorite:
        needAssets();
        sql += "a.favorite = ?";
        // Any non-zero number is reduced to 1, because the columns store 0 or 1 and the test is
        // for equality.
        values.push_back(int64_t(p.intValue() != 0));
        return;
    case K::hidden:
        needAssets();
        sql += "a.hidden = ?";
        values.push_back(int64_t(p.intValue() != 0));
        return;
    case K::title:
        if (assets) throw NSException(NSInvalidArgumentException, "predicate on title applies to albums only");
        sql += "c.title = ?";
        values.push_back(p.text());
        return;
    case K::all:
    case K::any: {
        if (p.parts().empty()) {
            // An empty "all" is true and an empty "any" is false. Without this the text would be
            // "()", which is not valid SQL.
            sql += p.kind() == K::all ? "1" : "0";
            return;
        }
        // The parentheses keep AND and OR from regrouping when nested. For example, all(favorite
        // 1, any(mediaType 1, mediaType 2)) becomes "(a.favorite = ? AND (a.media_type = ? OR
        // a.media_type = ?))" with the values 1, 1, 2.
        sql += "(";
        for (size_t i = 0; i < p.parts().size(); ++i) {
            if (i) sql += p.kind() == K::all ? " AND " : " OR ";
            appendPredicate(p.parts()[i], assets, sql, values);
        }
        sql += ")";
        return;
    }
    }
}

/// ORDER BY terms for the sort descriptors; unknown keys raise.
std::string orderBy(const std::vector<NSSortDescriptor>& sorts, bool assets) {
    // Keys are matched against fixed column names, so the caller's text does not enter the SQL.
    // Favorite descending followed by duration ascending gives "a.favorite DESC, a.duration ASC".
    // No descriptors give an empty string, which callers replace with their default order.
    std::string out;
    for (auto& d : sorts) {
        const char* col = nullptr;
        if (assets) {
            if (d.key == "creationDate")
                col = "COALESCE(a.creation_date, a.added_date)";
            else if (d.key == "modificationDate")
                col = "a.modification_date";
            else if (d.key == "duration")
                col = "a.duration";
            else if (d.key == "pixelWidth")
                col = "a.pixel_width";
            else if (d.key == "pixelHeight")
                col = "a.pixel_height";
            else if (d.key == "favorite")
                col = "a.favorite";
        } else {
            // A collection row has just one date, so the start, end and creation keys all sort by
            // it.
            if (d.key == "localizedTitle" || d.key == "title")
                col = "c.title";
            else if (d.key == "startDate" || d.key == "endDate" || d.key == "creationDate")
                col = "c.creation_date";
        }
        if (!col) throw NSException(NSInvalidArgumentException, "unsupported sort descriptor key \"" + d.key + "\"");
        out += out.empty() ? "" : ", ";
        out += col;
        out += d.ascending ? " ASC" : " DESC";
    }
    return out;
}

/// The records in the order of the identifiers asked for.
template <class R>
std::vector<R> inRequestedOrder(std::vector<R> records, const std::vector<std::string>& uuids) {
    // SQL's IN does not follow the order of its list, so the order is rebuilt here. With rows A
    // and B, a request for B, X, A, B gives B, A, B: unknown identifiers vanish and repeated ones
    // repeat.
    std::vector<R> ordered;
    for (auto& u : uuids)
        for (auto& r : records)
            if (r.uuid == u) {
                // Copied rather than moved, since the same identifier may be asked for again.
                ordered.push_back(r);
                break;
            }
    return ordered;
}

}  // namespace

NSErrorPtr photoStoreError(int code, const std::string& what) {
    // Extended result codes keep the primary code in their low byte. SQLITE_BUSY_SNAPSHOT, for
    // instance, is 517, and 517 & 0xff is 5, which is SQLITE_BUSY.
    int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::operationInterrupted),
                             "The photo library is locked by another program.", what);
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                             "The photo library file is damaged.", what);
    if (primary == SQLITE_FULL)
        return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::notEnoughSpace),
                             "There is not enough space for the photo library.", what);
    return NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError), "The photo library failed.", what);
}

// Returns null with the error filled in on failure. With mayCreate false, a missing or empty
// database is an error of its own instead of being replaced by a new, empty library.
std::unique_ptr<PhotoStore> PhotoStore::open(const std::string& path, NSErrorPtr* error, bool mayCreate) {
    auto missing = [&](const std::string& how) {
        if (error)
            *error = NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                                   "The photo library's database is " + how +
                                       " while the library holds original files. Rebuild the library from them.",
                                   path);
        return nullptr;
    };
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (mayCreate ? SQLITE_OPEN_CREATE : 0);
    // Tested before opening so that the caller gets the rebuild message rather than SQLite's
    // general "unable to open".
    if (!mayCreate && access(path.c_str(), F_OK) != 0) return missing("missing");
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "cannot open";
        // SQLite usually hands back a connection even when opening fails, and it must be closed;
        // closing null does nothing. The message is copied first because it belongs to the
        // connection.
        sqlite3_close(db);
        fail(error, rc, msg + " (" + path + ")");
        return nullptr;
    }
    // From here on the store owns the connection, so each early return below closes it through the
    // destructor.
    std::unique_ptr<PhotoStore> store(new PhotoStore(db));
    // Set before the first read, so that a lock held by another process is waited out for up to 5
    // seconds instead of failing at once.
    store->setBusyTimeout(5000);
    // Closing leaves the write-ahead log and its index in place (emptied)
    // rather than deleting them by name: by then the folder may hold another
    // library's files under those names.
    int persist = 1;
    sqlite3_file_control(db, nullptr, SQLITE_FCNTL_PERSIST_WAL, &persist);
    int64_t version = -1;
    {
        Statement st(db, "PRAGMA user_version");
        if (!st.ok() || !st.step()) {
            fail(error, st.code(), std::string(sqlite3_errmsg(db)) + " (" + path + ")");
            return nullptr;
        }
        version = st.integer(0);
    }
    // A database without a schema reports version 0, and so does a file of zero length, because
    // createSchema() is what sets the number.
    if (version == 0 && !mayCreate) return missing("empty");
    {
        // A damaged page is reported now, not met halfway through a change.
        Statement check(db, "PRAGMA quick_check(1)");
        if (!check.ok() || !check.step() || check.text(0) != "ok") {
            // SQLITE_ROW means the check did run and its row describes the damage, so the code
            // becomes SQLITE_CORRUPT and photoStoreError() reports a damaged file. Otherwise the
            // check itself failed and its own code is kept.
            int code = check.code() == SQLITE_ROW ? SQLITE_CORRUPT : check.code();
            fail(error, code,
                 (check.code() == SQLITE_ROW ? check.text(0) : std::string(sqlite3_errmsg(db))) + " (" + path + ")");
            return nullptr;
        }
    }
    if (version > kSchemaVersion) {
        if (error)
            *error = NSError::make(PHPhotosErrorDomain, long(PHPhotosError::internalError),
                                   "The photo library was written by a newer version.",
                                   "schema " + std::to_string(version) + " (" + path + ")");
        return nullptr;
    }
    if (!exec(db, "PRAGMA journal_mode=WAL", error) || !exec(db, "PRAGMA foreign_keys=ON", error)) return nullptr;
    if (version == 0 && !store->createSchema(error)) return nullptr;
    return store;
}

PhotoStore::~PhotoStore() {
    // Everything into the database file and the log emptied, through the
    // files this connection has open; then closed.
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

void PhotoStore::setBusyTimeout(int ms) {
    std::lock_guard lock(mutex_);
    sqlite3_busy_timeout(db_, ms);
}

bool PhotoStore::createSchema(NSErrorPtr* error) {
    // IMMEDIATE takes the write lock at once, so of two processes opening a new library only one
    // creates the tables. The other waits here and then sees a non-zero version.
    if (!exec(db_, "BEGIN IMMEDIATE", error)) return false;
    // Another connection may have created it meanwhile.
    Statement st(db_, "PRAGMA user_version");
    if (st.step() && st.integer(0) != 0) return exec(db_, "COMMIT", error);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        fail(error, rc, msg ? msg : "schema");
        sqlite3_free(msg);
        exec(db_, "ROLLBACK", nullptr);
        return false;
    }
    // Set within the same transaction as the tables, so a creation cut short leaves version 0 and
    // no tables, and the next open starts afresh.
    if (!exec(db_, "PRAGMA user_version = " + std::to_string(kSchemaVersion), error)) {
        exec(db_, "ROLLBACK", nullptr);
        return false;
    }
    return exec(db_, "COMMIT", error);
}

// Checks that the tables exist and that their identifiers have the expected form, and returns a
// description of the first problem found, or nothing if there is none. This covers what
// quick_check does not look at, since a sound file can still hold the wrong content.
std::optional<std::string> PhotoStore::damage() {
    std::lock_guard lock(mutex_);
    std::set<std::string> tables;
    {
        Statement st(db_, "SELECT name FROM sqlite_master WHERE type = 'table'");
        if (!st.ok()) return std::string(sqlite3_errmsg(db_));
        while (st.step()) tables.insert(st.text(0));
    }
    for (const char* needed : {"meta", "assets", "resources", "collections", "members", "selection"})
        if (!tables.count(needed)) return std::string("its ") + needed + " table is missing";
    // Every identifier the rows hold, in every column that holds one.
    const std::pair<const char*, const char*> columns[] = {
        {"assets", "uuid"},        {"resources", "asset_uuid"}, {"collections", "uuid"},
        {"members", "album_uuid"}, {"members", "asset_uuid"},   {"selection", "asset_uuid"},
    };
    size_t bad = 0;
    for (auto [table, column] : columns) {
        // Table and column names cannot be bound as parameters. They come from the fixed list
        // above.
        Statement st(db_, std::string("SELECT ") + column + " FROM " + table);
        if (!st.ok()) return std::string("its ") + table + " table lacks " + column;
        while (st.step())
            if (!isLibraryUuid(st.text(0))) ++bad;
        // Without this test a read that broke off midway would pass for a complete scan.
        if (st.code() != SQLITE_DONE) return std::string(sqlite3_errmsg(db_));
    }
    // One total over all six columns: two bad values in assets and one in members are reported as
    // 3.
    if (bad) return std::to_string(bad) + " identifier(s) in its rows are not of the library's form";
    return std::nullopt;
}

// Reads the table directly, without the filters of assetSql(), so hidden assets and those outside
// the selection are listed too.
std::vector<std::string> PhotoStore::assetUuids() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    Statement st(db_, "SELECT uuid FROM assets");
    while (st.step()) out.push_back(st.text(0));
    return out;
}

std::optional<std::string> PhotoStore::meta(const std::string& key) {
    std::lock_guard lock(mutex_);
    Statement st(db_, "SELECT value FROM meta WHERE key = ?");
    st.bind({key});
    // A key stored with an empty value returns an empty string, which stays distinct from an
    // absent key.
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

bool PhotoStore::setMeta(const std::string& key, const std::string& value, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    return exec(db_, "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                error, {key, value});
}

bool PhotoStore::begin(NSErrorPtr* error) {
    // The mutex is taken before BEGIN and moves into txLock_ on success, so it stays held after
    // this method returns. Other threads then cannot slip their writes into this transaction. If
    // BEGIN fails, the local lock releases it. commit() or rollback() must follow on the same
    // thread, because a mutex has to be unlocked by the thread that locked it.
    std::unique_lock lock(mutex_);
    if (!exec(db_, "BEGIN IMMEDIATE", error)) return false;
    txLock_ = std::move(lock);
    return true;
}

bool PhotoStore::commit(NSErrorPtr* error) {
    if (!exec(db_, "COMMIT", error)) {
        // A failed COMMIT, for example with SQLITE_BUSY, can leave the transaction open. Rolling
        // back ends it and frees the mutex, and the error from COMMIT is kept because rollback()
        // reports none.
        rollback();
        return false;
    }
    txLock_ = {};
    return true;
}

void PhotoStore::rollback() {
    // Some errors, such as a full disk, may make SQLite roll back by itself. Autocommit is then on
    // again, and another ROLLBACK would only fail.
    if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK", nullptr);
    txLock_ = {};
}

bool PhotoStore::insertAsset(const PHAssetRecord& a, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    // The values must follow the column list one for one, 17 of each. A missing location is stored
    // as three NULLs, which readAsset() turns back into no location.
    return exec(db_,
                "INSERT INTO assets(uuid, media_type, media_subtypes, pixel_width, pixel_height, duration, "
                "creation_date, modification_date, added_date, latitude, longitude, altitude, favorite, hidden, "
                "source_type, is_local, change_count) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                error,
                {a.uuid, int64_t(a.mediaType), int64_t(a.mediaSubtypes), int64_t(a.pixelWidth), int64_t(a.pixelHeight),
                 a.duration, opt(a.creationDate), a.modificationDate, a.addedDate,
                 a.location ? Value(a.location->coordinate.latitude) : Value(nullptr),
                 a.location ? Value(a.location->coordinate.longitude) : Value(nullptr),
                 a.location ? Value(a.location->altitude) : Value(nullptr), int64_t(a.favorite), int64_t(a.hidden),
                 int64_t(a.sourceType), int64_t(a.local), a.changeCount});
}

bool PhotoStore::updateAsset(const PHAssetRecord& a, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    // Writes only the fields that can change after import; media type, size, duration and added
    // date stay as inserted. The record's own changeCount is ignored: a stored 4 becomes 5
    // whatever the record says.
    return exec(
        db_,
        "UPDATE assets SET creation_date = ?, modification_date = ?, latitude = ?, longitude = ?, "
        "altitude = ?, favorite = ?, hidden = ?, is_local = ?, change_count = change_count + 1 "
        "WHERE uuid = ?",
        error,
        {opt(a.creationDate), a.modificationDate, a.location ? Value(a.location->coordinate.latitude) : Value(nullptr),
         a.location ? Value(a.location->coordinate.longitude) : Value(nullptr),
         a.location ? Value(a.location->altitude) : Value(nullptr), int64_t(a.favorite), int64_t(a.hidden),
         int64_t(a.local), a.uuid});
}

bool PhotoStore::deleteAsset(const std::string& uuid, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    // The albums are marked as changed first, because deleting the asset cascades into members and
    // the subquery would then find no albums.
    return exec(db_,
                "UPDATE collections SET change_count = change_count + 1 WHERE uuid IN "
                "(SELECT album_uuid FROM members WHERE asset_uuid = ?)",
                error, {uuid}) &&
           exec(db_, "DELETE FROM assets WHERE uuid = ?", error, {uuid});
}

bool PhotoStore::insertResource(const std::string& assetUuid, int ordinal, const PHAssetResource::Record& r,
                                NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    // The asset row has to exist already, or the foreign key rejects the insert.
    return exec(db_,
                "INSERT INTO resources(asset_uuid, ordinal, type, original_filename, uti, file_size, rel_path) "
                "VALUES(?,?,?,?,?,?,?)",
                error,
                {assetUuid, int64_t(ordinal), int64_t(r.type), r.originalFilename, r.uniformTypeIdentifier,
                 int64_t(r.fileSize), r.relativePath});
}

bool PhotoStore::setResourcesLocation(const std::string& assetUuid, bool local, const std::vector<std::string>& paths,
                                      NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    if (!exec(db_, "UPDATE assets SET is_local = ? WHERE uuid = ?", error, {int64_t(local), assetUuid})) return false;
    // paths[i] goes to the resource with ordinal i, so two paths update ordinals 0 and 1 and leave
    // the rest alone. A failure partway keeps the earlier updates unless the caller wraps the call
    // in begin() and rollback().
    for (size_t i = 0; i < paths.size(); ++i)
        if (!exec(db_, "UPDATE resources SET rel_path = ? WHERE asset_uuid = ? AND ordinal = ?", error,
                  {paths[i], assetUuid, int64_t(i)}))
            return false;
    return true;
}

bool PhotoStore::setResourcePath(const std::string& assetUuid, int ordinal, const std::string& relativePath,
                                 NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    return exec(db_, "UPDATE resources SET rel_path = ? WHERE asset_uuid = ? AND ordinal = ?", error,
                {relativePath, assetUuid, int64_t(ordinal)});
}

bool PhotoStore::insertCollection(const PHAssetCollectionRecord& c, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    // change_count is left out and starts at its default of 0.
    return exec(db_, "INSERT INTO collections(uuid, type, subtype, title, creation_date) VALUES(?,?,?,?,?)", error,
                {c.uuid, int64_t(c.type), int64_t(c.subtype), c.title, c.creationDate});
}

bool PhotoStore::updateCollection(const std::string& uuid, const std::string& title, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    return exec(db_, "UPDATE collections SET title = ?, change_count = change_count + 1 WHERE uuid = ?", error,
                {title, uuid});
}

bool PhotoStore::deleteCollection(const std::string& uuid, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    // The memberships go with the album through the cascade, while the assets remain.
    return exec(db_, "DELETE FROM collections WHERE uuid = ?", error, {uuid});
}

bool PhotoStore::addMember(const std::string& album, const std::string& asset, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    Statement check(db_, "SELECT 1 FROM members WHERE album_uuid = ? AND asset_uuid = ?");
    check.bind({album, asset});
    // Already a member: this succeeds without moving the asset or raising the album's change
    // count.
    if (check.step()) return true;
    // A new member goes to the end, one past the highest position. An empty album starts at 1, and
    // one with positions 1 and 4 gets 5; gaps do no harm, since positions are only used for
    // sorting.
    return exec(db_,
                "INSERT INTO members(album_uuid, asset_uuid, position) VALUES(?, ?, "
                "(SELECT COALESCE(MAX(position), 0) + 1 FROM members WHERE album_uuid = ?))",
                error, {album, asset, album}) &&
           exec(db_, "UPDATE collections SET change_count = change_count + 1 WHERE uuid = ?", error, {album});
}

bool PhotoStore::removeMember(const std::string& album, const std::string& asset, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    return exec(db_, "DELETE FROM members WHERE album_uuid = ? AND asset_uuid = ?", error, {album, asset}) &&
           exec(db_, "UPDATE collections SET change_count = change_count + 1 WHERE uuid = ?", error, {album});
}

bool PhotoStore::addToSelection(const std::string& assetUuid, NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    // IGNORE makes a repeated add succeed. It does not cover foreign keys, so an unknown asset
    // still fails.
    return exec(db_, "INSERT OR IGNORE INTO selection(asset_uuid) VALUES(?)", error, {assetUuid});
}

bool PhotoStore::clearSelection(NSErrorPtr* error) {
    std::lock_guard lock(mutex_);
    return exec(db_, "DELETE FROM selection", error);
}

std::vector<std::string> PhotoStore::albumsOfAsset(const std::string& assetUuid) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    Statement st(db_, "SELECT album_uuid FROM members WHERE asset_uuid = ?");
    st.bind({assetUuid});
    while (st.step()) out.push_back(st.text(0));
    return out;
}

namespace {

/// The SELECT for an asset query: `select` then FROM, WHERE, ORDER BY, LIMIT.
std::string assetSql(const AssetQuery& q, const std::string& select, bool ordered, std::vector<Value>& values) {
    // Values are pushed in the order their '?' marks appear, so a new clause must add both at the
    // same point. Album X with mediaType 2 and fetchLimit 10 binds X in the join, then 2, then 10
    // for the LIMIT.
    std::string sql = select + " FROM assets a";
    std::string defaultOrder = "COALESCE(a.creation_date, a.added_date) ASC, a.id ASC";
    if (q.source == AssetQuery::Source::album) {
        sql += " JOIN members m ON m.asset_uuid = a.uuid AND m.album_uuid = ?";
        values.push_back(q.albumUuid);
        defaultOrder = "m.position ASC";
    }
    // Always true, so that each later condition can simply start with AND.
    sql += " WHERE 1";
    if (q.source == AssetQuery::Source::identifiers) {
        // An empty list gives "IN ()", which SQLite accepts and which matches nothing.
        sql += " AND a.uuid IN (";
        for (size_t i = 0; i < q.uuids.size(); ++i) {
            sql += i ? ",?" : "?";
            values.push_back(q.uuids[i]);
        }
        sql += ")";
    }
    bool allHidden = false;
    if (q.source == AssetQuery::Source::smartAlbum) {
        sql += std::string(" AND ") + smartRule(q.smartSubtype);
        if (auto v = smartRuleValue(q.smartSubtype)) values.push_back(*v);
        if (q.smartSubtype == PHAssetCollectionSubtype::smartAlbumRecentlyAdded)
            defaultOrder = "a.added_date DESC, a.id DESC";
        // The hidden album needs this exemption; otherwise its rule and the filter below would
        // demand hidden = 1 and hidden = 0 together.
        allHidden = q.smartSubtype == PHAssetCollectionSubtype::smartAlbumAllHidden;
    }
    // Asked-for assets by identifier come back even when hidden.
    if (!q.options.includeHiddenAssets && !allHidden && q.source != AssetQuery::Source::identifiers)
        sql += " AND a.hidden = 0";
    if (q.limitedToSelection) sql += " AND a.uuid IN (SELECT asset_uuid FROM selection)";
    if (q.mediaType) {
        sql += " AND a.media_type = ?";
        values.push_back(int64_t(*q.mediaType));
    }
    if (q.options.predicate) {
        sql += " AND ";
        appendPredicate(*q.options.predicate, true, sql, values);
    }
    if (ordered) {
        std::string order = orderBy(q.options.sortDescriptors, true);
        // The row id breaks ties, so assets with equal sort values come back in the same order on
        // each fetch.
        sql += " ORDER BY " + (order.empty() ? defaultOrder : order + ", a.id ASC");
    }
    // Zero or a negative limit means no limit.
    if (q.options.fetchLimit > 0) {
        sql += " LIMIT ?";
        values.push_back(int64_t(q.options.fetchLimit));
    }
    return sql;
}

}  // namespace

std::vector<PHAssetRecord> PhotoStore::queryAssets(const AssetQuery& q, NSErrorPtr* error) {
    std::vector<Value> values;
    // Built before the mutex is taken, as it touches no shared state and may raise for an
    // unsupported predicate or sort key.
    std::string sql = assetSql(q, std::string("SELECT ") + kAssetColumns, true, values);
    std::lock_guard lock(mutex_);
    std::vector<PHAssetRecord> out;
    Statement st(db_, sql);
    if (!st.ok()) {
        fail(error, st.code(), sqlite3_errmsg(db_));
        return out;
    }
    st.bind(values);
    while (st.step()) out.push_back(readAsset(st));
    // Rows read before the failure are still returned, so a caller has to look at the error and
    // not just at the result.
    if (st.code() != SQLITE_DONE) fail(error, st.code(), sqlite3_errmsg(db_));
    // An explicit sort takes precedence over the order of the identifiers.
    if (q.source == AssetQuery::Source::identifiers && q.options.sortDescriptors.empty())
        return inRequestedOrder(std::move(out), q.uuids);
    return out;
}

long PhotoStore::countAssetsOfCollection(const PHAssetCollectionRecord& c, bool limitedToSelection) {
    AssetQuery q;
    q.limitedToSelection = limitedToSelection;
    if (c.type == PHAssetCollectionType::smartAlbum) {
        q.source = AssetQuery::Source::smartAlbum;
        q.smartSubtype = c.subtype;
    } else {
        q.source = AssetQuery::Source::album;
        q.albumUuid = c.uuid;
    }
    std::vector<Value> values;
    // Using the same builder as queryAssets() keeps the count in line with what a fetch of the
    // collection with default options returns. A single COUNT row needs no ordering.
    std::string sql = assetSql(q, "SELECT COUNT(*)", false, values);
    std::lock_guard lock(mutex_);
    Statement st(db_, sql);
    st.bind(values);
    return st.step() ? long(st.integer(0)) : 0;
}

std::vector<PHAssetCollectionRecord> PhotoStore::queryCollections(const CollectionQuery& q, NSErrorPtr* error) {
    std::string sql =
        "SELECT c.uuid, c.type, c.subtype, c.title, c.creation_date, c.change_count FROM collections c WHERE 1";
    std::vector<Value> values;
    if (q.type) {
        sql += " AND c.type = ?";
        values.push_back(int64_t(*q.type));
    }
    if (q.subtype != PHAssetCollectionSubtype::any) {
        sql += " AND c.subtype = ?";
        values.push_back(int64_t(q.subtype));
    }
    // No list means no restriction, whereas a list that is present but empty matches no
    // collection.
    if (q.uuids) {
        sql += " AND c.uuid IN (";
        for (size_t i = 0; i < q.uuids->size(); ++i) {
            sql += i ? ",?" : "?";
            values.push_back((*q.uuids)[i]);
        }
        sql += ")";
    }
    if (q.options.predicate) {
        sql += " AND ";
        appendPredicate(*q.options.predicate, false, sql, values);
    }
    std::string order = orderBy(q.options.sortDescriptors, false);
    sql += " ORDER BY " + (order.empty() ? std::string("c.type ASC, c.id ASC") : order + ", c.id ASC");
    if (q.options.fetchLimit > 0) {
        sql += " LIMIT ?";
        values.push_back(int64_t(q.options.fetchLimit));
    }
    // Held until the counts below are done, so no other thread using this store can change rows
    // between the two steps.
    std::lock_guard lock(mutex_);
    std::vector<PHAssetCollectionRecord> out;
    {
        Statement st(db_, sql);
        if (!st.ok()) {
            fail(error, st.code(), sqlite3_errmsg(db_));
            return out;
        }
        st.bind(values);
        while (st.step()) {
            PHAssetCollectionRecord c;
            c.uuid = st.text(0);
            c.type = PHAssetCollectionType(st.integer(1));
            c.subtype = PHAssetCollectionSubtype(st.integer(2));
            c.title = st.text(3);
            c.creationDate = st.real(4);
            c.changeCount = st.integer(5);
            out.push_back(std::move(c));
        }
        if (st.code() != SQLITE_DONE) fail(error, st.code(), sqlite3_errmsg(db_));
    }
    // Runs one COUNT query per collection, after the statement above has been finalised. The
    // callee locks mutex_ again on this thread.
    for (auto& c : out) c.estimatedAssetCount = countAssetsOfCollection(c, q.limitedToSelection);
    if (q.uuids && q.options.sortDescriptors.empty()) return inRequestedOrder(std::move(out), *q.uuids);
    return out;
}

std::vector<PHAssetResource::Record> PhotoStore::resources(const std::string& assetUuid) {
    std::lock_guard lock(mutex_);
    std::vector<PHAssetResource::Record> out;
    // Availability is stored once, on the asset, and copied to each of its resources. Sorting by
    // ordinal gives the order in which setResourcesLocation() expects its paths.
    Statement st(db_,
                 "SELECT r.type, r.original_filename, r.uti, r.file_size, r.rel_path, a.is_local FROM resources r "
                 "JOIN assets a ON a.uuid = r.asset_uuid WHERE r.asset_uuid = ? ORDER BY r.ordinal");
    st.bind({assetUuid});
    while (st.step()) {
        PHAssetResource::Record r;
        r.type = PHAssetResourceType(st.integer(0));
        r.assetLocalIdentifier = assetIdentifier(assetUuid);
        r.originalFilename = st.text(1);
        r.uniformTypeIdentifier = st.text(2);
        r.fileSize = uint64_t(st.integer(3));
        r.relativePath = st.text(4);
        r.locallyAvailable = st.integer(5) != 0;
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<PHAssetRecord> PhotoStore::asset(const std::string& uuid, NSErrorPtr* error) {
    AssetQuery q;
    // Looking up by identifier also finds hidden assets, which other sources filter out by default
    // in assetSql().
    q.source = AssetQuery::Source::identifiers;
    q.uuids = {uuid};
    auto r = queryAssets(q, error);
    if (r.empty()) return std::nullopt;
    return r.front();
}

std::optional<PHAssetRecord> PhotoStore::existingAsset(const std::string& uuid, NSErrorPtr* error) {
    // A separate error tells a failed query from an absent asset, since asset() returns nothing in
    // both cases. The caller's error is set only when no record was found.
    NSErrorPtr lookupError;
    auto record = asset(uuid, &lookupError);
    if (record || !error) return record;
    *error = lookupError ? lookupError
                         : NSError::make(PHPhotosErrorDomain, long(PHPhotosError::identifierNotFound),
                                         "The asset no longer exists.");
    return record;
}

std::optional<PHAssetCollectionRecord> PhotoStore::collection(const std::string& uuid) {
    CollectionQuery q;
    q.uuids = std::vector<std::string>{uuid};
    auto r = queryCollections(q);
    if (r.empty()) return std::nullopt;
    return r.front();
}

// The suffix is the only difference between the two kinds of identifier, 001 for an asset and 040
// for a collection; uuidOfIdentifier() strips either.
std::string PhotoStore::assetIdentifier(const std::string& uuid) { return uuid + "/L0/001"; }
std::string PhotoStore::collectionIdentifier(const std::string& uuid) { return uuid + "/L0/040"; }

// Accepts a bare uuid or one followed by "/L0/" and three digits, and returns an empty string for
// anything else. A valid uuid with "/L0/001" gives the uuid, while "/L0/01" fails for having 6
// characters instead of 7. The digits are not compared, so the result does not say whether an
// asset or a collection was meant.
std::string PhotoStore::uuidOfIdentifier(const std::string& id) {
    std::string_view v(id);
    auto uuid = v.substr(0, 36);
    if (!isLibraryUuid(uuid)) return "";
    auto rest = v.substr(uuid.size());
    // The size test comes first so that the indexing after it stays in range. The casts matter
    // because isdigit is undefined for negative char values.
    bool suffix = rest.size() == 7 && rest.substr(0, 4) == "/L0/" && std::isdigit((unsigned char)rest[4]) &&
                  std::isdigit((unsigned char)rest[5]) && std::isdigit((unsigned char)rest[6]);
    return rest.empty() || suffix ? std::string(uuid) : "";
}

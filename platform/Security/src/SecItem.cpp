// Keychain items over the Secret Service. Each call opens its own service
// object on the session bus (a bus that goes away never takes the process
// with it), bounds every wait with a watchdog that cancels the call, and never
// prompts: a locked store or item is reported, not unlocked.

#include <Security/SecItem.h>

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Stores, finds, changes and deletes generic passwords through libsecret. A public call checks its
// dictionaries and reads the identifying attributes into a Key first, so bad input is turned away
// before the bus is touched. It then opens a Session, lets the service search, and works on the
// items in a Found, which owns them. Session is declared before Found, so the items are released
// ahead of the service. The wait set here covers a call's bus work together, because one Watchdog
// starts with the Session. Between calls the code keeps nothing but the constant schema.
constexpr auto kWait = std::chrono::seconds(15);
// Seconds between the platform's reference date (2001) and the Unix epoch.
constexpr double kReferenceDateOffset = 978307200.0;

const SecretSchema* schema() {
    // Static because libsecret is handed a pointer to it on each search and write.
    // SECRET_SCHEMA_NONE lets the schema's name take part in matching, so items other programs
    // stored with the same attributes are not found. The entry with the null name ends the list.
    static const SecretSchema s = {
        "org.wemble.Keychain.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"class", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

/// Cancels the call's operations when the wait runs out.
class Watchdog {
public:
    Watchdog() : cancellable_(g_cancellable_new()) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for gives back done_: true when the call ended in time, false when 15 seconds
            // passed, and only then is the work cancelled. Testing done_ also covers a call that
            // ends before this thread starts to wait.
            if (!cv_.wait_for(lock, kWait, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~Watchdog() {
        {
            // Set under the mutex, so the change cannot fall between the thread's test of done_
            // and its going to sleep, where the notification would be lost and the destructor
            // would wait out the 15 seconds.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        // Joined before the unref, as the thread may still be using cancellable_.
        thread_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    // GLib wants the error empty on entry, so an old one is cleared first. One holder can
    // therefore serve several calls in a row, as in SecItemUpdate.
    GError** operator&() {
        if (error) g_clear_error(&error);
        return &error;
    }
    explicit operator bool() const { return error != nullptr; }
};

/// One call's link to the Secret Service.
class Session {
public:
    Session() {
        ErrorHolder error;
        // The session bus of the process's environment. A bus that closes must
        // not end the process, as it would by default.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, watchdog_.cancellable(), &error);
        if (!bus) return;
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        const bool open = !g_dbus_connection_is_closed(bus);
        g_object_unref(bus);
        if (!open) return;
        // A new service object per call (not the shared one), so nothing outlives the call.
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                            watchdog_.cancellable(), &error);
    }
    ~Session() {
        if (service_) g_object_unref(service_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool available() const { return service_ != nullptr; }
    SecretService* service() const { return service_; }
    GCancellable* cancellable() const { return watchdog_.cancellable(); }

private:
    Watchdog watchdog_;
    SecretService* service_ = nullptr;
};

/// The identifying attributes of an item or a query.
struct Key {
    // An absent value differs from an empty one: in a query it matches anything, in an update it
    // means unchanged.
    std::optional<std::string> service, account, accessGroup;
};

// Expects a dictionary, which callers check first. A missing attribute leaves its field empty and
// is no error; one that is present but not text gives errSecParam.
OSStatus readKey(const Plist& dict, Key& key) {
    const auto take = [&](const char* name, std::optional<std::string>& out) -> bool {
        const Plist* v = dict.objectForKey(name);
        if (!v) return true;
        if (!v->isString()) return false;
        out = v->stringValue();
        return true;
    };
    if (!take(kSecAttrService, key.service) || !take(kSecAttrAccount, key.account) ||
        !take(kSecAttrAccessGroup, key.accessGroup))
        return errSecParam;
    return errSecSuccess;
}

OSStatus checkClass(const Plist& dict) {
    if (!dict.isDictionary()) return errSecParam;
    const Plist* c = dict.objectForKey(kSecClass);
    if (!c || !c->isString()) return errSecParam;
    return c->stringValue() == kSecClassGenericPassword ? errSecSuccess : errSecUnimplemented;
}

// Builds the table for a search, a store or a rename; absent fields are left out. A Key with just
// the service "mail" gives class=genp and service=mail. The table frees its keys and values with
// g_free, so even literals are duplicated, and the caller must unref the table.
GHashTable* attributesFor(const Key& key) {
    GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(t, g_strdup("class"), g_strdup(kSecClassGenericPassword));
    if (key.service) g_hash_table_insert(t, g_strdup("service"), g_strdup(key.service->c_str()));
    if (key.account) g_hash_table_insert(t, g_strdup("account"), g_strdup(key.account->c_str()));
    if (key.accessGroup) g_hash_table_insert(t, g_strdup("accessGroup"), g_strdup(key.accessGroup->c_str()));
    return t;
}

std::string attribute(SecretItem* item, const char* name) {
    GHashTable* attrs = secret_item_get_attributes(item);
    const char* v = static_cast<const char*>(g_hash_table_lookup(attrs, name));
    // Copied before the unref, since v points into the table. An absent attribute and an empty one
    // both read as ""; hasAttribute tells them apart.
    std::string out = v ? v : "";
    g_hash_table_unref(attrs);
    return out;
}

bool hasAttribute(SecretItem* item, const char* name) {
    GHashTable* attrs = secret_item_get_attributes(item);
    const bool has = g_hash_table_contains(attrs, name);
    g_hash_table_unref(attrs);
    return has;
}

/// The full identity of a stored item: service, account, access group (absent = "").
std::tuple<std::string, std::string, std::string> identity(SecretItem* item) {
    return {attribute(item, "service"), attribute(item, "account"), attribute(item, "accessGroup")};
}

/// Items of ours matching the key, secrets loaded where the item is unlocked.
struct Found {
    OSStatus status = errSecSuccess;
    std::vector<SecretItem*> items;
    Found() = default;
    Found(const Found&) = delete;
    Found& operator=(const Found&) = delete;
    ~Found() {
        for (SecretItem* i : items) g_object_unref(i);
    }
};

void search(Session& session, const Key& key, Found& found) {
    ErrorHolder error;
    GHashTable* attrs = attributesFor(key);
    // SECRET_SEARCH_ALL asks for every match instead of one. The unlock flag is left out, so the
    // search raises no prompt and locked items come back without their secret.
    GList* list = secret_service_search_sync(session.service(), schema(), attrs,
                                             SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                             session.cancellable(), &error);
    g_hash_table_unref(attrs);
    // The error is tested and not the list, because a null list also means that nothing matched.
    if (error) {
        found.status = errSecNotAvailable;
        return;
    }
    for (GList* l = list; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        // An attribute left out of the query matches any value; the service's own
        // search does that already, but an item without an access group must not
        // match a query that names one.
        if (key.accessGroup && !hasAttribute(item, "accessGroup")) {
            g_object_unref(item);
            continue;
        }
        found.items.push_back(item);
    }
    // Frees the list cells only; the references to the items kept have passed to found.
    g_list_free(list);
}

// Gives empty data when no secret is loaded, which looks the same as an empty secret, so
// SecItemCopyMatching runs allUnlocked first. The length comes from the stored value, so zero
// bytes inside the data survive.
NSData secretOf(SecretItem* item) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return {};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    NSData data(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return data;
}

SecretValue* valueFor(const NSData& data) {
    return secret_value_new(reinterpret_cast<const gchar*>(data.data()), gssize(data.size()),
                            "application/octet-stream");
}

Plist attributesOf(SecretItem* item) {
    Plist d = Plist::dictionary();
    d.setObject(kSecClassGenericPassword, kSecClass);
    d.setObject(attribute(item, "service"), kSecAttrService);
    d.setObject(attribute(item, "account"), kSecAttrAccount);
    if (hasAttribute(item, "accessGroup")) d.setObject(attribute(item, "accessGroup"), kSecAttrAccessGroup);
    gchar* label = secret_item_get_label(item);
    if (label) {
        d.setObject(std::string(label), kSecAttrLabel);
        g_free(label);
    }
    // The service counts from the Unix epoch, property-list dates from 2001: 978307260 becomes 60.
    d.setObject(Plist::date(double(secret_item_get_created(item)) - kReferenceDateOffset), kSecAttrCreationDate);
    d.setObject(Plist::date(double(secret_item_get_modified(item)) - kReferenceDateOffset), kSecAttrModificationDate);
    return d;
}

// A label given as text wins. Otherwise service "mail" with account "ann" gives "mail (ann)", and
// without an account just "mail".
std::string labelFor(const Key& key, const Plist& attributes) {
    if (const Plist* l = attributes.objectForKey(kSecAttrLabel); l && l->isString()) return l->stringValue();
    return key.service.value_or("") + (key.account && !key.account->empty() ? " (" + *key.account + ")" : "");
}

/// Whether the default collection is there and open for writing.
/// The query's key, its class checked first: errSecParam for a query that is not a dictionary or a
/// key that is not text, errSecUnimplemented for a class other than generic passwords.
OSStatus readQuery(const Plist& query, Key& key) {
    // Success is 0, so the test is true for an error alone and passes it on; the public calls use
    // the same form.
    if (OSStatus s = checkClass(query)) return s;
    return readKey(query, key);
}

/// The items the key matches: errSecNotAvailable without a keychain, else the search's status.
OSStatus searchSession(Session& session, const Key& key, Found& found) {
    if (!session.available()) return errSecNotAvailable;
    search(session, key, found);
    return found.status;
}

/// errSecInteractionNotAllowed when one of the items found is locked.
OSStatus allUnlocked(const Found& found) {
    // One locked item refuses the whole call: with three found and one locked, no secret is read
    // and nothing is changed.
    for (SecretItem* item : found.items)
        if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
    return errSecSuccess;
}

OSStatus defaultCollectionReady(Session& session) {
    ErrorHolder error;
    SecretCollection* c = secret_collection_for_alias_sync(session.service(), SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, session.cancellable(), &error);
    // An error means the service could not answer; null without an error means that no collection
    // is set as default.
    if (error) return errSecNotAvailable;
    if (!c) return errSecNoDefaultKeychain;
    const bool locked = secret_collection_get_locked(c);
    g_object_unref(c);
    return locked ? errSecInteractionNotAllowed : errSecSuccess;
}

bool boolOption(const Plist& query, const char* key) {
    const Plist* v = query.objectForKey(key);
    return v && v->boolValue();
}

}  // namespace

// The texts are literals, so the caller must not free them in spite of Copy in the name.
const char* SecCopyErrorMessageString(OSStatus status) {
    switch (status) {
    case errSecSuccess: return "No error.";
    case errSecUnimplemented: return "Function or operation not implemented.";
    case errSecParam: return "One or more parameters passed to a function were not valid.";
    case errSecNotAvailable: return "No keychain is available.";
    case errSecAuthFailed: return "The user name or passphrase you entered is not correct.";
    case errSecDuplicateItem: return "The specified item already exists in the keychain.";
    case errSecItemNotFound: return "The specified item could not be found in the keychain.";
    case errSecNoDefaultKeychain: return "A default keychain could not be found.";
    case errSecInteractionNotAllowed: return "User interaction is not allowed.";
    case errSecDecode: return "Unable to decode the provided data.";
    default: return "Unknown keychain error.";
    }
}

OSStatus SecItemAdd(const Plist& attributes, Plist* result) {
    if (result) *result = Plist();
    Key key;
    if (OSStatus s = readQuery(attributes, key)) return s;
    const Plist* data = attributes.objectForKey(kSecValueData);
    if (data && !data->isData()) return errSecParam;
    // The identity is complete on add: what is left out is empty.
    key.service = key.service.value_or("");
    key.account = key.account.value_or("");

    Session session;
    Found existing;
    if (OSStatus s = searchSession(session, key, existing)) return s;
    // Without a group in the key the search also returns items that have one, so a match is a
    // duplicate only if both have a group or both lack it. If mail/ann is stored with group "g",
    // adding mail/ann with "g" is refused as a duplicate; adding it without a group is not. The
    // test must precede the store, which would overwrite an item of equal attributes.
    for (SecretItem* item : existing.items)
        if (hasAttribute(item, "accessGroup") == key.accessGroup.has_value()) return errSecDuplicateItem;
    if (OSStatus s = defaultCollectionReady(session)) return s;

    ErrorHolder error;
    GHashTable* attrs = attributesFor(key);
    SecretValue* value = valueFor(data ? data->data() : NSData());
    const std::string label = labelFor(key, attributes);
    const bool stored = secret_service_store_sync(session.service(), schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value, session.cancellable(), &error);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!stored) return errSecNotAvailable;
    return errSecSuccess;
}

OSStatus SecItemCopyMatching(const Plist& query, Plist* result) {
    if (result) *result = Plist();
    Key key;
    if (OSStatus s = readQuery(query, key)) return s;
    const Plist* limit = query.objectForKey(kSecMatchLimit);
    // Anything but kSecMatchLimitAll, a missing limit too, means one item.
    const bool all = limit && limit->isString() && limit->stringValue() == kSecMatchLimitAll;
    const bool wantData = boolOption(query, kSecReturnData), wantAttributes = boolOption(query, kSecReturnAttributes);

    Session session;
    Found found;
    if (OSStatus s = searchSession(session, key, found)) return s;
    if (found.items.empty()) return errSecItemNotFound;
    // Attributes can be read from a locked item, its secret cannot, so locks matter only when data
    // is wanted.
    if (wantData)
        if (OSStatus s = allUnlocked(found)) return s;
    if (!result || (!wantData && !wantAttributes)) return errSecSuccess;

    const auto one = [&](SecretItem* item) {
        if (!wantAttributes) return Plist(secretOf(item));
        Plist d = attributesOf(item);
        if (wantData) d.setObject(Plist(secretOf(item)), kSecValueData);
        return d;
    };
    if (!all) {
        *result = one(found.items.front());
        return errSecSuccess;
    }
    Plist list = Plist::array();
    for (SecretItem* item : found.items) list.push_back(one(item));
    *result = std::move(list);
    return errSecSuccess;
}

OSStatus SecItemUpdate(const Plist& query, const Plist& attributesToUpdate) {
    Key key, change;
    if (OSStatus s = readQuery(query, key)) return s;
    if (!attributesToUpdate.isDictionary()) return errSecParam;
    if (OSStatus s = readKey(attributesToUpdate, change)) return s;
    if (const Plist* c = attributesToUpdate.objectForKey(kSecClass); c && c->stringValue() != kSecClassGenericPassword)
        return errSecParam;
    const Plist* data = attributesToUpdate.objectForKey(kSecValueData);
    if (data && !data->isData()) return errSecParam;
    const Plist* label = attributesToUpdate.objectForKey(kSecAttrLabel);

    Session session;
    Found found;
    if (OSStatus s = searchSession(session, key, found)) return s;
    if (found.items.empty()) return errSecItemNotFound;
    if (OSStatus s = allUnlocked(found)) return s;

    // A change of identity must not make two items one.
    const bool renames = change.service || change.account || change.accessGroup;
    if (renames) {
        Found everything;
        // An empty Key matches every item under the schema, the ones a new identity might collide
        // with.
        search(session, Key{}, everything);
        if (everything.status) return everything.status;
        std::set<std::tuple<std::string, std::string, std::string>> others, renamed;
        std::set<std::tuple<std::string, std::string, std::string>> matched;
        for (SecretItem* item : found.items) matched.insert(identity(item));
        for (SecretItem* item : everything.items)
            if (!matched.count(identity(item))) others.insert(identity(item));
        for (SecretItem* item : found.items) {
            auto [service, account, group] = identity(item);
            const auto next = std::make_tuple(change.service.value_or(service), change.account.value_or(account),
                                              change.accessGroup.value_or(group));
            // Refuses a new identity held by an item outside the match, or one already given in
            // this loop. Changing the account of mail/ann and mail/bob to "eve" makes mail/eve
            // twice, and the second insert fails. Matched items are not in others, so an item may
            // keep its own identity. This loop writes nothing, so a refusal leaves the store as it
            // was.
            if (others.count(next) || !renamed.insert(next).second) return errSecDuplicateItem;
        }
    }

    // Items are written one after another; an error returns at once and those already written keep
    // their new values.
    for (SecretItem* item : found.items) {
        ErrorHolder error;
        if (renames) {
            Key next;
            auto [service, account, group] = identity(item);
            next.service = change.service.value_or(service);
            next.account = change.account.value_or(account);
            // An item without an access group does not gain an empty one by a change of its
            // service or account.
            if (change.accessGroup || hasAttribute(item, "accessGroup"))
                next.accessGroup = change.accessGroup.value_or(group);
            // The new table replaces the old one whole, so it carries the unchanged attributes
            // too.
            GHashTable* attrs = attributesFor(next);
            const bool ok = secret_item_set_attributes_sync(item, schema(), attrs, session.cancellable(), &error);
            g_hash_table_unref(attrs);
            if (!ok) return errSecNotAvailable;
        }
        if (label && label->isString() &&
            !secret_item_set_label_sync(item, label->stringValue().c_str(), session.cancellable(), &error))
            return errSecNotAvailable;
        if (data) {
            SecretValue* value = valueFor(data->data());
            const bool ok = secret_item_set_secret_sync(item, value, session.cancellable(), &error);
            secret_value_unref(value);
            if (!ok) return errSecNotAvailable;
        }
    }
    return errSecSuccess;
}

// Works on all matches, without a limit: a query with the service alone covers each account of
// that service, and one with only the class covers every item under the schema.
OSStatus SecItemDelete(const Plist& query) {
    Key key;
    if (OSStatus s = readQuery(query, key)) return s;
    Session session;
    Found found;
    if (OSStatus s = searchSession(session, key, found)) return s;
    if (found.items.empty()) return errSecItemNotFound;
    for (SecretItem* item : found.items) {
        ErrorHolder error;
        if (!secret_item_delete_sync(item, session.cancellable(), &error)) return errSecNotAvailable;
    }
    return errSecSuccess;
}

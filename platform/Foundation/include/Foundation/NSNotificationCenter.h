#pragma once
// The notification centre: named notifications with an optional sender
// object and a userInfo dictionary, delivered synchronously on the posting
// thread to every observer whose name and object filters match.
//
// addObserverForName returns a token; the observer stays registered while
// the token lives (or until removeObserver), so an owner that keeps its
// tokens as members stops observing when it goes away. Observers may add or
// remove observers (themselves included) while a notification is delivered:
// one removed during delivery is not called afterwards.

#include <Foundation/Plist.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct NSNotification {
    std::string name;
    const void* object = nullptr;
    Plist userInfo;
};

class NSNotificationCenter;

/// Keeps an observer registered; destroying (or reset()) removes it.
class NSNotificationObserver {
public:
    NSNotificationObserver() = default;
    ~NSNotificationObserver();
    NSNotificationObserver(const NSNotificationObserver&) = delete;
    NSNotificationObserver& operator=(const NSNotificationObserver&) = delete;
    void remove();

private:
    friend class NSNotificationCenter;
    std::weak_ptr<struct NSNotificationCenterState> center_;
    uint64_t id_ = 0;
};
using NSNotificationToken = std::shared_ptr<NSNotificationObserver>;

class NSNotificationCenter {
public:
    using Block = std::function<void(const NSNotification&)>;

    NSNotificationCenter();
    ~NSNotificationCenter();
    static NSNotificationCenter& defaultCenter();

    /// name "" observes every name; object nullptr observes every sender.
    [[nodiscard]] NSNotificationToken addObserverForName(const std::string& name, const void* object, Block block);
    /// Selector-style observer tied to an owner: it is dropped once the
    /// owner is released (the owner is never kept alive by the centre).
    void addObserver(std::weak_ptr<const void> owner, const std::string& name, const void* object, Block block);
    void removeObserver(const NSNotificationToken& token);
    /// Removes every owner-tied observer of owner (for name, or all when name is "").
    void removeObserver(const void* owner, const std::string& name = "");

    void postNotification(const NSNotification& notification);
    void postNotificationName(const std::string& name, const void* object = nullptr, Plist userInfo = {});

private:
    std::shared_ptr<NSNotificationCenterState> state_;
};

// Names posted by the platform layers.
inline const char* const NSUserDefaultsDidChangeNotification = "NSUserDefaultsDidChangeNotification";

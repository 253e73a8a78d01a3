#pragma once
// MarlquinUtilities: the Documents folder, delayed blocks, folder purging, invocations
// built from property-list arguments, local time and generated file names, the main
// bundle's name, version and copyright strings, and a dictionary subset test.

#include <Foundation/NSException.h>
#include <Foundation/Plist.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class MarlquinUtilities {
public:
    MarlquinUtilities() = delete;

    static std::string pathToDocumentsFolder();
    /// Schedules the block on the caller's current queue after the delay (never at once).
    static void runBlock(std::function<void()> block, double delaySeconds);
    /// Removes everything inside the folder (depth first); failures are logged and skipped.
    static void deleteContentsOfDirectory(const std::string& folder);
    /// The current time shifted by the local time zone's offset (seconds since 2001).
    static double localTime();
    /// "<display name> YYYY-MM-DD HH-MM-SS" in local time.
    static std::string generateFileName();
    /// The same name for another moment (seconds since 1970): a capture is named by its press.
    static std::string generateFileNameAt(double secondsSince1970);
    /// Every key of a has an equal value in b (an empty a is a subset of anything).
    static bool dictionary(const Plist& a, const Plist& b);
    static std::string appNameString();
    static std::string appCopyrightString();
    static std::string appBuildVersion();
    static std::string appVersionString();
    static double appBuildVersionNumber();

    /// An invocation of `target` with the parameters converted to its argument types:
    /// bool, double, float, 32-bit and 64-bit integers from numbers, std::string from
    /// strings, Plist as it is. A parameter that cannot become its argument (another
    /// argument type, a missing parameter, a value of the wrong kind) throws the
    /// "Missing conversion" exception instead of leaving the argument unset.
    template <class... Args>
    static std::function<void()> createMultiParamInvocationWithTarget(std::function<void(Args...)> target,
                                                                      const std::vector<Plist>& params) {
        if (params.size() < sizeof...(Args)) throw missingConversion();
        auto arguments = convertAll<std::decay_t<Args>...>(params, std::index_sequence_for<Args...>{});
        return [target = std::move(target), arguments = std::move(arguments)] { std::apply(target, arguments); };
    }

    /// Runs the invocation on the main thread (not waiting) / on a new background thread.
    static void invokeOnMainThread(std::function<void()> invocation);
    static void invokeInBackground(std::function<void()> invocation);

private:
    static NSException missingConversion();

    template <class T>
    static T convert(const Plist& p) {
        if constexpr (std::is_same_v<T, Plist>) {
            return p;
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!p.isString()) throw missingConversion();
            return p.stringValue();
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, float> ||
                             std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
            if (!p.isNumber()) throw missingConversion();
            if constexpr (std::is_same_v<T, bool>) return p.boolValue();
            if constexpr (std::is_floating_point_v<T>) return T(p.doubleValue());
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return T(p.integerValue());
        } else {
            throw missingConversion();  // e.g. a 16-bit integer argument
        }
    }

    template <class... Ts, size_t... I>
    static std::tuple<Ts...> convertAll(const std::vector<Plist>& params, std::index_sequence<I...>) {
        return std::tuple<Ts...>{convert<Ts>(params[I])...};
    }
};

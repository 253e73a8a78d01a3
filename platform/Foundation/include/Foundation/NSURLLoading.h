#pragma once
// Loading the bytes behind a URL, in one place for every caller: file URLs are
// read from disk; http and https go through the network with size and time
// limits. Nothing else is fetched: other schemes, and redirects to them, fail.
// HTTP answers of 400 and above are failures, not data.

#include <Foundation/NSData.h>
#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>

#include <cstddef>
#include <optional>

inline const char* const NSURLErrorDomain = "NSURLErrorDomain";
enum NSURLErrorCode : long {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
};

struct NSURLLoadLimits {
    /// The most bytes accepted; a longer resource fails with NSURLErrorDataLengthExceedsMaximum.
    size_t maximumBytes = size_t(64) << 20;
    /// Seconds for the whole transfer, and for making the connection.
    double timeoutInterval = 60;
    double connectTimeout = 15;
    /// Redirects followed (to http or https only).
    long maximumRedirects = 10;
};

/// The whole resource, or nullopt with an error in NSURLErrorDomain (a file
/// that cannot be read gives NSURLErrorFileDoesNotExist). Blocks the caller.
std::optional<NSData> NSDataContentsOfURL(const NSURL& url, NSErrorPtr* error = nullptr,
                                          const NSURLLoadLimits& limits = {});

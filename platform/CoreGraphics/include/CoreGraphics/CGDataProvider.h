#pragma once
// Data providers: bytes behind an image. Either a private copy, or caller
// memory that stays the caller's until the provider goes away, when the
// release callback (if any) is called once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <Foundation/NSData.h>

class CGDataProvider {
public:
    using ReleaseCallback = std::function<void(void* info, const void* data, size_t size)>;
    /// A provider over its own copy of `bytes`.
    explicit CGDataProvider(std::vector<uint8_t> bytes);
    /// A provider over caller memory (not copied).
    CGDataProvider(void* info, const void* data, size_t size, ReleaseCallback release);
    ~CGDataProvider();
    CGDataProvider(const CGDataProvider&) = delete;
    CGDataProvider& operator=(const CGDataProvider&) = delete;

    const uint8_t* bytes() const { return data_; }
    size_t size() const { return size_; }

private:
    std::vector<uint8_t> owned_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* info_ = nullptr;
    ReleaseCallback release_;
};

using CGDataProviderRef = std::shared_ptr<CGDataProvider>;
using CGDataProviderReleaseDataCallback = CGDataProvider::ReleaseCallback;

/// Over caller memory, no copy; `release` (may be empty) runs when the provider is destroyed.
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release);
/// Over a copy of `data`.
CGDataProviderRef CGDataProviderCreateWithCFData(const NSData& data);
/// A copy of the provider's bytes (empty for nullptr).
NSData CGDataProviderCopyData(const CGDataProviderRef& provider);
inline void CGDataProviderRelease(const CGDataProviderRef&) {}

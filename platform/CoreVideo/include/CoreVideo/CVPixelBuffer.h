#pragma once
// Pixel buffers: CPU memory holding one image in a given pixel format, either
// one packed plane (32-bit BGRA, ARGB, RGBA, 8-bit one component) or two
// planes (4:2:0 luma + interleaved chroma). Buffers are shared (CVPixelBufferRef)
// and their base address is locked around CPU access.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <map>
#include <optional>

using CVReturn = int32_t;
using OSType = uint32_t;
using CVOptionFlags = uint64_t;
using CVPixelBufferLockFlags = CVOptionFlags;

inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnError = -6660;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnInvalidSize = -6681;
inline constexpr CVReturn kCVReturnInvalidPixelBufferAttributes = -6682;
inline constexpr CVReturn kCVReturnPixelBufferNotOpenGLCompatible = -6683;
inline constexpr CVReturn kCVReturnWouldExceedAllocationThreshold = -6689;
inline constexpr CVReturn kCVReturnPoolAllocationFailed = -6690;
inline constexpr CVReturn kCVReturnInvalidPoolAttributes = -6691;

/// Four-character code, first character in the most significant byte.
constexpr OSType CVFourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

inline constexpr OSType kCVPixelFormatType_32ARGB = 0x00000020;
inline constexpr OSType kCVPixelFormatType_32BGRA = CVFourCC("BGRA");  // 1111970369
inline constexpr OSType kCVPixelFormatType_32RGBA = CVFourCC("RGBA");
inline constexpr OSType kCVPixelFormatType_OneComponent8 = CVFourCC("L008");
inline constexpr OSType kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = CVFourCC("420v");
inline constexpr OSType kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = CVFourCC("420f");

inline constexpr CVPixelBufferLockFlags kCVPixelBufferLock_ReadOnly = 0x00000001;

/// What a buffer should look like. Unset fields take the caller's arguments
/// or the defaults. bytesPerRowAlignment 0 means the default (16 bytes).
struct CVPixelBufferAttributes {
    std::optional<OSType> pixelFormatType;
    std::optional<size_t> width;
    std::optional<size_t> height;
    size_t bytesPerRowAlignment = 0;
    bool cgImageCompatibility = false;
    bool cgBitmapContextCompatibility = false;
};

/// Called once when a buffer made over caller bytes is destroyed.
using CVPixelBufferReleaseBytesCallback = std::function<void(void* baseAddress)>;

class CVPixelBuffer {
public:
    struct Plane {
        uint8_t* base = nullptr;
        size_t width = 0, height = 0, bytesPerRow = 0;
    };

    ~CVPixelBuffer();
    CVPixelBuffer(const CVPixelBuffer&) = delete;
    CVPixelBuffer& operator=(const CVPixelBuffer&) = delete;

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    OSType pixelFormatType() const { return format_; }
    bool isPlanar() const { return planeCount_ > 1; }
    size_t planeCount() const { return planeCount_; }
    const Plane& plane(size_t i) const { return planes_[i < planeCount_ ? i : 0]; }
    size_t dataSize() const { return dataSize_; }
    /// Number of outstanding base-address locks.
    int lockCount() const { return locks_.load(); }

    CVReturn lock(CVPixelBufferLockFlags flags);
    CVReturn unlock(CVPixelBufferLockFlags flags);

    /// True for the formats this layer can allocate.
    static bool isSupportedFormat(OSType format);

    /// The buffer's attachments: numbers under names that describe its pixels to their readers.
    void setAttachment(const std::string& key, double value);
    std::optional<double> attachment(const std::string& key) const;
    std::map<std::string, double> attachments() const;

private:
    friend struct CVPixelBufferFactory;
    CVPixelBuffer() = default;

    size_t width_ = 0, height_ = 0;
    OSType format_ = 0;
    size_t planeCount_ = 1;
    Plane planes_[2];
    size_t dataSize_ = 0;
    void* owned_ = nullptr;  // allocation freed with the buffer, if ours
    void* callerBytes_ = nullptr;
    CVPixelBufferReleaseBytesCallback release_;
    std::atomic<int> locks_{0};
    std::atomic<int> readOnlyLocks_{0};
    mutable std::mutex attachmentsMutex_;
    std::map<std::string, double> attachments_;
};

using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVImageBufferRef = CVPixelBufferRef;

/// Allocates a buffer of the given size and format. Zero sizes give
/// kCVReturnInvalidSize, unknown formats kCVReturnInvalidPixelFormat.
CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType pixelFormatType,
                             const CVPixelBufferAttributes* attributes, CVPixelBufferRef* pixelBufferOut);
/// Wraps caller memory (packed formats only) without copying; the callback
/// runs once when the last reference goes away.
CVReturn CVPixelBufferCreateWithBytes(size_t width, size_t height, OSType pixelFormatType, void* baseAddress,
                                      size_t bytesPerRow, CVPixelBufferReleaseBytesCallback releaseCallback,
                                      const CVPixelBufferAttributes* attributes, CVPixelBufferRef* pixelBufferOut);

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVPixelBufferLockFlags flags);
/// Unlocking needs a matching lock with the same read-only flag.
CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVPixelBufferLockFlags flags);

/// How many of the buffer's pixels one pixel of the picture's own source covers, where that is
/// more or less than one: a clip enlarged to a camera's frame size carries its enlargement, so
/// that what reads the frame knows its finest detail is that many pixels wide.
inline const char* const kWMImageBufferSourceEnlargementKey = "WMSourceEnlargement";
/// Sets a number under `key` on the buffer (nothing for a null buffer).
void CVBufferSetAttachment(const CVPixelBufferRef& buffer, const std::string& key, double value);
/// The number under `key`, or nullopt.
std::optional<double> CVBufferGetAttachment(const CVPixelBufferRef& buffer, const std::string& key);
/// Every attachment of `source` set on `destination` as well.
void CVBufferPropagateAttachments(const CVPixelBufferRef& source, const CVPixelBufferRef& destination);

size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer);
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer);
/// First byte of plane 0 (nullptr for a null buffer).
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& buffer);
bool CVPixelBufferIsPlanar(const CVPixelBufferRef& buffer);
/// 0 for packed formats, as on the platform.
size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& buffer);
void* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& buffer, size_t plane);
size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& buffer, size_t plane);
size_t CVPixelBufferGetWidthOfPlane(const CVPixelBufferRef& buffer, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& buffer, size_t plane);

#pragma once
// Removal of small specks from two-valued (0/255) 8-bit images.
//
// Every 4-connected component of equal bytes whose pixel count lies under a limit is
// inverted ("invert small"), or, in the light/dark (LtDk) forms, set by the light/dark
// rule: a light pixel (value != 0) becomes 0 when its component has fewer than
// lightLimit pixels, else 255; a dark pixel (value 0) becomes 0 when its component has
// at least darkLimit pixels, else 255.
//
// Layouts: gray forms take a row length in bytes (pixel (x, y) at y * rowStride + x);
// RGBA forms take a row length in bytes and judge the first byte of each 4-byte pixel;
// packed forms (Original, Fast1, Fast2, Fast3) have rows of exactly `width` bytes.
// The InPlace forms read and write one buffer; the others read `source` completely
// before writing `destination` (the two may be the same buffer).
//
// Components are joined with a union-find over region records, so every pixel is
// judged by the count of the whole component it belongs to, however far apart the
// labels of its parts were made. Unions are skipped once both sides are large enough
// to survive (they survive apart just as well). Work arrays are kept per thread between
// calls (up to 4 Mpx), so the functions stay reentrant. Bad arguments (null buffers, sizes of
// 0 or less, a row length shorter than a row, more than 2^32 - 1 pixels) leave the
// destination untouched. A negative limit counts as 0 (keep everything).

#include <cstdint>

extern "C" {

void removeSmallComponentsInBinaryImageInPlace(uint8_t* data, int width, int height, int rowStride, int limit);
void removeSmallComponentsInBinaryImageFast4(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int rowStride, int limit);

void removeSmallComponentsInBinaryImageInPlaceLtDk(uint8_t* data, int width, int height, int rowStride, int lightLimit,
                                                   int darkLimit);
void removeSmallComponentsInBinaryImageFast4LtDk(const uint8_t* source, uint8_t* destination, int width, int height,
                                                 int rowStride, int lightLimit, int darkLimit);
void removeSmallComponentsInBinaryImageInPlaceLtDk2(uint8_t* data, int width, int height, int rowStride, int lightLimit,
                                                    int darkLimit);
void removeSmallComponentsInBinaryImageFast4LtDk2NoStruct(const uint8_t* source, uint8_t* destination, int width,
                                                          int height, int rowStride, int lightLimit, int darkLimit);

void removeSmallComponentsInBinaryImageInPlaceRGBA(uint8_t* data, int width, int height, int rowStride, int limit);
void removeSmallComponentsInBinaryImageFast4RGBA(const uint8_t* source, uint8_t* destination, int width, int height,
                                                 int rowStride, int limit);
void removeSmallComponentsInBinaryImageRGBA(const uint8_t* source, uint8_t* destination, int width, int height,
                                            int rowStride, int limit);
void removeSmallComponentsInBinaryImageInPlaceRGBALtDk(uint8_t* data, int width, int height, int rowStride,
                                                       int lightLimit, int darkLimit);
void removeSmallComponentsInBinaryImageFast4RGBALtDk(const uint8_t* source, uint8_t* destination, int width, int height,
                                                     int rowStride, int lightLimit, int darkLimit);

/// Packed forms. Original unites every pair of touching regions; the others only while
/// one side is under the limit. Their results are the same.
void removeSmallComponentsInBinaryImageOriginal(const uint8_t* source, uint8_t* destination, int width, int height,
                                                int limit);
void removeSmallComponentsInBinaryImageFast1(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int limit);
void removeSmallComponentsInBinaryImageFast2(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int limit);
/// Keeps its work arrays between calls (freed after a call over 1,048,576 pixels).
/// Calls are serialised by an internal lock.
void removeSmallComponentsInBinaryImageFast3(const uint8_t* source, uint8_t* destination, int width, int height,
                                             int limit);

}  // extern "C"

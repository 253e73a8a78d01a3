#pragma once
// Where the JPEG library keeps the coefficients of a whole picture that it reads in several scans
// (a progressive picture): installed on a decompressor, it stands in for the library's whole-picture
// block arrays. The library keeps 64 two-byte coefficients a block for the whole picture (192 MB at
// 8192 × 8192); this store keeps each block's DC coefficient in two bytes and its AC coefficients in
// one byte each, the few that do not fit in a byte beside their row (a row with many of them is kept
// whole), and hands the library the rows it asks for, as two-byte coefficients, one window at a time.
// The coefficients read back are exactly those written, so the picture is the library's own.
// The compact rows take memory in large pages where the system has them: each page the picture's
// coefficients first touch would otherwise cost a fault of its own.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace imageio {

class JpegCoefficientStore {
public:
    JpegCoefficientStore();
    ~JpegCoefficientStore();
    JpegCoefficientStore(const JpegCoefficientStore&) = delete;
    JpegCoefficientStore& operator=(const JpegCoefficientStore&) = delete;

    /// Takes over the whole-picture block arrays of `cinfo` (after jpeg_create_decompress, before
    /// jpeg_start_decompress; uses the decompressor's client_data). The store must outlive the
    /// decompressor's use.
    void install(j_decompress_ptr cinfo);
    /// The picture is read from its DC scans alone (before jpeg_start_decompress): the store keeps
    /// two bytes a block, and a row that holds other coefficients after all whole.
    void keepDCOnly() { dcOnly_ = true; }
    /// Bytes now held for coefficients: the compact rows, the coefficients kept beside them, the
    /// rows kept whole and the windows handed out.
    size_t bytesHeld() const;
    /// Block arrays the library asked for.
    size_t arrays() const { return arrays_.size(); }

private:
    struct Array;
    static JpegCoefficientStore& of(j_common_ptr cinfo);
    static jvirt_barray_ptr request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                    JDIMENSION rows, JDIMENSION maxAccess);
    static void realize(j_common_ptr cinfo);
    static JBLOCKARRAY access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                              boolean writable);

    std::vector<std::unique_ptr<Array>> arrays_;
    void (*libraryRealize_)(j_common_ptr) = nullptr;
    void* region_ = nullptr;  // the compact rows of every array, mapped at once
    size_t regionBytes_ = 0;
    bool realized_ = false;
    bool dcOnly_ = false;
};

}  // namespace imageio

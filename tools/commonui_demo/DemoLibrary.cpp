/*
 * Fills an empty photo library in a fixed order of steps, each change block finished before the
 * next begins because later ones use what earlier ones made. The stills and the clip go in first
 * and yield the local identifiers kept in ids and clipID. From the clip a 120 fps movie is
 * rendered, and from one still an uncompressed DNG, both into a scratch folder inside the library.
 * Albums and cloud-only marks then refer to those identifiers, and the scratch folder goes last.
 * The two file writers know nothing of the library and work from path to path.
 */
#include "DemoLibrary.h"

#include <AVFoundation/AVAsset.h>
#include <AVFoundation/AVAssetReader.h>
#include <AVFoundation/AVAssetWriter.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetChangeRequest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The extension is lowercased first, so "A.JPG" counts as a still. The lambda takes unsigned char
// because tolower is undefined for negative char values.
bool isStill(const fs::path& p) {
    auto ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

/// The clip's start as a camera's slow-motion recording holds it: 120 frames a
/// second of the same moments, so that it plays at the clip's own speed (each
/// of the clip's pictures stands for as many of the 120 as its time covers).
bool writeSlowMotion(const std::string& clip, const std::string& out, std::string* why) {
    auto asset = AVURLAsset::URLAssetWithURL(NSURL::fileURLWithPath(clip));
    // A missing asset gives an empty track list, so the one check below covers both cases.
    auto tracks = asset ? asset->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackRef>{};
    if (tracks.empty()) {
        *why = "the clip has no video";
        return false;
    }
    NSErrorPtr error;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, &error);
    // Frames are decoded to 32-bit BGRA, the same format the writer's adaptor is given below, so
    // the buffers can be appended as they are.
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(
        tracks.front(), Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    reader->addOutput(output);
    if (!reader->startReading()) {
        *why = "the clip cannot be read";
        return false;
    }
    // The decoded frames stay in memory because one of them is usually appended several times.
    // Samples without an image buffer are skipped for both vectors, so frames[i] and times[i]
    // belong together.
    std::vector<CVPixelBufferRef> frames;
    std::vector<double> times;
    while (auto sample = output->copyNextSampleBuffer())
        if (auto frame = CMSampleBufferGetImageBuffer(sample)) {
            frames.push_back(frame);
            times.push_back(CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sample)));
        }
    if (frames.empty()) {
        *why = "the clip has no frames";
        return false;
    }
    // Clearing the lowest bit rounds down to an even size, as H.264 with halved chroma needs: 1081
    // becomes 1080.
    const int w = int(CVPixelBufferGetWidth(frames.front())) & ~1, h = int(CVPixelBufferGetHeight(frames.front())) & ~1;
    // AVAssetWriter does not overwrite an existing file, so a leftover has to go first.
    fs::remove(out);
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(out), AVFileTypeQuickTimeMovie, &error);
    if (!writer) {
        *why = "the slow-motion movie cannot be written";
        return false;
    }
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo,
        Plist::dictionary({{AVVideoCodecKey, AVVideoCodecTypeH264}, {AVVideoWidthKey, w}, {AVVideoHeightKey, h}}));
    writer->addInput(input);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        input, Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    if (!writer->startWriting()) {
        *why = "the slow-motion movie cannot be started";
        return false;
    }
    writer->startSessionAtSourceTime(kCMTimeZero);
    // The duration counts only when it is finite and lies past the last frame; otherwise the last
    // frame is given a thirtieth of a second. A 3 s clip ends at 3, a 20 s clip at 8.
    const double duration = CMTimeGetSeconds(asset->duration());
    // The first eight seconds at most, as a slow-motion recording is short (and its frames many).
    const double end =
        std::min(8.0, std::isfinite(duration) && duration > times.back() ? duration : times.back() + 1.0 / 30);
    // Index of the source frame on screen at output time k/120. It only moves forward, so one pass
    // is enough. With a 30 fps clip, k = 0 to 3 repeat frame 0 and k = 4 (4/120 = 1/30) moves to
    // frame 1; the 1e-9 keeps rounding from delaying that switch.
    size_t shown = 0;
    for (int64_t k = 0; double(k) / 120 < end - 1e-9; ++k) {
        while (shown + 1 < times.size() && times[shown + 1] <= double(k) / 120 + 1e-9) ++shown;
        // The new semaphore is never signalled, so the wait simply times out after 1,000,000 ns.
        // That makes it a 1 ms pause between checks of whether the input can take another frame.
        while (!input->isReadyForMoreMediaData())
            dispatch_semaphore_wait(dispatch_semaphore_create(0), dispatch_time(DISPATCH_TIME_NOW, 1000000));
        adaptor->appendPixelBuffer(frames[shown], CMTimeMake(k, 120));
    }
    // No more frames may follow this. Finishing is asynchronous, so the semaphore holds this
    // thread until the handler has run; the writer's status read below is final only then. The
    // handler holds its own copy of the semaphore.
    input->markAsFinished();
    auto done = dispatch_semaphore_create(0);
    writer->finishWritingWithCompletionHandler([=] { dispatch_semaphore_signal(done); });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    if (writer->status() != AVAssetWriterStatusCompleted) {
        *why = "the slow-motion movie failed";
        return false;
    }
    return true;
}

// Low byte first, to match the "II" header written by writeDNG: 0x1234 is stored as 34 12. put32
// follows the same order.
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

/// A RAW original of the still: its pixels as an uncompressed linear DNG.
bool writeDNG(const std::string& still, const std::string& out) {
    auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(still));
    auto image = source ? CGImageSourceCreateImageAtIndex(source, 0) : nullptr;
    if (!image) return false;
    const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    std::vector<uint8_t> rgba(w * h * 4);
    // The rows are packed at w * 4 bytes without padding, and the fourth byte of each pixel is
    // unused. The copy loop below relies on both when it steps through i * 4 and keeps three
    // bytes.
    auto context =
        CGBitmapContextCreate(rgba.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast);
    if (!context) return false;
    CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
    std::vector<uint8_t> rgb;
    rgb.reserve(w * h * 3);
    for (size_t i = 0; i < w * h; ++i) rgb.insert(rgb.end(), &rgba[i * 4], &rgba[i * 4] + 3);

    struct Entry {
        // One directory field, 12 bytes in the file. It is written member by member, so the
        // struct's own padding does not matter. The last member holds the value itself when that
        // fits in four bytes, otherwise its offset from the start of the file.
        uint16_t tag, type;
        uint32_t count, value;
    };
    const char model[] = "Wemble Demo Camera";
    // Must equal the number of rows in ifd, since the offsets below are computed from it before
    // the table exists. With 13 entries the directory takes 2 + 156 + 4 = 162 bytes, so bitsAt is
    // 170, modelAt 176 and, with 19 bytes of model name including its terminator, dataAt 195.
    const uint32_t entries = 13;
    const uint32_t ifdSize = 2 + entries * 12 + 4;
    const uint32_t bitsAt = 8 + ifdSize, modelAt = bitsAt + 6, dataAt = modelAt + uint32_t(sizeof model);
    // TIFF wants the fields in ascending tag order, so a new one has to be inserted at its place
    // and entries raised with it.
    const std::vector<Entry> ifd{
        {254, 4, 1, 0},                               // NewSubfileType: the main image
        {256, 4, 1, uint32_t(w)},                     // ImageWidth
        {257, 4, 1, uint32_t(h)},                     // ImageLength
        {258, 3, 3, bitsAt},                          // BitsPerSample 8, 8, 8
        {259, 3, 1, 1},                               // Compression: none
        {262, 3, 1, 34892},                           // Photometric: linear raw
        {273, 4, 1, dataAt},                          // StripOffsets
        {277, 3, 1, 3},                               // SamplesPerPixel
        {278, 4, 1, uint32_t(h)},                     // RowsPerStrip
        {279, 4, 1, uint32_t(rgb.size())},            // StripByteCounts
        {284, 3, 1, 1},                               // PlanarConfiguration: chunky
        {50706, 1, 4, 0x00000401},                    // DNGVersion 1.4.0.0
        {50708, 2, uint32_t(sizeof model), modelAt},  // UniqueCameraModel
    };
    // Byte order mark, the TIFF number 42 and then the offset of the first directory, which
    // follows directly after these 8 bytes.
    std::vector<uint8_t> b{'I', 'I', 42, 0};
    put32(b, 8);
    put16(b, uint16_t(entries));
    for (auto& e : ifd) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, e.count);
        // A single 16-bit value fills the first half of the four-byte field and zeros the rest.
        // BitsPerSample has three of them, six bytes in all, so it takes the other branch and
        // stores an offset.
        if (e.type == 3 && e.count == 1) {
            put16(b, uint16_t(e.value));
            put16(b, 0);
        } else {
            put32(b, e.value);
        }
    }
    // Zero means that no further directory follows. The data after it must keep the order in which
    // bitsAt, modelAt and dataAt were computed: the three bit depths, the name, the pixels.
    put32(b, 0);
    for (int i = 0; i < 3; ++i) put16(b, 8);
    b.insert(b.end(), model, model + sizeof model);
    b.insert(b.end(), rgb.begin(), rgb.end());
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    // A file that could not be opened also ends up here as false, because writing to a failed
    // stream does nothing.
    return bool(file);
}

}  // namespace

bool DemoLibrary::fill(const std::shared_ptr<PHPhotoLibrary>& library, const std::string& photosFolder,
                       std::string* why) {
    // A library that holds assets is left as it is, and the folder is not even read, so later
    // starts of the demo return here.
    if (PHAsset::fetchAssetsWithOptions({}, library)->count() > 0) return true;
    std::vector<fs::path> stills;
    fs::path clip;
    std::error_code ec;
    // With ec passed in, a folder that cannot be opened gives an empty loop and an error checked
    // below instead of an exception. When there are several movies, the one listed last is kept.
    for (auto& entry : fs::directory_iterator(photosFolder, ec)) {
        if (!entry.is_regular_file()) continue;
        if (isStill(entry.path())) stills.push_back(entry.path());
        if (entry.path().extension() == ".avi" || entry.path().extension() == ".mov" ||
            entry.path().extension() == ".mp4")
            clip = entry.path();
    }
    if (ec || stills.empty()) {
        *why = "no photographs in " + photosFolder;
        return false;
    }
    // Directory order is unspecified. Sorting makes the dates, the favourites and the later picks
    // by position the same for the same set of files.
    std::sort(stills.begin(), stills.end());
    const fs::path scratch = fs::path(library->path()) / "demo-sources";
    fs::create_directories(scratch, ec);

    // Creation dates an hour apart, newest last, so the grid's order is stable.
    const double start = 8.1e8;
    std::vector<std::string> ids;
    std::string rawID, slowID, clipID;
    // The block has finished when this returns, so it can capture locals by reference. The
    // placeholders give the new assets' identifiers while the change is still being made, and
    // those strings are what the later steps use to find the assets.
    bool ok = library->performChangesAndWait(
        [&] {
            double date = start;
            for (size_t i = 0; i < stills.size(); ++i) {
                auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
                    NSURL::fileURLWithPath(stills[i].string()));
                // An unreadable still is left out without using up an hour, so the dates stay
                // evenly spaced and ids holds only the stills that were requested.
                if (!r) continue;
                r->setCreationDate(date += 3600);
                if (i < 2) r->setFavorite(true);
                ids.push_back(r->placeholderForCreatedAsset()->localIdentifier());
            }
            if (!clip.empty()) {
                if (auto r = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(
                        NSURL::fileURLWithPath(clip.string()))) {
                    r->setCreationDate(date += 3600);
                    clipID = r->placeholderForCreatedAsset()->localIdentifier();
                }
            }
        },
        nullptr);
    if (!ok) {
        *why = "the photographs could not be added";
        return false;
    }
    if (!clip.empty()) {
        const std::string slow = (scratch / "slow-motion.mov").string();
        // A failed conversion does not stop the filling: slowID stays empty and the Clips album
        // goes without it.
        if (writeSlowMotion(clip.string(), slow, why))
            library->performChangesAndWait(
                [&] {
                    if (auto r = PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(
                            NSURL::fileURLWithPath(slow))) {
                        // Hour 40, with the RAW pair at hour 41, is later than the other dates as
                        // long as the stills and the clip together number fewer than 40.
                        r->setCreationDate(start + 3600 * 40);
                        slowID = r->placeholderForCreatedAsset()->localIdentifier();
                    }
                },
                nullptr);
    }
    // A still with its RAW original beside it.
    const fs::path jpeg = stills.front().extension() == ".jpg" ? stills.front() : stills.back();
    const std::string dng = (scratch / (jpeg.stem().string() + ".dng")).string();
    if (writeDNG(jpeg.string(), dng))
        library->performChangesAndWait(
            [&] {
                // One request with two resources makes a single asset that holds both the JPEG and
                // its DNG, rather than two assets.
                auto r = PHAssetCreationRequest::creationRequestForAsset();
                r->addResourceWithType(PHAssetResourceType::photo, NSURL::fileURLWithPath(jpeg.string()));
                r->addResourceWithType(PHAssetResourceType::alternatePhoto, NSURL::fileURLWithPath(dng));
                r->setCreationDate(start + 3600 * 41);
                rawID = r->placeholderForCreatedAsset()->localIdentifier();
            },
            nullptr);

    // Albums of the host's own.
    library->performChangesAndWait(
        [&] {
            // Takes positions from, from + step and so on out of the fetched stills. With ten of
            // them, pick(0, 2) gives 0, 2, 4, 6, 8 and pick(1, 3) gives 1, 4, 7, so an asset may
            // be in both albums.
            auto pick = [&](size_t from, size_t step) {
                std::vector<PHObjectRef> out;
                auto found = PHAsset::fetchAssetsWithLocalIdentifiers(ids, {}, library);
                for (size_t i = from; i < found->count(); i += step) out.push_back(found->objectAtIndex(i));
                return out;
            };
            PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Trips")->addAssets(pick(0, 2));
            PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Garden")->addAssets(pick(1, 3));
            std::vector<std::string> movieIDs;
            // An identifier is empty when its movie was absent or could not be added; if both are,
            // no Clips album is made.
            for (auto& id : {clipID, slowID})
                if (!id.empty()) movieIDs.push_back(id);
            if (!movieIDs.empty()) {
                auto movies = PHAsset::fetchAssetsWithLocalIdentifiers(movieIDs, {}, library);
                PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Clips")->addAssets(movies);
            }
        },
        nullptr);

    // Every third still (and the clip) lives only in the cloud.
    for (size_t i = 2; i < ids.size(); i += 3) library->setAssetLocallyAvailable(ids[i], false);
    if (!clipID.empty()) library->setAssetLocallyAvailable(clipID, false);
    // The change requests above name files in this folder, so it has to outlive them. The error
    // code keeps a failed removal from throwing.
    fs::remove_all(scratch, ec);
    return true;
}

/*
 * Writes short H.264 movies through the public asset writer from a recipe, then takes finished
 * files apart with FFmpeg calls and a small box reader. A recipe's numbers decide the inputs, and
 * the pictures and tone come from drawTestFrame and sineTone, so a reader can work out what any
 * moment of the file holds. Writing needs a fixed order: metadata and inputs first, then
 * startWriting, the session start, the samples, and last the finish. The video is pulled from a
 * dispatch queue while the calling thread waits on a semaphore. The readers open the file afresh
 * by path and share nothing with the writer.
 */
#pragma once
// Writing test movies through the public writer and reading files back with
// FFmpeg itself.

#include <AVFoundation/AVAssetWriter.h>

#include "TestMedia.h"
#include "WembleTestSound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// The default interval of 1 makes every frame a key frame. The bit rate is far more than a small
// picture needs, which keeps decoded frames close to drawTestFrame's pixels.
inline Plist videoSettings(int w, int h, int keyFrameInterval = 1) {
    return Plist::dictionary({
        {AVVideoCodecKey, AVVideoCodecTypeH264},
        {AVVideoWidthKey, w},
        {AVVideoHeightKey, h},
        {AVVideoCompressionPropertiesKey,
         Plist::dictionary({{AVVideoAverageBitRateKey, 100000000},
                            {AVVideoMaxKeyFrameIntervalKey, keyFrameInterval},
                            {AVVideoProfileLevelKey, AVVideoProfileLevelH264HighAutoLevel}})},
    });
}

// Rate and channel count must agree with the sineTone call in writeTestMovie, which makes 44100 Hz
// stereo samples.
inline Plist audioSettings() {
    return Plist::dictionary({{AVFormatIDKey, (long long)kAudioFormatMPEG4AAC},
                              {AVSampleRateKey, 44100.0},
                              {AVNumberOfChannelsKey, 2},
                              {AVEncoderBitRateKey, 128000}});
}

// The size must be the one the adaptor's buffers have, because w * 4 bytes are copied into each of
// h rows without looking at the buffer's own size. False means that the pool gave no buffer or
// that the adaptor refused the frame.
inline bool appendTestFrame(AVAssetWriterInputPixelBufferAdaptor& adaptor, int index, CMTime time, int w = 160,
                            int h = 120) {
    CVPixelBufferRef buf;
    if (CVPixelBufferPoolCreatePixelBuffer(adaptor.pixelBufferPool(), &buf) != kCVReturnSuccess) return false;
    auto px = drawTestFrame(w, h, index);
    CVPixelBufferLockBaseAddress(buf, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buf));
    // Rows are copied one at a time: the drawn picture is packed (640 bytes a row at width 160),
    // while the buffer's rows may be padded to a longer stride.
    for (int y = 0; y < h; ++y)
        std::memcpy(base + y * CVPixelBufferGetBytesPerRow(buf), &px[size_t(y) * w * 4], size_t(w) * 4);
    CVPixelBufferUnlockBaseAddress(buf, 0);
    return adaptor.appendPixelBuffer(buf, time);
}

// The defaults give 30 frames at 30 a second, so one second of picture without sound.
struct TestMovie {
    const char* fileType = AVFileTypeQuickTimeMovie;
    int frames = 30;
    int fps = 30;
    int width = 160, height = 120;
    int keyFrameInterval = 1;
    double soundSeconds = 0;  // 0: no sound track
    // Adds a timed metadata track, whose input goes to the writer before the video input.
    bool stillImageTime = false;
    bool fastStart = false;
    CGAffineTransform transform = CGAffineTransformIdentity;
};

// The writer's state when writeTestMovie returned, whether it finished or gave up early.
struct WriteResult {
    AVAssetWriterStatus status;
    NSErrorPtr error;
};

/// Frames k at k/fps (frame k drawn by drawTestFrame), a 440 Hz tone, and the
/// app's five movie-level items; video goes in through requestMediaDataWhenReady.
inline WriteResult writeTestMovie(const std::string& path, const TestMovie& recipe) {
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(NSURL::fileURLWithPath(path), recipe.fileType, &error);
    // Without a writer there is no status to ask for, so the failure is filled in by hand.
    if (!writer) return {AVAssetWriterStatusFailed, error};
    std::vector<AVMetadataItemRef> items;
    auto item = [&](const char* key, Plist value) {
        auto i = AVMutableMetadataItem::metadataItem();
        i->setKeySpace(AVMetadataKeySpaceQuickTimeMetadata);
        i->setKey(key);
        i->setValue(std::move(value));
        i->setDataType(kCMMetadataBaseDataType_UTF8);
        items.push_back(i);
    };
    item("com.apple.quicktime.content.identifier", "ASSET-1");
    item("com.apple.quicktime.make", "Wemble");
    item("com.apple.quicktime.model", "Desktop");
    item("com.apple.quicktime.software", "1.0");
    item("com.apple.quicktime.creationdate", "2026-12-13T10:00:00Z");
    auto created = AVMutableMetadataItem::metadataItem();
    created->setKeySpace(AVMetadataKeySpaceCommon);
    created->setKey(AVMetadataCommonKeyCreationDate);
    created->setValue(Plist::date(818000000.0));
    items.push_back(created);
    writer->setMetadata(items);
    writer->setShouldOptimizeForNetworkUse(recipe.fastStart);

    // Stays null unless the recipe asks for the track; the test further down uses that to decide
    // whether to append.
    std::shared_ptr<AVAssetWriterInputMetadataAdaptor> metaAdaptor;
    if (recipe.stillImageTime) {
        auto hint = CMMetadataFormatDescriptionCreateWithMetadataSpecifications(
            kCMMetadataFormatType_Boxed,
            {{"mdta/com.apple.quicktime.still-image-time", kCMMetadataBaseDataType_SInt8}});
        // This input has no output settings, so the format hint alone says which item, of which
        // type, its track carries.
        auto metaInput = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeMetadata, Plist(), hint);
        writer->addInput(metaInput);
        metaAdaptor = AVAssetWriterInputMetadataAdaptor::assetWriterInputMetadataAdaptorWithAssetWriterInput(metaInput);
    }
    auto video = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo, videoSettings(recipe.width, recipe.height, recipe.keyFrameInterval));
    video->setTransform(recipe.transform);
    writer->addInput(video);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        video, Plist::dictionary({{kCVPixelBufferPixelFormatTypeKey, (long long)kCVPixelFormatType_32BGRA}}));
    AVAssetWriterInputRef audio;
    if (recipe.soundSeconds > 0) {
        audio = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, audioSettings());
        writer->addInput(audio);
    }
    if (!writer->startWriting()) return {writer->status(), writer->error()};
    writer->startSessionAtSourceTime(kCMTimeZero);
    if (metaAdaptor) {
        auto still = AVMutableMetadataItem::metadataItem();
        still->setIdentifier("mdta/com.apple.quicktime.still-image-time");
        still->setValue(0);
        still->setDataType(kCMMetadataBaseDataType_SInt8);
        // The group covers the first twelfth of a second, starting at the session's start.
        metaAdaptor->appendTimedMetadataGroup(
            AVTimedMetadataGroup::make({still}, CMTimeRangeMake(CMTimeMake(0, 12), CMTimeMake(1, 12))));
    }
    if (audio) {
        wembletest::appendStereoSound(*audio, sineTone(44100, 2, recipe.soundSeconds, 440));
    }
    auto queue = dispatch_queue_create("mediaInputQueue", DISPATCH_QUEUE_SERIAL);
    auto done = dispatch_semaphore_create(0);
    // The block captures by value, so the counter is shared through a pointer; a plain int would
    // be a constant copy inside it.
    auto k = std::make_shared<int>(0);
    video->requestMediaDataWhenReadyOnQueue(queue, [=] {
        // Fills the input until it wants no more. A later call of the block goes on from the same
        // *k, and the serial queue keeps two calls from overlapping.
        while (video->isReadyForMoreMediaData() && *k < recipe.frames) {
            appendTestFrame(*adaptor, *k, CMTimeMake(*k, recipe.fps), recipe.width, recipe.height);
            ++*k;
        }
        if (writer->status() != AVAssetWriterStatusWriting) {  // a failed write ends here
            dispatch_semaphore_signal(done);
            return;
        }
        // If the last frame filled the input, this is false and the finish is left to the next
        // call. The semaphore is signalled only when the file is complete.
        if (*k == recipe.frames && video->isReadyForMoreMediaData()) {
            video->markAsFinished();
            writer->finishWritingWithCompletionHandler([=] { dispatch_semaphore_signal(done); });
        }
    });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    return {writer->status(), writer->error()};
}

struct PacketInfo {
    double time;
    bool key;
    std::vector<uint8_t> data;
};

// Packets come in file order, which is decoding order, with times in seconds. The result is empty
// when the file cannot be opened, and a read error ends the list just as the end of the file does.
inline std::vector<PacketInfo> readPackets(const std::string& path, int stream) {
    std::vector<PacketInfo> out;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(f, nullptr);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(f, p) >= 0) {
        // A pts of 512 in a time base of 1/15360 becomes 1/30 s. The bytes are copied because the
        // unref below gives up the packet's buffer.
        if (p->stream_index == stream)
            out.push_back({p->pts * av_q2d(f->streams[stream]->time_base), (p->flags & AV_PKT_FLAG_KEY) != 0,
                           std::vector<uint8_t>(p->data, p->data + p->size)});
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&f);
    return out;
}

// The stream index must exist in the file. An unopenable file and a profile without a name both
// give an empty string.
inline std::string videoProfile(const std::string& path, int stream) {
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return {};
    avformat_find_stream_info(f, nullptr);
    const AVCodecParameters* p = f->streams[stream]->codecpar;
    const char* name = avcodec_profile_name(p->codec_id, p->profile);
    std::string out = name ? name : "";
    avformat_close_input(&f);
    return out;
}

inline std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    unsigned char h[16];
    while (in.read(reinterpret_cast<char*>(h), 8)) {
        // A box starts with a big-endian 32-bit size that counts its own 8 header bytes, then a
        // four-character type. A size of 24 therefore leaves 16 bytes to skip.
        uint64_t size = uint64_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
        out.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        // Size 1 means that the real size follows as 64 bits, making the header 16 bytes long, all
        // of them already read.
        if (size == 1) {
            in.read(reinterpret_cast<char*>(h + 8), 8);
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
            in.seekg(std::streamoff(size) - 16, std::ios::cur);
        } else {
            in.seekg(std::streamoff(size) - 8, std::ios::cur);
        }
    }
    return out;
}

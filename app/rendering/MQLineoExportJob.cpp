/*
 * Makes movie and GIF export jobs and carries requests between the export and its requester. A
 * movie writer's calls for sizes and frames are forwarded to the filter manager, which draws them
 * using the state kept in the job. Progress and the ending travel the other way, queued to the
 * main queue so that the requester's callbacks run there.
 */
#include "MQLineoExportJob.h"

#include "MQLineoFilterManager.h"

#include <Dispatch/Dispatch.h>

std::shared_ptr<MQLineoExportJob> MQLineoExportJob::movie(std::shared_ptr<MQLineoFilterManager> manager, Frames frames,
                                                          std::vector<double> indices, std::shared_ptr<AVAsset> audio,
                                                          std::string assetIdentifier, double minResolution,
                                                          uint64_t loops, std::string fileNameStamp) {
    // The constructor is private, so std::make_shared cannot be used here. The job must still be
    // owned by a shared_ptr, because reportFinished calls shared_from_this.
    std::shared_ptr<MQLineoExportJob> job(new MQLineoExportJob(std::move(manager), kMQLineoExportFormatVideo,
                                                               std::move(frames), std::move(indices),
                                                               std::move(fileNameStamp)));
    // These fields have no lock, so they are filled in before the job is handed out and can reach
    // the export's threads.
    job->audio_ = std::move(audio);
    job->assetIdentifier_ = std::move(assetIdentifier);
    job->minResolution_ = minResolution;
    job->loops_ = loops;
    return job;
}

std::shared_ptr<MQLineoExportJob> MQLineoExportJob::gif(std::shared_ptr<MQLineoFilterManager> manager, Frames frames,
                                                        std::vector<double> indices, std::string fileNameStamp) {
    // Sound, identifier, resolution and loops keep their defaults: null, empty, 0 and 0.
    return std::shared_ptr<MQLineoExportJob>(new MQLineoExportJob(
        std::move(manager), kMQLineoExportFormatGIF, std::move(frames), std::move(indices), std::move(fileNameStamp)));
}

MQLineoExportJob::MQLineoExportJob(std::shared_ptr<MQLineoFilterManager> manager, MQLineoExportFormat format,
                                   Frames frames, std::vector<double> indices, std::string fileNameStamp)
    : manager_(std::move(manager)),
      format_(format),
      frames_(std::move(frames)),
      indices_(std::move(indices)),
      fileNameStamp_(std::move(fileNameStamp)) {}

MQLineoExportJob::~MQLineoExportJob() = default;

std::string MQLineoExportJob::styleName() const {
    std::lock_guard lock(sequenceMutex_);
    // The copy is made while the lock is held, so a caller never reads a string that setStyleName
    // is replacing.
    return styleName_;
}

void MQLineoExportJob::setStyleName(std::string name) {
    std::lock_guard lock(sequenceMutex_);
    styleName_ = std::move(name);
}

CGSize MQLineoExportJob::sizeForFrameIndex(uint64_t frameIndex, double minResolution) {
    return manager_->sizeForMovieFrame(*this, frameIndex, minResolution);
}

void MQLineoExportJob::getFrameIndex(uint64_t frameIndex, uint64_t totalFrames, double minResolution,
                                     bool withStyleApplied, bool withStatusUpdate,
                                     const CVPixelBufferRef& writeToBuffer) {
    // Does both steps in one call: the frame is begun, then the returned completion runs at once
    // on this thread with the buffer.
    beginFrameIndex(frameIndex, totalFrames, minResolution, withStyleApplied, withStatusUpdate)(writeToBuffer);
}

MQMPEGVideoExporterDataSource::FrameCompletion MQLineoExportJob::beginFrameIndex(uint64_t frameIndex,
                                                                                 uint64_t totalFrames,
                                                                                 double minResolution, bool,
                                                                                 bool withStatusUpdate) {
    // The job passes itself because what one frame hands to the next is stored in it, not in the
    // manager.
    return manager_->beginMovieFrame(*this, frameIndex, totalFrames, minResolution, withStatusUpdate);
}

void MQLineoExportJob::reportProgress(uint64_t frameIndex, uint64_t total, std::shared_ptr<UIImage> frame) {
    if (!progress_) return;
    // The block holds its own copy of the callback and needs nothing from the job when it runs.
    dispatch_async(dispatch_get_main_queue(), [progress = progress_, frameIndex, total, frame = std::move(frame)] {
        progress(frameIndex, total, frame);
    });
}

void MQLineoExportJob::reportFinished(std::vector<NSURL> urls, bool success, bool thenNotRunning) {
    // The job is kept until its end is told (the requester may hold it no longer).
    dispatch_async(dispatch_get_main_queue(),
                   [job = shared_from_this(), urls = std::move(urls), success, thenNotRunning] {
                       if (job->finished_) job->finished_(urls, success);
                       // Runs after the callback, and also when no callback was set, so the
                       // manager still learns of the end.
                       if (thenNotRunning) job->manager_->exportEnded(*job);
                   });
}

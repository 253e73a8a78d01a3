#pragma once
// The export bytes of the export sheet's still, with the format and size they were made in.
// Background re-encodings write them, targets on the main thread read them. Every request for
// new bytes takes a ticket first; bytes of an older request that finish after a newer one's are
// dropped, so the newest request's bytes stay. The bytes are shared and never changed.

#include "MarlquinCommonUI/media/MQExportSettingsTypes.h"

#include <Foundation/NSData.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class MQExportBytesStore {
public:
    struct Bytes {
        std::shared_ptr<const NSData> data;
        std::optional<MQImageFormatType> format;
        std::optional<MQImageExportSizeType> size;
    };

    /// A ticket for a new request; any thread.
    unsigned long takeTicket() { return ++requestTicket_; }
    /// Whether no request was made after the one holding this ticket.
    bool isNewest(unsigned long ticket) const { return ticket == requestTicket_.load(); }
    /// Keeps the bytes unless bytes of a newer request are kept already.
    void store(Bytes bytes, unsigned long ticket);

    Bytes current() const;
    /// The bytes themselves, shared (null when there are none or they are empty): no copy.
    std::shared_ptr<const NSData> data() const;
    bool isPresent() const { return data() != nullptr; }
    /// Whether there are bytes made in this format and size (never when either is unknown).
    bool isMadeIn(std::optional<MQImageFormatType> format, std::optional<MQImageExportSizeType> size) const;

private:
    mutable std::mutex mutex_;
    Bytes bytes_;
    unsigned long keptTicket_ = 0;
    std::atomic<unsigned long> requestTicket_{0};
};

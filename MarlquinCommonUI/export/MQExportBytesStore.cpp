/*
 * Keeps the latest export bytes under a mutex, with tickets deciding which result may replace
 * another.
 */
#include "MQExportBytesStore.h"

void MQExportBytesStore::store(Bytes bytes, unsigned long ticket) {
    std::lock_guard lock(mutex_);
    // If ticket 2 is stored first, ticket 1 arriving later is dropped; an equal ticket replaces
    // the bytes.
    if (ticket < keptTicket_) return;  // an older request finished late: the newer one stays
    keptTicket_ = ticket;
    bytes_ = std::move(bytes);
}

MQExportBytesStore::Bytes MQExportBytesStore::current() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::shared_ptr<const NSData> MQExportBytesStore::data() const {
    std::lock_guard lock(mutex_);
    if (!bytes_.data || bytes_.data->empty()) return nullptr;
    return bytes_.data;
}

bool MQExportBytesStore::isMadeIn(std::optional<MQImageFormatType> format,
                                  std::optional<MQImageExportSizeType> size) const {
    // Two empty optionals compare equal, so without this check an unknown format would match bytes
    // of unknown format.
    if (!format || !size) return false;
    std::lock_guard lock(mutex_);
    return bytes_.data && !bytes_.data->empty() && bytes_.format == format && bytes_.size == size;
}

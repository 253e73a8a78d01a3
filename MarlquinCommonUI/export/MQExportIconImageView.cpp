#include "MQExportIconImageView.h"

std::shared_ptr<MQExportIconImageView> MQExportIconImageView::make(CGRect frame) {
    return makeAndSetUp<MQExportIconImageView>(frame);
}

void MQExportIconImageView::buttonAction() {
    MQIconTextView::buttonAction();
    if (!exportMediaOptionType_) return;
    if (auto d = subDelegate_.lock()) d->exportOptionSelected(*exportMediaOptionType_);
}

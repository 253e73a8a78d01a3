#pragma once
// Base of the live line-drawing filters: a recording filter wrapper with a style index.
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

class MQVideoLineoFilterAbstract : public MQVideoBufferFilter {
public:
    using MQVideoBufferFilter::MQVideoBufferFilter;
    virtual int64_t currentFilterIndex() const { return currentFilterIndex_; }
    virtual void setCurrentFilterIndex(int64_t v) { currentFilterIndex_ = v; }

private:
    std::atomic<int64_t> currentFilterIndex_{0};
};

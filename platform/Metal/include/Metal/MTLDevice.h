#pragma once
// The Metal device: this process's renderer, which runs on the CPU. There is
// one system device; command queues and textures are made from it.

#include <Metal/MTLTexture.h>

#include <memory>
#include <string>

class MTLCommandQueue;

class MTLDevice : public std::enable_shared_from_this<MTLDevice> {
public:
    const std::string& name() const { return name_; }
    std::shared_ptr<MTLCommandQueue> newCommandQueue();
    /// nullptr for a descriptor the device cannot make (format, size).
    std::shared_ptr<MTLTexture> newTextureWithDescriptor(const MTLTextureDescriptor& descriptor);

    explicit MTLDevice(std::string name);

private:
    std::string name_;
};
using MTLDeviceRef = std::shared_ptr<MTLDevice>;

/// The system's default device (the same object on every call).
MTLDeviceRef MTLCreateSystemDefaultDevice();

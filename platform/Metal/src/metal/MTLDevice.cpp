/*
 * Creates one device for the whole process on first request; queues made from it receive a shared
 * reference to it, while textures receive none and may come back null.
 */
#include <Metal/MTLCommandBuffer.h>
#include <Metal/MTLDevice.h>

MTLDevice::MTLDevice(std::string name) : name_(std::move(name)) {}

std::shared_ptr<MTLCommandQueue> MTLDevice::newCommandQueue() {
    return std::make_shared<MTLCommandQueue>(shared_from_this());
}

std::shared_ptr<MTLTexture> MTLDevice::newTextureWithDescriptor(const MTLTextureDescriptor& d) {
    return MTLTexture::make(d.pixelFormat(), d.width(), d.height(), d.usage());
}

MTLDeviceRef MTLCreateSystemDefaultDevice() {
    static const MTLDeviceRef device = std::make_shared<MTLDevice>("Wemble CPU renderer");
    return device;
}

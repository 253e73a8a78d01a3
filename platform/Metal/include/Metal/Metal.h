#pragma once
#include <Metal/MTLCommandBuffer.h>
#include <Metal/MTLDevice.h>
#include <Metal/MTLRenderPass.h>
#include <Metal/MTLTexture.h>

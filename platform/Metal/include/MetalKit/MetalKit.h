#pragma once
#include <Metal/Metal.h>
#include <MetalKit/MTKView.h>
#include <QuartzCore/CAMetalLayer.h>

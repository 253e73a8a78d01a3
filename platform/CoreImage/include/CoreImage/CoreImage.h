#pragma once
#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIFormat.h>
#include <CoreImage/CIImage.h>
#include <CoreImage/CIImageAccumulator.h>
#include <CoreImage/CIKernel.h>
#include <CoreImage/CIVector.h>

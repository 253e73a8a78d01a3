#pragma once

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAMediaTiming.h>
#include <QuartzCore/CAShapeLayer.h>
#include <QuartzCore/CATransaction.h>
#include <QuartzCore/CATransform3D.h>

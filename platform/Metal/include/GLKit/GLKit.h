#pragma once
#include <GLKit/GLKView.h>
#include <OpenGLES/EAGL.h>
#include <OpenGLES/ES2/gl.h>
#include <QuartzCore/CAEAGLLayer.h>

#pragma once
#include <Accelerate/vImage.h>

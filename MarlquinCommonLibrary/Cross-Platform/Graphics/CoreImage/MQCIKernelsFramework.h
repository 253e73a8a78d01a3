#pragma once
// The framework's MQCIKernels by a name of its own, for code (the app) that
// has another class of that name on its include path.
#include "MQCIKernels.h"

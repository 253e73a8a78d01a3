#pragma once
#include <UIKit/UIStoryboard.h>

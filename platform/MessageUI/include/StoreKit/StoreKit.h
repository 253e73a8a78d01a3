#pragma once
#include <StoreKit/SKStoreReviewController.h>

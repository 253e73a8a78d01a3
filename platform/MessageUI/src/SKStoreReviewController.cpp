/*
 * Counts review requests in one process-wide atomic counter and asks the user nothing; callers can
 * read the count.
 */
#include <StoreKit/SKStoreReviewController.h>

#include <atomic>

namespace {
std::atomic<int> gRequests{0};
}

void SKStoreReviewController::requestReview() { ++gRequests; }
void SKStoreReviewController::requestReviewInScene(UIWindowScene*) { ++gRequests; }
int SKStoreReviewController::requestCount() { return gRequests; }

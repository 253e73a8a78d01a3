#pragma once
// The in-app rating request. There is no app store on this desktop, so a
// request shows nothing; it is only counted, so callers can be checked.

class UIWindowScene;

class SKStoreReviewController {
public:
    static void requestReview();
    static void requestReviewInScene(UIWindowScene* scene);
    /// How many requests this process made.
    static int requestCount();
};

#pragma once
// The social-network compose sheet. No network service is set up on this
// desktop: every service type is unavailable, and a sheet presented anyway
// calls its completion once with "cancelled" and posts nothing.

#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <string>

class UIImage;

inline const char* const SLServiceTypeTwitter = "com.apple.social.twitter";
inline const char* const SLServiceTypeFacebook = "com.apple.social.facebook";
inline const char* const SLServiceTypeSinaWeibo = "com.apple.social.sinaweibo";
inline const char* const SLServiceTypeTencentWeibo = "com.apple.social.tencentweibo";

enum SLComposeViewControllerResult {
    SLComposeViewControllerResultCancelled = 0,
    SLComposeViewControllerResultDone = 1,
};

class SLComposeViewController : public UIViewController {
public:
    using CompletionHandler = std::function<void(SLComposeViewControllerResult)>;

    static bool isAvailableForServiceType(const std::string&) { return false; }
    static std::shared_ptr<SLComposeViewController> composeViewControllerForServiceType(const std::string& serviceType);

    const std::string& serviceType() const { return serviceType_; }
    bool setInitialText(const std::string& text);
    bool addImage(const std::shared_ptr<UIImage>& image);
    const std::string& initialText() const { return text_; }
    CompletionHandler completionHandler;

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    std::string serviceType_, text_;
    std::shared_ptr<UIImage> image_;
    bool reported_ = false;
};

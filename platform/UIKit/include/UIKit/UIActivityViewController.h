#pragma once
// The share sheet. It offers the activities that fit its items and this
// desktop, and each button does its work before the completion reports:
//  - Copy puts texts, images (decoded from image files too) and, for other
//    files, their location on the pasteboard;
//  - Save (images and movies) adds them to the photo library and writes a copy
//    into the user's Pictures or Videos folder, where a person looks for them;
//  - Mail opens the mail composer with the items attached;
//  - Print (images and PDFs) opens the print panel.
// Copy and Print are UIKit's own. Save and Mail are services of other layers,
// installed by them (PHPhotoLibraryInstallShareSheetSaving in PhotosUI,
// MFMailComposeViewControllerInstallShareSheetMail in MessageUI); an activity
// without its service is not offered. The completion reports `completed` only
// when the work succeeded; a failure is shown in an alert and reported as not
// completed, with the error in activityError(). Work that succeeded tells the
// person what it did (where the file is) in a notice that stays until it is
// closed. The sheet closed any other way than by its buttons (Escape, a swipe
// down) reports as its Cancel does.

#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage;

extern const std::string UIActivityTypePostToFacebook, UIActivityTypePostToTwitter, UIActivityTypeMessage,
    UIActivityTypeMail, UIActivityTypePrint, UIActivityTypeCopyToPasteboard, UIActivityTypeAssignToContact,
    UIActivityTypeSaveToCameraRoll, UIActivityTypeAirDrop, UIActivityTypeOpenInIBooks;

class UIActivityViewController : public UIViewController {
public:
    using Completion = std::function<void(const std::string& activityType, bool completed,
                                          const std::vector<std::shared_ptr<void>>& returnedItems)>;
    /// Items are strings (std::string), images (UIImage) or URLs (NSURL; files or web), held as shared pointers.
    struct Item {
        std::shared_ptr<std::string> text;
        std::shared_ptr<class UIImage> image;
        std::shared_ptr<NSURL> url;
    };
    /// What an item is, as the activities see it.
    enum class ItemKind { Text, Image, Movie, PDF, File };
    static ItemKind kindOfItem(const Item& item);

    /// How the work behind an activity ends: `done(completed, error)` or, to tell the person what was
    /// done and where the result is, `done(true, nullptr, notice)`; once, from any queue.
    class Done {
    public:
        using Report = std::function<void(bool completed, NSErrorPtr error, const std::string& notice)>;
        Done() = default;
        explicit Done(Report report) : report_(std::move(report)) {}
        void operator()(bool completed, NSErrorPtr error) const { (*this)(completed, std::move(error), ""); }
        void operator()(bool completed, NSErrorPtr error, const std::string& notice) const {
            if (report_) report_(completed, std::move(error), notice);
        }
        explicit operator bool() const { return bool(report_); }

    private:
        Report report_;
    };
    struct Service {
        /// The button's title for these items ("" = the activity does not fit them).
        std::function<std::string(const std::vector<Item>& items)> titleForItems;
        /// `presenter` is the controller that presented the sheet (nullptr when it was not presented).
        std::function<void(const std::vector<Item>& items, const std::shared_ptr<UIViewController>& presenter,
                           Done done)>
            perform;
    };
    /// Installs (or, with an empty service, removes) the service behind an activity type.
    static void installService(const std::string& activityType, Service service);

    explicit UIActivityViewController(std::vector<Item> items);
    const std::vector<Item>& activityItems() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> t) { excluded_ = std::move(t); }
    void setCompletionWithItemsHandler(Completion c) { completion_ = std::move(c); }
    /// The activities offered: those whose service is there and fits the items, less the excluded.
    std::vector<std::string> availableActivityTypes() const;
    /// The button title of an offered activity ("" when it is not offered).
    std::string titleForActivityType(const std::string& type) const;

    /// What tapping the activity's button does: the sheet closes, the work runs and the completion
    /// reports its outcome. False (and nothing happens) when the activity is not offered.
    bool performActivity(const std::string& type);
    /// Closes the sheet and reports the activity's outcome as given, without doing any work
    /// (Cancel reports ("", false)); for hosts that finish the sheet themselves.
    void completeWithActivityType(const std::string& type, bool completed);
    /// Why the last activity did not complete (nullptr when it did, or before one ran).
    NSErrorPtr activityError() const { return error_; }
    /// What the last completed activity told the person ("" when it told nothing).
    const std::string& activityNotice() const { return notice_; }

    void loadView() override;
    void viewDidDisappear(bool animated) override;

private:
    void finish(const std::string& type, bool completed, NSErrorPtr error);

    std::vector<Item> items_;
    std::vector<std::string> excluded_;
    Completion completion_;
    NSErrorPtr error_;
    std::string notice_;
    bool running_ = false;
    bool closingByButton_ = false;  // the sheet is going away through one of its buttons
};

/// The error domain of failed share-sheet activities.
extern const std::string UIActivityErrorDomain;
enum UIActivityErrorCode : long {
    UIActivityErrorNothingToShare = 1,
    UIActivityErrorWriteFailed = 2,
    UIActivityErrorNotAvailable = 3,
};

/*
 * Drives the app's life from launch to exit, opens URLs through the desktop, and keeps the general
 * pasteboard in step with the desktop's clipboard. UIApplicationMain() launches the delegate,
 * shows its window, runs the window host and then terminates; the state methods in between change
 * state_ first, then tell the delegate, then post the notification. On the pasteboard, a setter
 * replaces the kinds of content held before, offers the new content to the desktop and ends in
 * changed(). Picture readers ask the desktop first and use the content kept here only when the
 * desktop has nothing to say.
 */
#include <UIKit/UIApplication.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIPasteboardChanges.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/ExitWaiters.h>
#include "DesktopClipboard.h"
#include <algorithm>
#include <UIKit/UIViewController.h>

#include "DesktopURLHandlers.h"
#include "KitEngine.h"
#include "WindowHost.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>

#include <SDL2/SDL.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <thread>

extern char** environ;

const std::string UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification",
                  UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification",
                  UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification",
                  UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification",
                  UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification",
                  UIApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification",
                  UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification",
                  UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification",
                  UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification",
                  UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification",
                  UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
const std::string UIApplicationOpenSettingsURLString = "app-settings:";
const std::string UIApplicationOpenURLOptionUniversalLinksOnly = "UIApplicationOpenURLOptionUniversalLinksOnly";

namespace {
void post(const std::string& name, UIApplication* app) {
    NSNotificationCenter::defaultCenter().postNotificationName(name, app);
}

// A URL handed to another program must be one plain argument.
bool safeForOpener(const std::string& url) {
    // A leading '-' would be read by the opener as an option instead of an address.
    if (url.empty() || url[0] == '-') return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there, fall
    // below 0x20 and be refused as a control character.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool launchOpener(const std::string& url) {
    if (!safeForOpener(url)) return false;
    std::string program = "xdg-open";
    // The argument list must end in a null pointer. No shell is involved, so the URL reaches the
    // program as one argument, whatever characters it holds.
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // Success means only that the opener was started; its exit status is not looked at, so true
    // does not prove that the URL opened.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // A finished child stays a zombie until someone waits for it. The detached thread does that
    // without holding up the caller.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
}  // namespace

namespace kit {
bool openWithDesktop(const std::string& target) { return launchOpener(target); }
}  // namespace kit

UIApplication* UIApplication::sharedApplication() {
    // Created on the first call and never deleted, so no destructor runs for it during exit.
    static UIApplication* app = new UIApplication();
    return app;
}

UIWindow* UIApplication::keyWindow() const {
    for (auto* w : UIWindow::allWindows())
        if (w->isKeyWindow()) return w;
    return nullptr;
}

void UIApplication::becomeActive() {
    // The guard makes repeated calls harmless: the delegate and observers hear of one change once.
    // The state is set before they are told, so they already read the new value.
    if (state_ == UIApplicationStateActive) return;
    state_ = UIApplicationStateActive;
    if (delegate_) delegate_->applicationDidBecomeActive(this);
    post(UIApplicationDidBecomeActiveNotification, this);
}

void UIApplication::resignActive() {
    if (state_ != UIApplicationStateActive) return;
    state_ = UIApplicationStateInactive;
    if (delegate_) delegate_->applicationWillResignActive(this);
    post(UIApplicationWillResignActiveNotification, this);
}

void UIApplication::enterBackground() {
    // An active app must pass through inactive, so observers get the resign notification before
    // the background one. From any other state this call does nothing.
    resignActive();
    if (state_ == UIApplicationStateBackground) return;
    state_ = UIApplicationStateBackground;
    if (delegate_) delegate_->applicationDidEnterBackground(this);
    post(UIApplicationDidEnterBackgroundNotification, this);
}

void UIApplication::enterForeground() {
    if (state_ != UIApplicationStateBackground) return;
    // Coming back leads only to inactive; becomeActive() has to follow before the app counts as
    // active.
    state_ = UIApplicationStateInactive;
    if (delegate_) delegate_->applicationWillEnterForeground(this);
    post(UIApplicationWillEnterForegroundNotification, this);
}

void UIApplication::receiveMemoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(this);
    for (auto* w : UIWindow::allWindows())
        if (auto root = w->rootViewController()) {
            // A std::function because the lambda calls itself, which needs a name it can capture.
            // Each controller hears the warning before its children, and those before the
            // controller it presents.
            std::function<void(UIViewController*)> tell = [&](UIViewController* vc) {
                vc->didReceiveMemoryWarning();
                for (auto& c : vc->childViewControllers()) tell(c.get());
                if (auto p = vc->presentedViewController()) tell(p.get());
            };
            tell(root.get());
        }
    post(UIApplicationDidReceiveMemoryWarningNotification, this);
}

void UIApplication::terminate() {
    // The delegate and observers run before quit_ is set, so they still see the app as running.
    if (delegate_) delegate_->applicationWillTerminate(this);
    post(UIApplicationWillTerminateNotification, this);
    quit_ = true;
}

void UIApplication::requestQuitFromUser() {
    // The delegate may refuse, and without a delegate the request is granted. Only the flag is set
    // here; the will-terminate calls come from terminate(), which UIApplicationMain() makes after
    // the window host returns.
    if (delegate_ && !delegate_->applicationShouldQuit(this)) return;
    quit_ = true;
}

bool UIApplication::canOpenURL(const NSURL& url) const {
    std::string text = url.absoluteString();
    if (text == UIApplicationOpenSettingsURLString) return true;
    // Besides passing the argument check, the URL needs a desktop handler for its scheme; an empty
    // handler name means there is none.
    return safeForOpener(text) && !kit::desktopHandlerForScheme(url.scheme()).empty();
}

void UIApplication::openURL(const NSURL& url, const Plist& options, std::function<void(bool)> completion) {
    std::string text = url.absoluteString();
    // Recorded before anything is decided, so URLs that could not be opened are in the list too.
    opened_.push_back(text);
    bool handled = false;
    // A caller that accepts universal links only gets false for everything but the settings
    // address, since no such link is resolved here. When external_ is off, a URL that could be
    // opened counts as handled without a program being started.
    bool universalOnly = options.isDictionary() && options[UIApplicationOpenURLOptionUniversalLinksOnly].boolValue();
    if (text == UIApplicationOpenSettingsURLString) {
        handled = true;  // the app's settings live in the app on this platform
    } else if (!universalOnly && canOpenURL(url)) {
        // The desktop's opener starts the application registered for the scheme.
        handled = external_ ? launchOpener(text) : true;
    }
    if (!handled) NSLog("UIApplication: cannot open %s", text.c_str());
    // Handed to the engine instead of being called here, with the result copied in because this
    // call's locals will be gone.
    if (completion) kit::Engine::shared().defer([completion, handled] { completion(handled); });
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const { return UIInterfaceOrientationCurrent(); }

CGRect UIApplication::statusBarFrame() const {
    CGRect b = UIScreen::mainScreen()->bounds();
    auto& p = UIDevice::profile();
    bool landscape = UIInterfaceOrientationIsLandscape(UIInterfaceOrientationCurrent());
    // Landscape has no status bar, so the height is 0 there; a portrait top inset of 47 gives a
    // bar 47 high.
    return CGRectMake(0, 0, b.size.width, landscape ? 0 : p.safeAreaPortrait.top);
}

// Hands out a new number each time; the expiration handler is not stored.
UIBackgroundTaskIdentifier UIApplication::beginBackgroundTask(std::function<void()>) { return nextTask_++; }

int UIApplicationMain(int argc, char** argv, std::shared_ptr<UIApplicationDelegate> delegate) {
    (void)argc;
    (void)argv;
    auto* app = UIApplication::sharedApplication();
    app->setDelegate(delegate);
    // From here on openURL() really starts other programs.
    app->setOpensURLsExternally(true);
    // A delegate that refuses the launch ends the program with status 1 before a window is shown,
    // and terminate() is not called.
    if (delegate && !delegate->didFinishLaunchingWithOptions(app, Plist::dictionary())) return 1;
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification, app);
    if (delegate && delegate->window) delegate->window->makeKeyAndVisible();
    // The window is made key and visible first, so the delegate finds it in place when told that
    // the app is active.
    app->becomeActive();
    int status = kit::runWindowHost();
    app->terminate();
    WembleFinishBeforeExit();
    return status;
}

bool UIApplicationCanShowWindow() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    // Any value but "0" counts, even an empty one, whereas the two display variables must be
    // non-empty.
    const char* headless = std::getenv("WEMBLE_HEADLESS");
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || (headless && std::string(headless) != "0");
}

// ---- pasteboard ----

UIPasteboard* UIPasteboard::generalPasteboard() {
    static UIPasteboard* pb = new UIPasteboard();
    return pb;
}

std::optional<std::string> UIPasteboard::string() const {
    // SDL's clipboard can be asked only once its video part is running. Its text comes first, as
    // another program may have copied since; an empty one falls back to the string kept here.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        std::string s = text ? text : "";
        // SDL allocates the text, so SDL_free must release it, after the copy above.
        SDL_free(text);
        if (!s.empty()) return s;
    }
    return string_;
}

std::vector<std::string> UIPasteboard::strings() const {
    // At most one entry, since the pasteboard keeps a single string.
    auto s = string();
    return s ? std::vector<std::string>{*s} : std::vector<std::string>{};
}

void UIPasteboard::setString(const std::string& s) {
    images_.clear();
    data_.clear();
    urls_.clear();
    string_ = s;
    // The window system's clipboard only where no clipboard program can hold the text.
    if (!kit::clipboard::offerText(s) && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(s.c_str());
    changed();
}

void UIPasteboard::setImage(std::shared_ptr<UIImage> image) {
    string_.reset();
    data_.clear();
    urls_.clear();
    images_.clear();
    // A null image just leaves the pasteboard empty. If PNG encoding yields nothing, the image is
    // still kept for this app but not offered to others.
    if (image) {
        // Other programs paste it as PNG.
        NSData png = UIImagePNGRepresentation(image);
        if (!png.empty()) kit::clipboard::offer("image/png", png);
        images_.push_back(std::move(image));
    }
    changed();
}

void UIPasteboard::setImages(std::vector<std::shared_ptr<UIImage>> images) {
    string_.reset();
    data_.clear();
    urls_.clear();
    // The desktop's clipboard holds one picture: the first.
    if (!images.empty() && images.front()) {
        NSData png = UIImagePNGRepresentation(images.front());
        if (!png.empty()) kit::clipboard::offer("image/png", png);
    }
    // Moved only now, because the PNG above is made from the first image.
    images_ = std::move(images);
    changed();
}

void UIPasteboard::setDataForPasteboardType(const NSData& data, const std::string& type) {
    string_.reset();
    images_.clear();
    data_.clear();
    urls_.clear();
    // The map was cleared above, so it holds one type at a time: a second call replaces the first.
    data_[type] = data;
    // Picture bytes go to the desktop's clipboard as they are, under their MIME type.
    if (auto mime = kit::clipboard::imageMimeType(type); !mime.empty()) kit::clipboard::offer(mime, data);
    changed();
}

namespace {
/// The pasteboard's own folder for copied files, outside the app's temporary folder.
std::filesystem::path clipboardFolder() {
    const auto library = NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::Library);
    return std::filesystem::path(library.empty() ? NSTemporaryDirectory() : library.front()) / "Clipboard";
}

/// `file` kept in the folder under its own name (a link to the same data, or a copy); none when it cannot be.
std::optional<std::filesystem::path> keepInFolder(const std::filesystem::path& file,
                                                  const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    const fs::path kept = folder / file.filename();
    // The file may already be the kept one, as when a pasted file is copied again. Going on would
    // remove it and leave nothing to link to.
    if (fs::equivalent(file, kept, ec)) return kept;
    fs::remove(kept, ec);
    // A hard link costs no copying and survives removal of the original name. It fails across file
    // systems, for example, and then the file is copied.
    fs::create_hard_link(file, kept, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(file, kept, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return std::nullopt;
    return kept;
}
}  // namespace

void UIPasteboard::setURLs(const std::vector<NSURL>& urls) {
    namespace fs = std::filesystem;
    const fs::path folder = clipboardFolder();
    std::error_code ec;
    // The folder holds the last copy's files only: what an earlier copy kept goes now.
    std::vector<fs::path> keep;
    // Files already in the folder are spared from the clearing below, because they are the source
    // of this copy.
    for (const auto& url : urls)
        if (url.isFileURL() && fs::path(url.path()).parent_path() == folder) keep.push_back(url.path());
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (std::find(keep.begin(), keep.end(), entry.path()) == keep.end()) fs::remove_all(entry.path(), ec);
    // Clearing comes before the new files arrive, otherwise they would be swept out too. On a
    // first run the folder does not exist yet, and the loop above simply has no entries.
    fs::create_directories(folder, ec);
    std::vector<NSURL> kept;
    std::vector<std::string> paths, addresses;
    for (const auto& url : urls) {
        if (!url.isFileURL()) {
            addresses.push_back(url.absoluteString());
            continue;
        }
        if (auto file = keepInFolder(url.path(), folder)) {
            kept.push_back(NSURL::fileURLWithPath(file->string()));
            paths.push_back(file->string());
        } else {
            NSLog("The file %s could not be kept for the clipboard", url.path().c_str());
        }
    }
    // With no file kept, the first other address goes out as plain text; setString() then does the
    // clearing and the notification itself.
    if (paths.empty()) {
        urls_.clear();
        if (!addresses.empty()) setString(addresses.front());
        return;
    }
    images_.clear();
    data_.clear();
    urls_ = kept;
    // The first file's address doubles as the text, for readers that know only strings.
    string_ = kept.front().absoluteString();
    // Each step is tried only if the one before failed: the file list, then the address as text,
    // then SDL's clipboard.
    if (!kit::clipboard::offerFiles(paths) && !kit::clipboard::offerText(*string_) && SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetClipboardText(string_->c_str());
    changed();
}

namespace {
/// What the desktop's clipboard holds: nothing known (no display or no
/// clipboard program), something that is not a picture, or a picture.
struct DesktopContent {
    bool known = false;
    bool empty = true;
    std::optional<std::string> pictureMime;
};

DesktopContent desktopContent() {
    DesktopContent content;
    if (!kit::clipboard::available()) return content;
    content.known = true;
    const auto offered = kit::clipboard::types();
    content.empty = offered.empty();
    // The order is the preference: if both PNG and JPEG are offered, PNG is taken.
    for (const char* mime : {"image/png", "image/jpeg", "image/heic", "image/tiff", "image/gif"})
        if (std::find(offered.begin(), offered.end(), mime) != offered.end()) {
            content.pictureMime = mime;
            break;
        }
    return content;
}
}  // namespace

bool UIPasteboard::hasImages() const {
    const auto desktop = desktopContent();
    if (desktop.pictureMime) return true;
    // Something else copied on the desktop since: the picture kept here is no longer the clipboard's.
    if (desktop.known && !desktop.empty) return false;
    if (!images_.empty()) return true;
    // Raw bytes count as a picture if their type maps to an image MIME type.
    for (const auto& entry : data_)
        if (!kit::clipboard::imageMimeType(entry.first).empty()) return true;
    return false;
}

std::shared_ptr<UIImage> UIPasteboard::image() const {
    const auto desktop = desktopContent();
    if (desktop.pictureMime) {
        // A desktop picture that cannot be read or decoded gives null rather than the picture kept
        // here, which would be a different one. So hasImages() can be true while this returns
        // null.
        if (auto bytes = kit::clipboard::read(*desktop.pictureMime))
            if (auto decoded = UIImage::imageWithData(*bytes)) return decoded;
        return nullptr;
    }
    if (desktop.known && !desktop.empty) return nullptr;
    if (!images_.empty()) return images_.front();
    for (const auto& entry : data_)
        if (!kit::clipboard::imageMimeType(entry.first).empty())
            if (auto decoded = UIImage::imageWithData(entry.second)) return decoded;
    return nullptr;
}

std::optional<NSData> UIPasteboard::dataForPasteboardType(const std::string& type) const {
    // For picture types the desktop's bytes win; if it has none, the search goes on with what is
    // kept here.
    if (!kit::clipboard::imageMimeType(type).empty())
        if (auto bytes = kit::clipboard::read(kit::clipboard::imageMimeType(type))) return bytes;
    auto it = data_.find(type);
    if (it != data_.end()) return it->second;
    // No bytes were stored under this type, so they are made on demand from the first image, or
    // below from the string.
    if ((type == "public.png" || type == "public.image") && !images_.empty()) {
        NSData png = UIImagePNGRepresentation(images_.front());
        if (!png.empty()) return png;
    }
    if ((type == "public.utf8-plain-text" || type == "public.text") && string_)
        return NSData(string_->begin(), string_->end());
    return std::nullopt;
}

long UIPasteboard::numberOfItems() const {
    // Three images count as 3; a string, raw data or copied files count as one item.
    if (!images_.empty()) return long(images_.size());
    return string_ || !data_.empty() ? 1 : 0;
}

void UIPasteboard::clear() {
    string_.reset();
    images_.clear();
    data_.clear();
    urls_.clear();
    changed();
}

void UIPasteboard::changed() {
    // Raised before posting, so an observer that compares counts sees the new one.
    ++changeCount_;
    NSNotificationCenter::defaultCenter().postNotificationName(UIPasteboardChangedNotification, this);
}

void UIPasteboardDesktopDidChange() {
    // Posting through the main queue makes observers run there, whichever thread reported the
    // change.
    dispatch_async(dispatch_get_main_queue(), [] {
        NSNotificationCenter::defaultCenter().postNotificationName(UIPasteboardChangedNotification,
                                                                   UIPasteboard::generalPasteboard());
    });
}

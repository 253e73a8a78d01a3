/*
 * Builds a row of scrolling wheels from a property list, opens and closes the nested ones and
 * reports to a delegate. Each wheel is made by appendPickList with its own scroll view, background
 * and header, and its id is put in the view tags so that a tap can be traced back to it. Wheels at
 * depth 0 stay in view; deeper ones are hidden until their parent is tapped and expandWheel slides
 * them in. The order of wheels_ matters, since widths, shifts and saved indices follow it. While
 * mute_ is set, reports to the delegate are held back.
 */
#include "MQWheelPicker.h"

#include <AVFoundation/AudioServices.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSNotificationCenter.h>

#include "MQControlArt.h"
#include "MQWheelPickerList.h"
#include "MarlquinImageUtilities.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIScrollView.h>

#include <algorithm>
#include <cmath>

namespace {

/// The value, or the Library's entry named by it.
const Plist& viaLibrary(const Plist& value, const Plist& library) {
    // One level of lookup: an entry found in the library is not looked up again. The result refers
    // to one of the arguments, so those must outlive it.
    if (value.isString() && library.isDictionary())
        if (const Plist* entry = library.objectForKey(value.stringValue())) return *entry;
    return value;
}

// Takes the name without its extension. No bundle, an empty name or a missing file gives null,
// which callers treat as no picture.
std::shared_ptr<UIImage> mainBundlePNG(const std::string& name) {
    auto bundle = NSBundle::mainBundle();
    if (!bundle || name.empty()) return nullptr;
    std::string path = bundle->pathForResource(name, "png");
    return path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
}

/// One of the pictures the host app may supply ("Blank.png", the tabs, the
/// chevron); the controls' own drawing of it when the app has none.
std::shared_ptr<UIImage> hostImageNamed(const std::string& fileName) {
    if (auto image = UIImage::imageNamed(fileName)) return image;
    return MQControlArt::imageNamed(fileName);
}

// The name comes without an extension here, unlike in hostImageNamed, because the bundle lookup
// adds it; the fallback needs it spelled out.
std::shared_ptr<UIImage> hostPNG(const std::string& name) {
    if (auto image = mainBundlePNG(name)) return image;
    return MQControlArt::imageNamed(name + ".png");
}

}  // namespace

std::shared_ptr<MQWheelPicker> MQWheelPicker::make(CGRect frame) {
    auto picker = std::make_shared<MQWheelPicker>(frame);
    // Kept out of the constructor because it takes shared and weak references to the picker, which
    // do not exist until make_shared has returned.
    picker->sharedInit();
    return picker;
}

MQWheelPicker::MQWheelPicker(CGRect frame) : UIView(frame) {}

MQWheelPicker::~MQWheelPicker() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // The keyboard click set by default belongs to the system, so only a sound created here is
    // disposed of.
    if (ownsClickSound_) AudioServicesDisposeSystemSoundID(clickSound_);
}

void MQWheelPicker::sharedInit() {
    // Outside an iPad padLayout_ keeps the value it had.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) padLayout_ = true;
    controlHeight_ = frame().size.height;
    listView_ = UIView::make(CGRectMake(0, 0, frame().size.width, controlHeight_));
    listView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    listView_->setClipsToBounds(true);
    addSubview(listView_);
    backgroundView_ = UIView::make(CGRectMake(0, 0, frame().size.width, controlHeight_));
    backgroundView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    backgroundView_->setUserInteractionEnabled(false);
    backgroundView_->setClipsToBounds(true);
    // Index 0 puts the backgrounds behind the wheels, and with interaction off they take no
    // touches.
    insertSubviewAtIndex(backgroundView_, 0);
    clickSound_ = kSystemSoundIDKeyboardClick;
    if (auto bundle = NSBundle::mainBundle()) {
        const std::string path = bundle->pathForResource("FOLEY SMALL PLASTIC BUCKLE CLICK 02", "wav");
        // A separate id keeps the default click in clickSound_ when the file is missing or cannot
        // be loaded.
        SystemSoundID id = 0;
        if (!path.empty() &&
            AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath(path), &id) == kAudioServicesNoError) {
            clickSound_ = id;
            ownsClickSound_ = true;
        }
    }
    // The notification block holds the picker weakly, so being registered does not keep it alive;
    // once it is gone the block does nothing.
    std::weak_ptr<UIView> weak = sharedView();
    NSNotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(std::static_pointer_cast<const void>(sharedView())),
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification&) {
            if (auto v = weak.lock()) static_cast<MQWheelPicker*>(v.get())->didRotate();
        });
}

void MQWheelPicker::playSound() {
    ++clicks_;
    AudioServicesPlaySystemSound(clickSound_);
}

void MQWheelPicker::didRotate() {
    const auto orientation = int64_t(UIDevice::currentDevice()->orientation());
    // The orientation is handed to the utility first, so it is told of the change even when the
    // pad layout is off.
    if (orientationUtility_.deviceOrientationChangeWasMeaningful(orientation) && padLayout_) closeWheels();
}

// The third wheel at depth 1 gets 1 * 100 + 2 = 102. Numbering runs on across parents at the same
// depth, and ids stay distinct while a depth has at most 100 wheels.
long MQWheelPicker::nextIdAtDepth(long depth) { return depth * 100 + wheelsAtDepth_[depth]++; }

// ---------------------------------------------------------------- building

bool MQWheelPicker::createWheelsFromPlist(const std::string& path) {
    auto root = Plist::contentsOfFile(path);
    // A file that cannot be read or is not a dictionary leaves the picker as it was.
    if (!root || !root->isDictionary()) return false;
    createWheelsFromDictionary(*root);
    return true;
}

void MQWheelPicker::createWheelsFromDictionary(const Plist& dictionary) {
    const Plist* library = dictionary.objectForKey("Library");
    createWheelsFromDictionary(dictionary, library ? *library : Plist(), 0, long(frame().size.width), 0, nullptr);
}

// Builds one level and calls itself for each wheel's own "Wheels" entry; a dictionary without that
// array ends the recursion. A wheel is therefore added before its children, and they before its
// next sibling.
void MQWheelPicker::createWheelsFromDictionary(const Plist& dictionary, const Plist& library, long offset,
                                               long maxWidth, long depth, const WheelRef& parent) {
    const Plist* wheelsEntry = dictionary.objectForKey("Wheels");
    if (!wheelsEntry || !wheelsEntry->isArray()) return;
    const auto& wheels = wheelsEntry->arrayValue();
    auto flag = [](const Plist& d, const char* key) {
        const Plist* v = d.objectForKey(key);
        return v && v->boolValue();
    };
    // A first pass adds up the fixed widths, because the share of the others must be known before
    // the first wheel is placed. Hidden wheels count for neither.
    long fixed = 0, flexible = 0;
    for (const auto& w : wheels) {
        if (flag(w, "Hidden")) continue;
        const Plist* width = w.objectForKey("Width");
        if (width && width->doubleValue() != 0)
            fixed = long(width->doubleValue() + double(fixed));
        else
            ++flexible;
    }
    // With 320 points, one wheel of 80 and two without a width, each of the two gets (320 - 80) /
    // 2 = 120. The test for zero avoids a division when all widths are fixed.
    const double share = flexible ? double(std::round(float(double(maxWidth - fixed) / double(flexible)))) : 0;
    long position = long(leftSideMargin_);
    for (const auto& w : wheels) {
        const bool hidden = flag(w, "Hidden");
        const Plist* widthEntry = w.objectForKey("Width");
        const long width = hidden ? 0 : widthEntry ? long(widthEntry->doubleValue()) : long(share);
        std::vector<std::shared_ptr<UIImage>> images;
        if (const Plist* names = w.objectForKey("Images"); names && names->isArray())
            for (const auto& n : names->arrayValue()) {
                auto image = UIImage::imageNamed(n.stringValue());
                // A picture that cannot be found is replaced by the blank one, so the later images
                // keep the same index as their rows.
                images.push_back(image ? image : hostImageNamed("Blank.png"));
            }
        std::vector<std::string> items;
        if (const Plist* list = w.objectForKey("Items"); list && list->isArray())
            for (const auto& i : list->arrayValue()) items.push_back(i.stringValue());
        const Plist* rowHeightEntry = w.objectForKey("RowHeight");
        const double rowHeight = rowHeightEntry ? double(rowHeightEntry->floatValue()) : defaultRowHeight_;
        std::string backgroundName;
        if (const Plist* bg = w.objectForKey("BackgroundImage"))
            backgroundName = viaLibrary(*bg, library).stringValue();

        // Passing depth == 0 gives tabs and chevrons to the top wheels alone. The id is drawn
        // here, so ids follow the order of building.
        auto wheel = appendPickList(items, images, offset + position, width, false, rowHeight, UIColor::blackColor(),
                                    backgroundName, "", depth == 0, nextIdAtDepth(depth), depth);
        // Keys applied in order.
        if (const Plist* title = w.objectForKey("Title")) wheel->setListName(title->stringValue());
        // A hidden wheel takes no width but keeps its id, name and index, so it can still be
        // looked up and carry a part of the saved state.
        if (hidden) {
            wheel->setFrame(
                CGRectMake(wheel->frame().origin.x, wheel->frame().origin.y, 0, wheel->frame().size.height));
            wheel->setHidden(true);
        }
        // Descriptions are the texts that saved state is matched by, and they may differ from the
        // visible labels. Without the key the items serve as both; "HideLabels" is read only
        // together with "Descriptions".
        if (const Plist* d = w.objectForKey("Descriptions"); d && d->isArray()) {
            wheel->listDescriptions().clear();
            for (const auto& s : d->arrayValue()) wheel->listDescriptions().push_back(s.stringValue());
            if (flag(w, "HideLabels"))
                for (auto& l : wheel->listLabels()) l->setHidden(true);
        } else {
            wheel->listDescriptions() = items;
        }
        auto& labels = wheel->listLabels();
        if (const Plist* c = w.objectForKey("LabelColor")) {
            auto colour = MarlquinImageUtilities::colorFromHexString(viaLibrary(*c, library).stringValue());
            for (auto& l : labels) l->setTextColor(colour);
        }
        // The new font keeps the point size of the first label. The size key below in turn keeps
        // the font name, so with both keys present the second step builds on the first.
        if (const Plist* f = w.objectForKey("LabelFont"); f && !labels.empty()) {
            auto font =
                UIFont::fontWithName(viaLibrary(*f, library).stringValue(), labels.front()->font()->pointSize());
            for (auto& l : labels) l->setFont(font);
        }
        if (const Plist* s = w.objectForKey("LabelSize"); s && !labels.empty()) {
            auto font = UIFont::fontWithName(labels.front()->font()->fontName(), viaLibrary(*s, library).doubleValue());
            for (auto& l : labels) l->setFont(font);
        }
        auto background = wheel->background();
        // Loads the picture afresh, because appendPickList had installed a stretchable form of it,
        // and centres it at its own size.
        if (w.objectForKey("BackgroundNoStretch") && background) {
            background->setImage(mainBundlePNG(backgroundName));
            background->setContentMode(UIViewContentModeCenter);
        }
        if (const Plist* a = w.objectForKey("BackgroundAlign"); a && background) {
            if (a->stringValue() == "Right")
                background->setContentMode(UIViewContentModeRight);
            else if (a->stringValue() == "Left") {
                background->setContentMode(UIViewContentModeLeft);
                background->setAlpha(0.5);
            }
        }
        // The label is turned a quarter and then given the frame of its row: with a row height of
        // 40, label 2 starts at y = 80. This replaces the whole frame, so it has to come before
        // the label offsets.
        if (flag(w, "Rotate"))
            for (size_t i = 0; i < labels.size(); ++i) {
                labels[i]->setTransform(CGAffineTransformMakeRotation(-M_PI / 2));
                labels[i]->setFrame(CGRectMake(0, rowHeight * double(i), double(width), frame().size.height));
            }
        // Leaves things as they are when the key is absent, and lets the number be given by a
        // library name.
        auto offsetBy = [&](const char* key, auto&& apply) {
            if (const Plist* v = w.objectForKey(key)) apply(viaLibrary(*v, library).doubleValue());
        };
        offsetBy("LabelOffsetX", [&](double d) {
            for (auto& l : labels) l->setFrame(CGRectOffset(l->frame(), d, 0));
        });
        offsetBy("LabelOffsetY", [&](double d) {
            for (auto& l : labels) l->setFrame(CGRectOffset(l->frame(), 0, d));
        });
        if (const Plist* a = w.objectForKey("AlignLabels")) {
            if (a->stringValue() == "Right")
                for (auto& l : labels) l->setTextAlignment(NSTextAlignmentRight);
            else if (a->stringValue() == "Center")
                for (auto& l : labels) l->setTextAlignment(NSTextAlignmentCenter);
        }
        if (const Plist* a = w.objectForKey("AlignImages")) {
            // Values other than "Left" and "Right" centre the images.
            UIViewContentMode mode = a->stringValue() == "Left"    ? UIViewContentModeLeft
                                     : a->stringValue() == "Right" ? UIViewContentModeRight
                                                                   : UIViewContentModeCenter;
            for (auto& v : wheel->listImages()) v->setContentMode(mode);
        }
        offsetBy("ImageOffsetX", [&](double d) {
            for (auto& v : wheel->listImages()) v->setFrame(CGRectOffset(v->frame(), d, 0));
        });
        // Set while the wheel is already named and filled, so a report sent from here finds it
        // complete.
        if (const Plist* d = w.objectForKey("DefaultIndex")) wheel->snapToNearestItemByIndex(d->integerValue());
        if (depth > 0) wheel->hide();
        // expandWheel walks this list to place the children, and wheelTapped ignores a top wheel
        // whose list is empty.
        if (parent) parent->childListArray().push_back(wheel);
        // Children start out to the right of this wheel's width and share what is left of the
        // room. Their x is provisional, as expandWheel moves them before they are shown.
        createWheelsFromDictionary(w, library, offset + width, maxWidth - width, depth + 1, wheel);
        position += width;
    }
}

MQWheelPicker::WheelRef MQWheelPicker::appendPickList(const std::vector<std::string>& labels,
                                                      const std::vector<std::shared_ptr<UIImage>>& images, long x,
                                                      long width, bool flexibleWidth, double rowHeight,
                                                      std::shared_ptr<UIColor> textColor,
                                                      const std::string& backgroundPNG, const std::string& headerPNG,
                                                      bool makeFullHeaders, long wheelId, long depth) {
    // The left margin is added to the text of the first wheel alone; wheels after it get 0.
    const long textOffset = wheels_.empty() ? long(leftSideMargin_) : 0;
    auto wheel = MQWheelPickerList::make(selfRef(), labels, images, std::move(textColor), x, width, rowHeight,
                                         textOffset, wheelId, depth);
    wheel->setOpaque(false);
    wheels_.push_back(wheel);
    if (wheel->listDescriptions().empty()) wheel->listDescriptions() = labels;

    auto scroll = std::make_shared<UIScrollView>(CGRectMake(double(x), 0, wheel->frame().size.width, controlHeight_));
    scroll->setShowsHorizontalScrollIndicator(false);
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->setContentSize(wheel->frame().size);
    // The wheel is the delegate of the scroll view that contains it, so scrolling is handled by
    // the wheel, which reports back to the picker.
    scroll->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(wheel));
    scroll->setTag(wheelId);
    scroll->addSubview(wheel);
    scroll->setClipsToBounds(false);
    wheel->setScroll(scroll);
    scrollViews_.push_back(scroll);
    // Inserting at the bottom puts later wheels behind earlier ones, so children lie under the
    // parent they slide out from.
    listView_->insertSubviewAtIndex(scroll, 0);

    auto background = std::make_shared<UIImageView>(CGRectMake(double(x), 0, double(width), controlHeight_));
    background->setClipsToBounds(false);
    if (auto image = mainBundlePNG(backgroundPNG)) {
        // Caps of half the picture's width on either side keep its ends in shape and leave the
        // stretching to the middle.
        const double half = image->size().width / 2;
        background->setImage(
            image->resizableImageWithCapInsets(UIEdgeInsetsMake(0, half, 0, half), UIImageResizingModeStretch));
    }
    backgroundView_->addSubview(background);
    wheel->setBackground(background);

    auto tabSelected = hostPNG("New Wheel 21 TAB SELECTED");
    const double headerHeight = tabSelected ? tabSelected->size().height : 0;
    // The header reaches 6 points past the wheel on the left and 4 on the right: for x = 100 and a
    // width of 80 it runs from 94 to 184. Its height is that of the tab picture, or 0 without one.
    auto header = UIView::make(CGRectMake(double(x) - 6, 0, double(width) + 10, headerHeight));
    header->setTag(wheelId);
    // The shared header view is held weakly and may be absent; the wheel keeps its own header
    // either way.
    if (auto headers = headerView_.lock()) headers->addSubview(header);
    if (auto image = mainBundlePNG(headerPNG)) {
        auto view = std::make_shared<UIImageView>(image);
        view->setFrame(CGRectMake(std::trunc((header->frame().size.width - image->size().width) * 0.5), -1,
                                  image->size().width, image->size().height));
        view->setUserInteractionEnabled(true);
        header->insertSubviewAtIndex(view, 0);
    }
    wheel->setHeaderParent(header);
    if (makeFullHeaders) {
        wheel->headerBackgroundFull = std::make_shared<UIImageView>(header->bounds());
        if (tabSelected) {
            const double half = tabSelected->size().width / 2;
            wheel->headerBackgroundFull->setImage(tabSelected->resizableImageWithCapInsets(
                UIEdgeInsetsMake(0, half, 0, half), UIImageResizingModeStretch));
        }
        wheel->headerBackgroundPartial = std::make_shared<UIImageView>(header->bounds());
        wheel->headerBackgroundPartial->setImage(hostPNG("New Wheel 21 TAB UNSELECTED"));
        // Each insertion goes to the bottom, so the partial tab ends up behind the full one and
        // both behind the header picture. They start invisible.
        for (auto& v : {wheel->headerBackgroundFull, wheel->headerBackgroundPartial}) {
            v->setAlpha(0);
            header->insertSubviewAtIndex(v, 0);
        }
        auto chevronImage = hostImageNamed("More Chevron.png");
        // One chevron per label, so valueChanged can fetch the one for the current row by index.
        // They belong to the wheel and scroll with it.
        for (size_t i = 0; i < labels.size(); ++i) {
            auto chevron = std::make_shared<UIImageView>(chevronImage);
            chevron->setAlpha(0);
            const double cw = chevronImage ? chevronImage->size().width : 0;
            // With a row buffer of 3 and a row height of 40, the chevron of row 0 is centred at (3
            // + 0 - 1) * 40 = 80. It sits one point in from the right edge, measured from its near
            // half.
            chevron->setCenter(CGPointMake(wheel->frame().size.width - cw - 1,
                                           (wheel->rowBufferHeight() + double(i) - 1) * rowHeight));
            chevron->setAutoresizingMask(flexibleWidth ? UIViewAutoresizingFlexibleLeftMargin
                                                       : UIViewAutoresizingFlexibleRightMargin);
            wheel->addSubview(chevron);
            wheel->listChevrons().push_back(chevron);
        }
    }
    if (flexibleWidth) {
        const unsigned flex = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth |
                              UIViewAutoresizingFlexibleRightMargin;
        scroll->setAutoresizingMask(flex);
        background->setAutoresizingMask(flex);
        header->setAutoresizingMask(flex);
        if (makeFullHeaders) wheel->setAutoresizingMask(flex);
    }
    // The recognizers are held by views the picker owns, so a strong capture would keep the picker
    // alive for good.
    std::weak_ptr<MQWheelPicker> weak = selfRef();
    // Scroll view and header carry the same tag, so a tap on either leads wheelTapped to the same
    // wheel.
    for (auto* target : {static_cast<UIView*>(scroll.get()), header.get()}) {
        auto tap = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer* r) {
            if (auto p = weak.lock()) p->wheelTapped(r);
        });
        target->addGestureRecognizer(tap);
    }
    return wheel;
}

// ---------------------------------------------------------------- state

std::vector<long> MQWheelPicker::wheelIndices() const {
    // Listed in the order of wheels_, which setWheelIndices expects back.
    std::vector<long> all;
    for (auto& w : wheels_) all.push_back(w->currentIndex());
    return all;
}

void MQWheelPicker::setWheelIndices(const std::vector<long>& indices, bool mute) {
    // The earlier setting is put back instead of being cleared, so a caller that had already muted
    // the picker stays muted afterwards.
    const bool previous = mute_;
    mute_ = mute;
    // Stops at the shorter of the two lists; wheels beyond it keep their position.
    for (size_t i = 0; i < std::min(indices.size(), wheels_.size()); ++i)
        wheels_[i]->snapToNearestItemByIndex(indices[i]);
    mute_ = previous;
}

std::vector<std::pair<std::string, std::string>> MQWheelPicker::wheelStateByDescriptions() const {
    std::vector<std::pair<std::string, std::string>> state;
    for (auto& w : wheels_) {
        const long i = w->currentIndex();
        // Wheels without a name or with no valid row are left out, since the state could not be
        // matched to them later.
        if (w->listName().empty() || i < 0 || size_t(i) >= w->listLabels().size() ||
            size_t(i) >= w->listDescriptions().size())
            continue;
        state.push_back({w->listName(), w->listDescriptions()[size_t(i)]});
    }
    return state;
}

void MQWheelPicker::setWheelStateByDescriptions(const std::vector<std::pair<std::string, std::string>>& state) {
    const bool previous = mute_;
    // The wheels are moved silently one by one, so the delegate does not see half-restored
    // combinations.
    mute_ = true;
    std::map<std::string, WheelRef> byName;
    // If two wheels share a name, the one later in wheels_ takes the entry.
    for (auto& w : wheels_)
        if (!w->listName().empty()) byName[w->listName()] = w;
    for (auto& [name, description] : state) {
        auto it = byName.find(name);
        if (it == byName.end()) continue;
        long row = it->second->indexOfFirstMatchingDescription(description);
        // A description that is not found leaves the wheel where it is.
        if (row >= 0) it->second->snapToNearestItemByIndex(row);
    }
    mute_ = previous;
    // Reports the finished state once per wheel. It must follow the line that restores mute_, or
    // it would return without a report; if the caller had muted the picker it stays silent.
    updateModelToView();
}

void MQWheelPicker::updateModelToView() {
    auto d = pickerDelegate();
    if (!d || mute_) return;
    for (auto& w : wheels_) d->valueChanged(w->currentIndex(), w.get(), this);
}

// Moves each wheel with this id, as ids passed to appendPickList need not be unique.
void MQWheelPicker::setIndex(long index, long listId) {
    for (auto it = wheels_.rbegin(); it != wheels_.rend(); ++it)
        if ((*it)->listId() == listId) (*it)->snapToNearestItemByIndex(index);
}

void MQWheelPicker::setIndexByMatchingDescriptionString(const std::string& description, long listId) {
    // Searches from the wheel added last and stops at the first match; without a match no wheel
    // moves.
    for (auto it = wheels_.rbegin(); it != wheels_.rend(); ++it) {
        if ((*it)->listId() != listId) continue;
        long row = (*it)->indexOfFirstMatchingDescription(description);
        if (row >= 0) {
            (*it)->snapToNearestItemByIndex(row);
            return;
        }
    }
}

void MQWheelPicker::setIndexByMatchingLabelString(const std::string& label, long listId) {
    NSLog("%s(%d): DEPRECATED setIndexByMatchingLabelString:forListId:", __FILE_NAME__, __LINE__);
    for (auto it = wheels_.rbegin(); it != wheels_.rend(); ++it) {
        if ((*it)->listId() != listId) continue;
        // Compares the text on the labels, where setIndexByMatchingDescriptionString uses the
        // descriptions.
        auto& labels = (*it)->listLabels();
        for (size_t i = 0; i < labels.size(); ++i)
            if (labels[i]->text() == label) {
                (*it)->snapToNearestItemByIndex(long(i));
                return;
            }
    }
}

long MQWheelPicker::getIndexForListId(long listId) const { return getCurrentIndexForListID(listId); }

// An unknown id gives -1, so callers must check before using the result as a row.
long MQWheelPicker::getCurrentIndexForListID(long listId) const {
    auto w = getPickerByListId(listId);
    return w ? w->currentIndex() : -1;
}

MQWheelPicker::WheelRef MQWheelPicker::getPickerByListId(long listId) const {
    for (auto& w : wheels_)
        if (w->listId() == listId) return w;
    return nullptr;
}

MQWheelPicker::WheelRef MQWheelPicker::getPickerByListName(const std::string& name) const {
    for (auto& w : wheels_)
        if (w->listName() == name) return w;
    return nullptr;
}

std::vector<MQWheelPicker::WheelRef> MQWheelPicker::getWheelsAtDepth(long depth) const {
    std::vector<WheelRef> found;
    // Returned with the wheel added last first, the reverse of wheels_.
    for (auto it = wheels_.rbegin(); it != wheels_.rend(); ++it)
        if ((*it)->listDepth() == depth) found.push_back(*it);
    return found;
}

void MQWheelPicker::removeWheelsAtDepth(long depth) {
    // The remaining wheels keep their order, which the layout code relies on.
    wheels_.erase(std::remove_if(wheels_.begin(), wheels_.end(), [depth](auto& w) { return w->listDepth() == depth; }),
                  wheels_.end());
}

std::string MQWheelPicker::description() const {
    std::string out;
    for (auto& w : wheels_) {
        const long i = w->currentIndex();
        // A wheel named "Label" and one without a valid row are skipped. The others are joined as
        // in "Size = Small; (null) = Red", where the second has no name.
        if (i < 0 || size_t(i) >= w->listLabels().size() || w->listName() == "Label") continue;
        if (!out.empty()) out += "; ";
        out += (w->listName().empty() ? std::string("(null)") : w->listName()) + " = " + w->getTextAtIndex(i);
    }
    return out;
}

// ---------------------------------------------------------------- layout

bool MQWheelPicker::shouldUsePadLayout() const {
    return padLayout_ && UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
}

double MQWheelPicker::getBaseWidthScale() {
    // Zero means not yet worked out. In the pad layout 588 available points give 588 / 294 = 2;
    // the result is kept, so later changes of width do not alter it.
    if (baseWidthScale_ == 0) baseWidthScale_ = shouldUsePadLayout() ? double(float(availableWidth() / 294)) : 1;
    return baseWidthScale_;
}

// Counts top wheels alone: with widths 80, 60 and 100, starting at index 1 gives 160.
double MQWheelPicker::widthToEndStartingFromIndex(size_t index) const {
    double w = 0;
    for (size_t i = index; i < wheels_.size(); ++i)
        if (wheels_[i]->listDepth() == 0 && wheels_[i]->scroll()) w += wheels_[i]->scroll()->frame().size.width;
    return w;
}

double MQWheelPicker::widthToEndStartingFromWheel(const MQWheelPickerList* wheel) const {
    for (size_t i = 0; i < wheels_.size(); ++i)
        if (wheels_[i].get() == wheel) return widthToEndStartingFromIndex(i);
    return 0;
}

void MQWheelPicker::resizeWheelShiftingRight(MQWheelPickerList* wheel, long newWidth) {
    if (!wheel || !wheel->scroll()) return;
    // Read before the move, which changes it. Going from 80 to 120 shifts the later wheels of the
    // same depth by 40.
    const double oldWidth = wheel->scroll()->frame().size.width;
    wheel->moveTo(long(wheel->left()), newWidth);
    bool after = false;
    for (auto& w : wheels_) {
        if (w.get() == wheel) {
            after = true;
            continue;
        }
        if (after && w->listDepth() == wheel->listDepth()) w->moveTo(long(w->left() + double(newWidth) - oldWidth));
    }
}

void MQWheelPicker::layoutSubviews() {
    UIView::layoutSubviews();
    for (auto& s : scrollViews_) {
        if (s->subviews().empty()) continue;
        // A content width equal to the visible width rules out sideways scrolling, while the
        // height follows the wheel inside.
        s->setContentSize(CGSizeMake(s->frame().size.width, s->subviews().back()->bounds().size.height));
    }
}

// ---------------------------------------------------------------- opening and closing

void MQWheelPicker::wheelTapped(UIGestureRecognizer* recognizer) {
    if (!recognizer || !recognizer->view()) return;
    const long id = recognizer->view()->tag();
    auto wheel = getPickerByListId(id);
    // A top wheel without children has nothing to open, so the tap ends here and the delegate is
    // not told.
    if (!wheel || (wheel->listDepth() == 0 && wheel->childListArray().empty())) return;
    if (auto d = pickerDelegate(); d && !mute_) d->wheelTapped(id, this);
    // A tap while open closes first. On an iPad, tapping a different top wheel then opens that one
    // in the same step, which works because closeWheels clears expanded_ at once; a tap on the
    // open wheel just closes it.
    if (expanded_) {
        closeWheels();
        if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad && id != expandedWheel_ &&
            wheel->listDepth() == 0) {
            expandWheel(id);
            expandedWheel_ = id;
        }
    } else {
        expandWheel(id);
        expandedWheel_ = id;
    }
}

void MQWheelPicker::wheelLongPress(UIGestureRecognizer* recognizer) {
    if (!recognizer || !recognizer->view()) return;
    if (auto w = getPickerByListId(recognizer->view()->tag())) wheelTouchState(4, w.get());
}

// Finds the left edge L for the tapped wheel, shifts the top wheels to make a gap of width C after
// it, and slides its children into that gap.
void MQWheelPicker::expandWheel(long id) {
    auto W = getPickerByListId(id);
    if (!W) return;
    expanded_ = true;
    size_t k = 0;
    while (k < wheels_.size() && wheels_[k] != W) ++k;
    const double C = double(W->childContentWidth()), avail = availableWidth();
    double L = leftSideMargin_;
    // If all fits, the wheel stays put where there is room on its right, or else the block is set
    // flush right. Take 600 points and wheels of 100 at 0, 100 and 200, the second tapped. C = 200
    // needs 400 and R is 400, so L stays 100; C = 250 needs 450, so L = 600 - 450 = 150. Otherwise
    // L is the left margin.
    if (!enforceLeftMargin_ && C + widthToEndStartingFromIndex(0) <= avail) {
        const double R = avail - (W->left() + double(W->contentWidth()));
        if (C + widthToEndStartingFromIndex(k) <= R)
            L = W->left();
        else
            L = avail - (widthToEndStartingFromWheel(W.get()) + C);
    }
    // The target positions are worked out before anything moves, because left() would change under
    // the loop.
    const double wLeft = W->left();
    std::vector<std::pair<WheelRef, long>> moves;
    for (size_t i = 0; i < wheels_.size(); ++i) {
        auto& w = wheels_[i];
        if (w->listDepth() != 0) continue;
        if (w == W)
            moves.push_back({w, long(L)});
        else
            moves.push_back({w, long(float((w->left() - wLeft) + (i < k ? L : L + C)))});
    }
    UIView::animateWithDuration(
        0.3, 0, UIViewAnimationOptionCurveEaseInOut | UIViewAnimationOptionBeginFromCurrentState, [moves] {
            for (auto& [w, x] : moves) w->moveTo(x);
        });
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    double X = double(float(L + (W->scroll() ? W->scroll()->frame().size.width : 0)));
    const long step = W->animationGroupStep();
    auto& children = W->childListArray();
    for (size_t i = 0; i < children.size(); ++i) {
        auto child = children[i];
        child->hide();
        // A hidden child waits to the right of its place, 75 points on an iPad and the width of
        // all children elsewhere, so that the animation slides it leftwards.
        child->moveTo(long(X + (pad ? 75 : C)), child->contentWidth());
        // Children start in groups. With a step of 2, child 3 is in group 3 / 2 = 1 and waits 0.05
        // + 0.15 = 0.20 seconds, or 0.10 on an iPad. A step of 0 puts them all in the first group.
        const double delay = double(float(step > 0 ? long(i) / step : 0)) * 0.05 + 0.15 - (pad ? 0.1 : 0);
        const long target = long(X);
        UIView::animateWithDuration(pad ? 0.2 : 0.3, delay, UIViewAnimationOptionCurveEaseInOut, [child, target] {
            child->show();
            child->moveTo(target, child->contentWidth());
        });
        // The next child begins where this one ends, so the order of the child list is the order
        // on screen.
        X += double(child->contentWidth());
    }
    W->setWheelHasFocus(true);
}

void MQWheelPicker::closeWheels() {
    if (!expanded_) return;
    const bool phone = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone;
    const double width = frame().size.width;
    // The blocks work on a copy, which keeps these wheels alive and is not affected by later
    // changes to wheels_.
    auto wheels = wheels_;
    UIView::animateWithDuration(0.3, 0, UIViewAnimationOptionCurveEaseInOut, [wheels, phone, width] {
        for (auto& w : wheels) {
            if (w->listDepth() != 1) continue;
            w->hide();
            // On a phone the children also move a full picker width to the right, clear of the top
            // wheels.
            if (phone) w->moveTo(long(w->left() + width));
            w->setWheelHasFocus(false);
        }
    });
    // Starts 0.15 seconds later, so the children are already fading when the top wheels return to
    // their stored positions.
    UIView::animateWithDuration(0.3, 0.15, UIViewAnimationOptionCurveEaseInOut, [wheels] {
        for (auto& w : wheels) {
            if (w->headerBackgroundFull) w->headerBackgroundFull->setAlpha(0);
            if (w->listDepth() == 0) w->restorePosition();
        }
    });
    // Cleared without waiting for the animations, so that wheelTapped can open another wheel
    // straight away.
    expanded_ = false;
}

// ---------------------------------------------------------------- reports

void MQWheelPicker::valueChanged(long index, MQWheelPickerList* wheel) {
    if (auto chevron = wheel->getChevronAtIndex(index)) {
        // The block fades every chevron and then lights the current one, in that order because it
        // is in the list too. Wheels without chevrons skip this, and muting stops the report below
        // but not the fade.
        auto chevrons = wheel->listChevrons();
        UIView::animateWithDuration(0.5, 0,
                                    UIViewAnimationOptionCurveEaseInOut | UIViewAnimationOptionBeginFromCurrentState,
                                    [chevrons, chevron] {
                                        for (auto& c : chevrons) c->setAlpha(0);
                                        chevron->setAlpha(0.2);
                                    });
    }
    if (auto d = pickerDelegate(); d && !mute_) d->valueChanged(index, wheel, this);
}

void MQWheelPicker::wheelDidScroll(double fraction, long index, MQWheelPickerList* wheel) {
    if (auto d = pickerDelegate(); d && !mute_) d->wheelDidScroll(fraction, index, wheel, this);
}

void MQWheelPicker::wheelDidScroll(double, long) {}

void MQWheelPicker::overOrUnderScroll(double amount, long wheelId) {
    if (auto d = pickerDelegate(); d && !mute_) d->overOrUnderScroll(amount, wheelId, this);
}

void MQWheelPicker::wheelTouchState(int state, MQWheelPickerList* wheel) {
    // State 2 is held back while the scroll view is still being dragged; other states go through
    // to the delegate.
    if (state == 2 && wheel->scroll() && wheel->scroll()->isDragging()) return;
    if (auto d = pickerDelegate(); d && !mute_) d->wheelTouchState(state, wheel, this);
}

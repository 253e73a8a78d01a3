#pragma once
// The system photo picker over our photo library: a screen with a grid of
// the library's assets (newest first, as the filter allows; under limited
// access only the assets the user shared) and a list of the user's albums,
// a Cancel button and, when more than one item may be picked, an Add button.
// Tapping an asset picks it (one at a time) or toggles its selection (up to
// the selection limit). The delegate hears the picked items once: each with
// its asset identifier (when the configuration names a library) and an item
// provider holding the original image data. Cancel reports no items.

#include <Foundation/NSError.h>
#include <Photos/PHAsset.h>
#include <Photos/PHAssetCollection.h>
#include <Photos/PHFetchOptions.h>
#include <UIKit/NSItemProvider.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PHPhotoLibrary;
class PHPickerViewController;
class UIButton;
class UILabel;
class UISegmentedControl;
class UIScrollView;

namespace photosui {
class PickerGridView;
}

class PHPickerFilter {
public:
    static PHPickerFilter imagesFilter() { return PHPickerFilter(Kind::images); }
    static PHPickerFilter livePhotosFilter() { return PHPickerFilter(Kind::livePhotos); }
    static PHPickerFilter videosFilter() { return PHPickerFilter(Kind::videos); }
    static PHPickerFilter anyFilterMatchingSubfilters(std::vector<PHPickerFilter> subfilters);
    bool matches(const PHAsset& asset) const;

private:
    enum class Kind { images, livePhotos, videos, any };
    explicit PHPickerFilter(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::vector<PHPickerFilter> subfilters_;
};

enum class PHPickerConfigurationAssetRepresentationMode { automatic = 0, current = 1, compatible = 2 };

struct PHPickerConfiguration {
    /// Without a library, results carry no asset identifiers.
    PHPickerConfiguration() = default;
    /// With one (the shared library when nullptr), they do.
    static PHPickerConfiguration withPhotoLibrary(std::shared_ptr<PHPhotoLibrary> library = nullptr);

    std::optional<PHPickerFilter> filter;  // none: every kind
    long selectionLimit = 1;               // 0: no limit
    PHPickerConfigurationAssetRepresentationMode preferredAssetRepresentationMode =
        PHPickerConfigurationAssetRepresentationMode::automatic;
    bool namesLibrary = false;
    std::shared_ptr<PHPhotoLibrary> photoLibrary;
};

struct PHPickerResult {
    std::optional<std::string> assetIdentifier;
    NSItemProviderRef itemProvider;
};

class PHPickerViewControllerDelegate {
public:
    virtual ~PHPickerViewControllerDelegate() = default;
    /// picker:didFinishPicking:
    virtual void picker(PHPickerViewController* picker, const std::vector<PHPickerResult>& results) = 0;
};

class PHPickerViewController : public UIViewController {
public:
    explicit PHPickerViewController(PHPickerConfiguration configuration);
    ~PHPickerViewController() override;
    static std::shared_ptr<PHPickerViewController> make(PHPickerConfiguration configuration) {
        return std::make_shared<PHPickerViewController>(std::move(configuration));
    }

    const PHPickerConfiguration& configuration() const { return configuration_; }
    std::shared_ptr<PHPickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PHPickerViewControllerDelegate>& d) { delegate_ = d; }
    /// Clears these assets from the selection.
    void deselectAssetsWithIdentifiers(const std::vector<std::string>& identifiers);
    /// The selected assets' identifiers, in the order picked.
    const std::vector<std::string>& selectedAssetIdentifiers() const { return selected_; }
    /// Shows the library's assets as they are now (after files were added to it).
    void reloadLibrary();

    // What the screen shows (for hosts' tests and the view's drawing).
    /// The assets of the grid: the whole library, or the open album.
    const std::vector<PHAssetRef>& displayedAssets() const { return assets_; }
    /// The grid's cell of asset i, in the picker view's coordinates.
    CGRect frameOfAssetAtIndex(size_t i) const;
    /// The albums listed on the Albums tab, and the row of album i in the
    /// picker view's coordinates.
    const std::vector<PHAssetCollectionRef>& albums() const { return albums_; }
    CGRect frameOfAlbumAtIndex(size_t i) const;
    UIButton* cancelButton() const { return cancel_.get(); }
    UIButton* addButton() const { return add_.get(); }
    UISegmentedControl* tabs() const { return tabs_.get(); }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void reloadAssets(const PHAssetCollectionRef& album);
    void showAlbums(bool albums);
    void tapAsset(size_t index);
    void finish(bool cancelled);
    void updateButtons();
    PHFetchOptions newestFirst() const;
    std::shared_ptr<PHPhotoLibrary> library() const;
    friend std::shared_ptr<PHPickerViewController> presentLimitedLibraryPickerFromViewController(
        const std::shared_ptr<PHPhotoLibrary>&, UIViewController*,
        std::function<void(const std::vector<std::string>&)>);

    PHPickerConfiguration configuration_;
    std::weak_ptr<PHPickerViewControllerDelegate> delegate_;
    std::vector<std::string> selected_;
    std::vector<PHAssetRef> assets_;
    std::vector<PHAssetCollectionRef> albums_;
    std::shared_ptr<UIButton> cancel_, add_;
    std::shared_ptr<UILabel> title_, notice_;
    std::shared_ptr<UISegmentedControl> tabs_;
    std::shared_ptr<photosui::PickerGridView> grid_;
    std::shared_ptr<UIScrollView> albumList_;
    std::vector<std::shared_ptr<UIButton>> albumRows_;
    std::vector<std::shared_ptr<UILabel>> albumCounts_;
    bool finished_ = false;
    // The limited-library screen: lists the whole library and stores the selection.
    bool managesLimitedSelection_ = false;
    std::function<void(const std::vector<std::string>&)> limitedCompletion_;
};
using PHPickerViewControllerRef = std::shared_ptr<PHPickerViewController>;

/// The system's limited-library screen (presentLimitedLibraryPickerFromViewController:):
/// the whole library with the assets the app may see selected; Done stores the
/// new selection (setLimitedLibrarySelection) and the completion gets the
/// identifiers that joined it, Cancel changes nothing and gets none. Presented
/// over `controller`; returns the screen, nullptr (and the completion with none)
/// when the library's access is not limited or nothing can present it.
PHPickerViewControllerRef presentLimitedLibraryPickerFromViewController(
    const std::shared_ptr<PHPhotoLibrary>& library, UIViewController* controller,
    std::function<void(const std::vector<std::string>& newlySelected)> completion = {});

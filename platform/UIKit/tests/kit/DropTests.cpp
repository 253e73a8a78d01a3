// Files dropped on the window from the desktop: the window host's SDL drop
// events reach the drop interaction of the view under the pointer.

#include "KitTestSupport.h"

#include "../../src/kit/DropReceiver.h"

#include <Dispatch/NSRunLoop.h>
#include <UIKit/UIDropInteraction.h>
#include <UIKit/UIImage.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Takes a single image and loads it, as the program's drop helper does.
class ImageDropTarget : public UIDropInteractionDelegate {
public:
    bool canHandleSession(UIDropInteraction*, const UIDropSession& s) override {
        // Both conditions count: a text file fails the type test, and two images pass it but fail
        // the count. Either refusal keeps performDrop from being called.
        return s.hasItemsConformingToTypeIdentifiers({"public.image"}) && s.items().size() == 1;
    }
    UIDropProposal sessionDidUpdate(UIDropInteraction*, const UIDropSession&) override {
        return UIDropProposal(UIDropOperationCopy);
    }
    void performDrop(UIDropInteraction* interaction, const UIDropSession& s) override {
        ++performed;
        where = s.locationInView(interaction->view());
        // Loading finishes later, from the main run loop, so performDrop returns before there is a
        // result. The callback captures a raw this, so the target has to outlive any load still
        // queued.
        s.loadObjectsOfClass<UIImage>([this](std::vector<std::shared_ptr<UIImage>> loaded) {
            images = std::move(loaded);
            // Set after images is filled, because the tests wait on done and then read images.
            // Nothing sets it back to false, so a test that waits for a second load has to clear
            // it first.
            done = true;
        });
    }
    int performed = 0;
    bool done = false;
    CGPoint where{};
    std::vector<std::shared_ptr<UIImage>> images;
};

class DropTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The process id keeps test programs running side by side apart. Tests within one process
        // reuse the same path, so TearDown has to empty it.
        dir = fs::temp_directory_path() / ("wemble-drop-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        target = std::make_shared<ImageDropTarget>();
        parent = std::make_shared<UIView>(CGRectMake(0, 100, 200, 100));
        parent->addInteraction(std::make_shared<UIDropInteraction>(target));
        // In window coordinates this child covers x 10 to 60 and y 110 to 160, so a drop at (30,
        // 130) lands on it and the parent's interaction has to be found by walking up.
        parent->addSubview(std::make_shared<UIView>(CGRectMake(10, 10, 50, 50)));  // no interaction of its own
        window->addSubview(parent);
    }
    void TearDown() override {
        // Queued loads go first, since their callbacks point into the target and their files are
        // about to be deleted.
        NSRunLoop::mainRunLoop()->removeAllPendingWork();
        fs::remove_all(dir);
        KitTest::TearDown();
    }
    // What the window host does with SDL's events for a drop of these files and texts.
    void drop(const std::vector<std::pair<Uint32, std::string>>& entries, CGPoint at) {
        SDL_Event e{};
        e.type = SDL_DROPBEGIN;
        // The receiver has to claim each event of a drop, even one that no view accepts; the
        // refused drops below go through these same checks.
        EXPECT_TRUE(receiver.handle(e, window.get(), at));
        for (const auto& [type, value] : entries) {
            e = {};
            e.type = type;
            // SDL gives drop.file to the handler as memory from its own allocator, to be released
            // with SDL_free, so the event needs a fresh SDL_strdup copy and not a pointer into
            // value.
            e.drop.file = SDL_strdup(value.c_str());
            EXPECT_TRUE(receiver.handle(e, window.get(), at));
        }
        e = {};
        // The entries sent between begin and complete make up one session, which is how two files
        // arrive as two items and not as two drops.
        e.type = SDL_DROPCOMPLETE;
        EXPECT_TRUE(receiver.handle(e, window.get(), at));
    }
    std::string writePNG(const std::string& name, int w, int h) {
        std::vector<uint8_t> rgba(size_t(w * h * 4));
        // Only red and alpha are set. Full alpha keeps the red value at 200 whether or not colours
        // are multiplied by alpha, so a test can look for exactly 200 after decoding.
        for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 3] = 255;
        auto png = UIImagePNGRepresentation(UIImage::imageWithCGImage(CGImageCreateWithRGBA(w, h, rgba, true)));
        std::string path = (dir / name).string();
        // The bytes are PNG whatever the name says, so "b.jpg" below is a PNG under a JPEG name.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
        return path;
    }
    fs::path dir;
    kit::DropReceiver receiver;
    std::shared_ptr<ImageDropTarget> target;
    std::shared_ptr<UIView> parent;
};

}  // namespace

TEST_F(DropTest, ADroppedImageFileReachesTheViewUnderThePointer) {
    std::string path = writePNG("holiday photo.png", 6, 4);
    drop({{SDL_DROPFILE, path}}, {30, 130});  // over the subview: its ancestor takes the drop
    EXPECT_EQ(target->performed, 1);
    // The parent starts at (0, 100), so window point (30, 130) becomes (30, 30). Measured in the
    // child it would have been (20, 20).
    EXPECT_EQ(target->where, CGPointMake(30, 30));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return target->done; }));
    ASSERT_EQ(target->images.size(), 1u);
    ASSERT_TRUE(target->images[0]);
    EXPECT_EQ(target->images[0]->size(), CGSizeMake(6, 4));
    auto rgba = CGImageCopyRGBA(target->images[0]->CGImage());
    EXPECT_EQ(rgba[0], 200);

    auto provider = NSItemProvider::initWithContentsOfURL(NSURL::fileURLWithPath(path));
    EXPECT_EQ(provider->registeredTypeIdentifiers(), std::vector<std::string>{"public.png"});
    EXPECT_EQ(provider->suggestedName(), "holiday photo");
    // Matching follows type conformance: only public.png is registered, yet public.data matches as
    // well.
    EXPECT_TRUE(provider->hasItemConformingToTypeIdentifier("public.data"));
    EXPECT_FALSE(provider->hasItemConformingToTypeIdentifier("public.movie"));
}

TEST_F(DropTest, DropsTheTargetRefusesOrThatMissItGoNowhere) {
    std::string image = writePNG("a.png", 2, 2), other = writePNG("b.jpg", 2, 2);
    std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not an image";
    drop({{SDL_DROPFILE, text}}, {30, 130});                          // not an image
    drop({{SDL_DROPFILE, image}, {SDL_DROPFILE, other}}, {30, 130});  // two items
    drop({{SDL_DROPTEXT, "hello"}}, {30, 130});                       // dragged text
    drop({{SDL_DROPFILE, image}}, {30, 20});                          // outside the view
    // One check covers all four drops above, because the counter only ever goes up.
    EXPECT_EQ(target->performed, 0);

    // An image-named file that does not decode loads as nothing in its place.
    std::string broken = (dir / "broken.jpg").string();
    std::ofstream(broken) << "garbage";
    drop({{SDL_DROPFILE, broken}}, {100, 150});
    // The drop is accepted although the content is garbage, so acceptance does not depend on
    // decoding the file.
    EXPECT_EQ(target->performed, 1);
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntilCondition([&] { return target->done; }));
    ASSERT_EQ(target->images.size(), 1u);
    // A failed load keeps its slot as a null pointer, so the result still has one entry per item
    // and its users must test each entry.
    EXPECT_EQ(target->images[0], nullptr);

    // Other SDL events are not the receiver's.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(receiver.handle(e, window.get(), {0, 0}));
}

TEST_F(DropTest, InteractionsMoveBetweenViewsAndOutliveThem) {
    auto interaction = std::make_shared<UIDropInteraction>(target);
    auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>();
    a->addInteraction(interaction);
    EXPECT_EQ(interaction->view(), a.get());
    // An interaction belongs to one view at a time; adding it to b also takes it out of a's list.
    b->addInteraction(interaction);
    EXPECT_TRUE(a->interactions().empty());
    EXPECT_EQ(interaction->view(), b.get());
    // This destroys b while the local pointer keeps the interaction alive. The interaction must
    // then report no view and not a dangling pointer.
    b.reset();
    EXPECT_EQ(interaction->view(), nullptr);
}

/*
 * Plain holder whose factory and setters move their arguments in and whose getters hand back
 * references, so reading an entry copies nothing and the image stays shared with its other owners.
 */
#pragma once
// One menu entry: a title, an image and the block to run.

#include <functional>
#include <memory>
#include <string>

class UIImage;

class MQMenuItem {
public:
    static std::shared_ptr<MQMenuItem> initWithTitle(std::string title, std::shared_ptr<UIImage> image,
                                                     std::function<void()> action) {
        auto item = std::make_shared<MQMenuItem>();
        item->title_ = std::move(title);
        item->image_ = std::move(image);
        item->action_ = std::move(action);
        return item;
    }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> i) { image_ = std::move(i); }
    // May be empty, and calling an empty std::function throws std::bad_function_call, so test it
    // before running it.
    const std::function<void()>& action() const { return action_; }
    void setAction(std::function<void()> a) { action_ = std::move(a); }

private:
    std::string title_;
    std::shared_ptr<UIImage> image_;
    std::function<void()> action_;
};

/*
 * Keeps the table of kernel bodies written in C++ and turns them into kernel objects that build
 * image nodes. defineKernel or registerKernelBody enters a body under a name, and kernelNamed
 * later makes one shared object for it on first request. Kernel source text is searched for a
 * function name and not compiled, so a body of that name must be registered beforehand. Applying a
 * kernel checks the extent and the image arguments, then makes a node of the body's kind. The row
 * loop setting for colour kernels is also kept here.
 */
#include "Engine.h"

#include <CoreImage/CIKernelDefinition.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <unordered_map>

namespace cik {

namespace {

// The mutex guards both maps and gBuilt. Entries are not removed here, which keeps the body
// pointers held by kernels and returned by findKernelBody valid.
struct Registry {
    std::mutex m;
    std::unordered_map<std::string, std::unique_ptr<KernelBody>> bodies;
    std::unordered_map<std::string, std::shared_ptr<CIKernel>> kernels;
};

Registry& registry() {
    // Created on first use, so registrations that run before main find it ready, and not deleted,
    // so lookups during exit still work.
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

bool registerKernelBody(const std::string& name, KernelBody body) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    // The first registration of a name wins; a second one is refused and the existing body stays
    // in place.
    if (name.empty() || r.bodies.count(name)) return false;
    r.bodies.emplace(name, std::make_unique<KernelBody>(std::move(body)));
    return true;
}

const KernelBody* findKernelBody(const std::string& name) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    auto it = r.bodies.find(name);
    return it == r.bodies.end() ? nullptr : it->second.get();
}

namespace {
struct Definitions {
    std::mutex m;
    std::vector<const KernelDefinition*> all;
    std::unordered_map<std::string, const KernelDefinition*> byName;
};
Definitions& definitions() {
    static Definitions* d = new Definitions();
    return *d;
}
}  // namespace

// Stores the definition's address, so the definition must outlive every lookup; a static object
// does. A refused definition still appears in kernelDefinitions(), but findKernelDefinition() does
// not return it. The two registries are locked one after the other, not nested.
bool defineKernel(const KernelDefinition& definition, KernelBody body) {
    const bool registered = definition.name && registerKernelBody(definition.name, std::move(body));
    auto& d = definitions();
    std::lock_guard<std::mutex> lock(d.m);
    d.all.push_back(&definition);
    if (registered) d.byName.emplace(definition.name, &definition);
    return registered;
}

const KernelDefinition* findKernelDefinition(const std::string& name) {
    auto& d = definitions();
    std::lock_guard<std::mutex> lock(d.m);
    auto it = d.byName.find(name);
    return it == d.byName.end() ? nullptr : it->second;
}

std::vector<const KernelDefinition*> kernelDefinitions() {
    auto& d = definitions();
    std::lock_guard<std::mutex> lock(d.m);
    return d.all;
}

RowLoop widestRowLoop() {
#if defined(CIK_WIDE_ROW_LOOPS)
    // The processor is asked once. The AVX-512 loop is chosen only if all four extensions are
    // present; otherwise AVX2 is tried, then the plain loop.
    static const RowLoop widest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
            return RowLoop::AVX512;
        return __builtin_cpu_supports("avx2") ? RowLoop::AVX2 : RowLoop::Plain;
    }();
    return widest;
#else
    return RowLoop::Plain;
#endif
}

namespace {
std::atomic<RowLoop>& rowLoopInForce() {
    // The variable's mere presence selects the plain loop, even if it is empty or "0".
    static std::atomic<RowLoop> loop{std::getenv("WEMBLE_CI_GENERAL_PATHS") ? RowLoop::Plain : widestRowLoop()};
    return loop;
}
}  // namespace

// Relaxed order is enough because the setting stands alone and no other data is published through
// it.
RowLoop colorRowLoop() { return rowLoopInForce().load(std::memory_order_relaxed); }

RowLoop setColorRowLoop(RowLoop loop) {
    // Relies on RowLoop's values being ordered from narrow to wide. Asking for AVX512 on a machine
    // that stops at AVX2 sets and returns AVX2, so callers should use the result.
    const RowLoop chosen = std::min(loop, widestRowLoop());
    rowLoopInForce().store(chosen, std::memory_order_relaxed);
    return chosen;
}

std::string kernelNameInSource(const std::string& source) {
    // Takes the first match: "kernel vec4 tint(__sample s)" gives "tint". Comments in the source
    // are not skipped, and other return types such as float do not match.
    static const std::regex re(R"(kernel\s+vec[24]\s+([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    std::smatch m;
    if (std::regex_search(source, m, re)) return m[1].str();
    return {};
}

// An index past the end gives a shared unset value, so the typed readers below convert a missing
// argument just like an unset one.
const CIValue& KernelArgs::at(size_t i) const {
    static const CIValue none;
    return i < values_.size() ? values_[i] : none;
}

vec2 KernelArgs::v2(size_t i) const {
    const CIVector v = at(i).vector();
    return {float(v.X()), float(v.Y())};
}

vec3 KernelArgs::v3(size_t i) const {
    const CIVector v = at(i).vector();
    return {float(v.X()), float(v.Y()), float(v.Z())};
}

vec4 KernelArgs::v4(size_t i) const {
    const CIVector v = at(i).vector();
    return {float(v.X()), float(v.Y()), float(v.Z()), float(v.W())};
}

// Multiplies by alpha to match the premultiplied pixels: green 1 at alpha 0.25 gives {0, 0.25, 0,
// 0.25}. A vector argument works too, through CIValue::color().
vec4 KernelArgs::color(size_t i) const {
    const CIColor c = at(i).color();
    const float a = float(c.alpha());
    return {float(c.red()) * a, float(c.green()) * a, float(c.blue()) * a, a};
}

}  // namespace cik

// Kernel objects ----------------------------------------------------------------

namespace {
size_t gBuilt = 0;
}

std::shared_ptr<CIKernel> CIKernel::kernelNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    // The lookup locks the same mutex that is taken below, and that mutex is not recursive, so it
    // must finish first. Looking up first also keeps unknown names from leaving empty slots in the
    // map.
    const cik::KernelBody* body = cik::findKernelBody(name);
    if (!body) return nullptr;
    auto& r = cik::registry();
    std::lock_guard<std::mutex> lock(r.m);
    // The reference creates an empty slot for a new name, which is filled before the lock is
    // released, so concurrent callers get the same object.
    auto& slot = r.kernels[name];
    if (!slot) {
        switch (body->kind) {
        case cik::KernelKind::Color: slot.reset(new CIColorKernel(name, body)); break;
        case cik::KernelKind::Warp: slot.reset(new CIWarpKernel(name, body)); break;
        case cik::KernelKind::General: slot.reset(new CIKernel(name, body)); break;
        }
        ++gBuilt;
    }
    return slot;
}

size_t CIKernel::builtKernelCount() {
    auto& r = cik::registry();
    std::lock_guard<std::mutex> lock(r.m);
    return gBuilt;
}

std::shared_ptr<CIKernel> CIKernel::kernelWithString(const std::string& source) {
    return kernelNamed(cik::kernelNameInSource(source));
}

std::shared_ptr<CIKernel> CIKernel::kernelWithFunctionName(const std::string& name, const NSData& libraryData,
                                                           NSErrorPtr* error) {
    // The library data is tested only for being empty; its contents are not read. On success
    // *error is left untouched.
    std::shared_ptr<CIKernel> k = libraryData.empty() ? nullptr : kernelNamed(name);
    if (!k && error)
        *error =
            NSError::make("CIKernel", 1, libraryData.empty() ? "No kernel library data" : "No function named " + name);
    return k;
}

namespace {

// Splits arguments into image inputs (nodes) and keeps the rest as given.
bool collectImages(const std::vector<CIValue>& args, std::vector<ci::NodeRef>& images) {
    // Images are gathered in argument order, which fixes their input indices. The callers still
    // pass on the full argument list, images included.
    for (auto& a : args) {
        if (a.isImage() || a.isSampler()) {
            // For a sampler this yields the image with its sampling and wrap modes already
            // applied.
            images.push_back(a.image()->node());
        } else if (std::holds_alternative<CIImageRef>(a.storage()) ||
                   std::holds_alternative<CISamplerRef>(a.storage())) {
            return false;  // a nil image
        }
    }
    // Eight images are accepted; a ninth makes the whole call fail.
    return images.size() <= 8;
}

bool usableExtent(CGRect e) { return !CGRectIsNull(e) && !CGRectIsEmpty(e); }

}  // namespace

CIImageRef CIKernel::applyWithExtent(CGRect extent, const CIKernelROICallback& roi,
                                     const std::vector<CIValue>& arguments) const {
    std::vector<ci::NodeRef> images;
    if (!usableExtent(extent) || !collectImages(arguments, images)) return nullptr;
    ci::NodeRef node;
    switch (body_->kind) {
    case cik::KernelKind::Color: node = ci::makeColorKernel(body_, std::move(images), arguments, extent); break;
    case cik::KernelKind::General:
        node = ci::makeGeneralKernel(body_, std::move(images), arguments, extent, roi);
        break;
    case cik::KernelKind::Warp:
        // A warp moves the pixels of a single source, so none or several images give a null
        // result.
        if (images.size() != 1) return nullptr;
        node = ci::makeWarpKernel(body_, images[0], arguments, extent, roi);
        break;
    }
    return CIImage::imageWithNode(node);
}

std::shared_ptr<CIColorKernel> CIColorKernel::kernelWithString(const std::string& source) {
    // The cast gives null when the named kernel exists but is of another kind.
    return std::dynamic_pointer_cast<CIColorKernel>(CIKernel::kernelWithString(source));
}

CIImageRef CIColorKernel::applyWithExtent(CGRect extent, const std::vector<CIValue>& arguments) const {
    return CIKernel::applyWithExtent(extent, nullptr, arguments);
}

// Accepts the callback so that calls through the base class work, then drops it: a colour kernel's
// node is built without one.
CIImageRef CIColorKernel::applyWithExtent(CGRect extent, const CIKernelROICallback&,
                                          const std::vector<CIValue>& arguments) const {
    return CIKernel::applyWithExtent(extent, nullptr, arguments);
}

std::shared_ptr<CIWarpKernel> CIWarpKernel::kernelWithString(const std::string& source) {
    return std::dynamic_pointer_cast<CIWarpKernel>(CIKernel::kernelWithString(source));
}

CIImageRef CIWarpKernel::applyWithExtent(CGRect extent, const CIKernelROICallback& roi, const CIImageRef& image,
                                         const std::vector<CIValue>& arguments) const {
    if (!image || !usableExtent(extent)) return nullptr;
    return CIImage::imageWithNode(ci::makeWarpKernel(body_, image->node(), arguments, extent, roi));
}

// Samplers ----------------------------------------------------------------------

CISamplerRef CISampler::samplerWithImage(const CIImageRef& image, const std::map<std::string, std::string>& options) {
    if (!image) return nullptr;
    CIImageRef img = image;
    auto mode = options.find(kCISamplerFilterMode);
    // An option other than nearest selects linear; without the option the image keeps the sampling
    // it has.
    if (mode != options.end())
        img = mode->second == kCISamplerFilterNearest ? img->imageBySamplingNearest() : img->imageBySamplingLinear();
    auto wrap = options.find(kCISamplerWrapMode);
    // Only the clamp mode changes anything here. Clamping is added over the sampling mode, so both
    // travel with the image.
    if (wrap != options.end() && wrap->second == kCISamplerWrapClamp) img = img->imageByClampingToExtent();
    auto s = std::make_shared<CISampler>();
    s->image_ = img;
    return s;
}

CGRect CISampler::extent() const { return image_ ? image_->extent() : CGRectNull; }

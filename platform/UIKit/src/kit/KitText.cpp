/*
 * Turns font requests into installed faces, keeps attributed text as runs, and lays that text out
 * with Pango for measuring, hit testing, carets and drawing on Cairo. Runs are counted in UTF-16
 * units while the text is stored as UTF-8, so makeLayout converts each run to byte offsets before
 * handing its attributes to Pango. Measuring and drawing build their layouts through that same
 * function, which keeps their results in step. Functions that use Pango take one process-wide lock
 * themselves, so none of them may be called by code already holding it. A background warm-up loads
 * common fonts early, and process exit waits for it.
 */
#include "KitText.h"

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <CoreGraphics/CGContextCairo.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/ExitWaiters.h>

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

const UIFontTextStyle UIFontTextStyleLargeTitle = "UICTFontTextStyleTitle0",
                      UIFontTextStyleTitle1 = "UICTFontTextStyleTitle1",
                      UIFontTextStyleTitle2 = "UICTFontTextStyleTitle2",
                      UIFontTextStyleTitle3 = "UICTFontTextStyleTitle3",
                      UIFontTextStyleHeadline = "UICTFontTextStyleHeadline",
                      UIFontTextStyleSubheadline = "UICTFontTextStyleSubhead",
                      UIFontTextStyleBody = "UICTFontTextStyleBody",
                      UIFontTextStyleCallout = "UICTFontTextStyleCallout",
                      UIFontTextStyleFootnote = "UICTFontTextStyleFootnote",
                      UIFontTextStyleCaption1 = "UICTFontTextStyleCaption1",
                      UIFontTextStyleCaption2 = "UICTFontTextStyleCaption2";

namespace {
// Installed faces standing in for the platform's: Inter (every weight from
// thin to black) for the system font and the sans families with weights,
// Liberation Sans for Helvetica and Arial (the same metrics), League Spartan
// (extra light to black) for the geometric faces, Liberation Mono and Serif.
// Emoji come from Noto Color Emoji through fontconfig's fallback.
const char* kSystem = "Inter";
const char* kMetricSans = "Liberation Sans";
const char* kGeometric = "League Spartan";
const char* kMono = "Liberation Mono";
const char* kSerif = "Liberation Serif";

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes of non-ASCII names
    // can be where char is signed.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The weight a font name's style part names ("Futura-Medium", "HelveticaNeue-Light").
UIFontWeight weightFromName(const std::string& n) {
    // Expects a name already in lower case. The tests look for substrings, so their order carries
    // the meaning: "semibold" and "extrabold" contain "bold", and "ultralight" contains "light",
    // so the longer words must be tried first. A name without a style word is regular.
    auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    if (has("black")) return UIFontWeightBlack;
    if (has("heavy") || has("extrabold") || has("ultrabold")) return UIFontWeightHeavy;
    if (has("semibold") || has("demibold") || has("demi")) return UIFontWeightSemibold;
    if (has("bold")) return UIFontWeightBold;
    if (has("medium")) return UIFontWeightMedium;
    if (has("ultralight") || has("extralight") || has("hairline")) return UIFontWeightUltraLight;
    if (has("thin")) return UIFontWeightThin;
    if (has("light")) return UIFontWeightLight;
    return UIFontWeightRegular;
}

const char* weightSuffix(UIFontWeight w) {
    // Weights between two named steps are settled by the comparisons: from Regular upwards they
    // take the lighter name, and below Regular the heavier one. A value between Light and Regular
    // is therefore called "Regular".
    if (w >= UIFontWeightBlack) return "Black";
    if (w >= UIFontWeightHeavy) return "Heavy";
    if (w >= UIFontWeightBold) return "Bold";
    if (w >= UIFontWeightSemibold) return "Semibold";
    if (w >= UIFontWeightMedium) return "Medium";
    if (w > UIFontWeightLight) return "Regular";
    if (w > UIFontWeightThin) return "Light";
    if (w > UIFontWeightUltraLight) return "Thin";
    return "Ultralight";
}
}  // namespace

// ---- fonts ----

UIFontRef UIFont::systemFontOfSize(CGFloat size, UIFontWeight weight) {
    // The weight is written into the name, as in "SystemFont-Semibold", so fontWithName can read
    // the same weight back from it.
    return std::make_shared<UIFont>(std::string("SystemFont-") + weightSuffix(weight), "System Font", kSystem, size,
                                    weight, false);
}
UIFontRef UIFont::boldSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>("SystemFont-Bold", "System Font", kSystem, size, UIFontWeightBold, false);
}
UIFontRef UIFont::italicSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>("SystemFont-Italic", "System Font", kSystem, size, UIFontWeightRegular, true);
}
UIFontRef UIFont::monospacedDigitSystemFontOfSize(CGFloat size, UIFontWeight weight) {
    return systemFontOfSize(size, weight);
}
UIFontRef UIFont::monospacedSystemFontOfSize(CGFloat size, UIFontWeight weight) {
    return std::make_shared<UIFont>("SystemFontMono-Regular", "System Font Monospaced", kMono, size, weight, false,
                                    true);
}

UIFontRef UIFont::fontWithName(const std::string& name, CGFloat size) {
    // A size of zero or less becomes 12 points.
    if (size <= 0) size = 12;
    std::string n = lower(name);
    auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    UIFontWeight w = weightFromName(n);
    bool italic = has("italic") || has("oblique");
    const char* installed = nullptr;
    std::string family;
    // Family tests are substring tests too: Helvetica Neue has to be recognised here, before the
    // plain "helvetica" test below, or it would get the other face.
    if (has("helveticaneue") || has("helvetica neue") || has("systemfont") || has("avenir") || has("sfpro") ||
        has("inter")) {
        installed = kSystem;
        family = has("neue")     ? "Helvetica Neue"
                 : has("avenir") ? (has("next") ? "Avenir Next" : "Avenir")
                                 : "System Font";
    } else if (has("helvetica") || has("arial")) {
        // Helvetica and Arial keep their metrics; they come in regular and bold.
        installed = kMetricSans;
        family = has("arial") ? "Arial" : "Helvetica";
    } else if (has("futura")) {
        installed = kGeometric, family = "Futura";
    } else if (has("josefinsans") || has("josefin")) {
        installed = kGeometric, family = "Josefin Sans";
    } else if (has("menlo") || has("courier") || has("monaco")) {
        installed = kMono, family = has("menlo") ? "Menlo" : has("monaco") ? "Monaco" : "Courier";
    } else if (has("times") || has("georgia")) {
        installed = kSerif, family = has("georgia") ? "Georgia" : "Times New Roman";
    }
    // An unrecognised name yields nullptr rather than a substitute, so callers need to check the
    // result.
    if (!installed) return nullptr;
    // The font keeps the name that was asked for and the family it stands for, next to the face
    // really used. Comparing pointers is enough for the monospace flag, because installed was
    // assigned from kMono itself.
    return std::make_shared<UIFont>(name, family, installed, size, w, italic, installed == kMono);
}

UIFontRef UIFont::preferredFontForTextStyle(const UIFontTextStyle& style) {
    static const std::map<std::string, std::pair<CGFloat, UIFontWeight>> sizes = {
        {UIFontTextStyleLargeTitle, {34, UIFontWeightRegular}}, {UIFontTextStyleTitle1, {28, UIFontWeightRegular}},
        {UIFontTextStyleTitle2, {22, UIFontWeightRegular}},     {UIFontTextStyleTitle3, {20, UIFontWeightRegular}},
        {UIFontTextStyleHeadline, {17, UIFontWeightSemibold}},  {UIFontTextStyleSubheadline, {15, UIFontWeightRegular}},
        {UIFontTextStyleBody, {17, UIFontWeightRegular}},       {UIFontTextStyleCallout, {16, UIFontWeightRegular}},
        {UIFontTextStyleFootnote, {13, UIFontWeightRegular}},   {UIFontTextStyleCaption1, {12, UIFontWeightRegular}},
        {UIFontTextStyleCaption2, {11, UIFontWeightRegular}}};
    // An unknown style gets 17 point regular, the same as the body style.
    auto it = sizes.find(style);
    auto [size, weight] = it == sizes.end() ? std::pair<CGFloat, UIFontWeight>{17, UIFontWeightRegular} : it->second;
    return systemFontOfSize(size, weight);
}

std::vector<std::string> UIFont::familyNames() {
    // Each of these names is matched by fontWithName; a family added here needs a test there as
    // well.
    return {"Helvetica",    "Helvetica Neue", "Arial",   "Avenir",          "Avenir Next", "Futura",
            "Josefin Sans", "Menlo",          "Courier", "Times New Roman", "Georgia"};
}

UIFontRef UIFont::fontWithSize(CGFloat size) const {
    // Copies the font and changes the copy's size, leaving this one untouched for whoever shares
    // it. The size is taken as given, without the default fontWithName applies.
    auto f = std::make_shared<UIFont>(*this);
    f->size_ = size;
    return f;
}

namespace {
// The platform's weight scale onto the CSS-like scale of fontconfig and Pango.
int pangoWeight(UIFontWeight w) {
    static const std::pair<UIFontWeight, int> table[] = {
        {UIFontWeightUltraLight, 100}, {UIFontWeightThin, 200},   {UIFontWeightLight, 300},
        {UIFontWeightRegular, 400},    {UIFontWeightMedium, 500}, {UIFontWeightSemibold, 600},
        {UIFontWeightBold, 700},       {UIFontWeightHeavy, 800},  {UIFontWeightBlack, 900}};
    // Picks the nearest entry, so weights off the named steps still get a usable value. The strict
    // comparison keeps the lighter entry on a tie.
    int best = 400;
    CGFloat distance = 1e9;
    for (auto& [k, v] : table)
        if (std::fabs(w - k) < distance) distance = std::fabs(w - k), best = v;
    return best;
}
}  // namespace

std::string UIFont::pangoDescription() const {
    // Gives family, numeric weight and slant but no size, for example "Inter 600 Italic".
    std::string d = installed_ + " " + std::to_string(pangoWeight(weight_));
    if (italic_) d += " Italic";
    return d;
}

namespace {
// The caller frees the returned description. The size is absolute, meaning device units that Pango
// does not scale by a screen resolution; 17 points becomes 17 * 1024 = 17408 Pango units.
PangoFontDescription* describe(const UIFont& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.installedFamily().c_str());
    pango_font_description_set_weight(d, PangoWeight(pangoWeight(f.weight())));
    pango_font_description_set_style(d, f.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, f.pointSize() * PANGO_SCALE);
    return d;
}

// Pango's font map, the fonts it opens and the layouts made from them must not
// be used by two threads at once, and text is laid out on the main thread while
// workers measure and draw it too (the warm-up, drawings made off the main
// thread): every use of Pango holds this lock. It is never destroyed, so a
// worker still drawing while the process exits finds it.
std::mutex& pangoMutex() {
    // The mutex is not recursive: calling metrics or measureText while holding it would deadlock.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The one font map of the process, used only under pangoMutex(): the faces the
// warm-up opens serve every thread (Pango's default font map is a thread's own,
// and a worker's would go with the worker).
PangoFontMap* fontMap() {
    static PangoFontMap* map = pango_cairo_font_map_new();
    return map;
}

// Text is measured on a small surface of the calling thread's own: a Cairo
// context must not be used by two threads at once.
cairo_t* measuringContext() {
    struct Owned {
        // The surface is declared before the context because the context is created from it. One
        // pixel is enough, since nothing is painted here. Both are freed when the thread ends.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~Owned() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    thread_local Owned owned;
    return owned.cr;
}

// A Pango context for cr whose layout does not depend on cr's scale: glyph
// advances are not hinted to whole device pixels and positions are not
// rounded, so text measured once is exactly as wide when drawn at 1×, 3× or
// any scale a window shows it at. Its fonts are chosen without cr's
// transformation, so measuring and drawing share one font instance per face
// and size (a new scale costs no font matching); the glyphs are still
// rasterised at the device's resolution.
PangoContext* scaleFreeContext(cairo_t* cr) {
    // The caller owns the returned context and must unref it.
    PangoContext* ctx = pango_font_map_create_context(fontMap());
    // This copies settings from cr, its transformation included, so it has to come before the
    // overrides below. Run later, it would bring the scale back.
    pango_cairo_update_context(cr, ctx);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, o);
    // Pango keeps its own copy of the options.
    cairo_font_options_destroy(o);
    pango_context_set_round_glyph_positions(ctx, FALSE);
    // Drops the transformation copied from cr, so font choice is the same at each scale.
    pango_context_set_matrix(ctx, nullptr);
    return ctx;
}

struct Metrics {
    CGFloat ascent, descent;
};
Metrics metrics(const UIFont& f) {
    // Takes the lock for the whole lookup. Nothing is cached here, so each call builds a context
    // and asks Pango again.
    std::lock_guard<std::mutex> lock(pangoMutex());
    PangoFontDescription* d = describe(f);
    PangoContext* ctx = scaleFreeContext(measuringContext());
    PangoFontMetrics* m = pango_context_get_metrics(ctx, d, nullptr);
    // Pango reports 1024ths of a unit; dividing by PANGO_SCALE gives points.
    Metrics r{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
              pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
    pango_font_metrics_unref(m);
    g_object_unref(ctx);
    pango_font_description_free(d);
    return r;
}
}  // namespace

CGFloat UIFont::ascender() const { return metrics(*this).ascent; }
// Pango gives the descent as a positive distance, while the platform's descender is negative below
// the baseline.
CGFloat UIFont::descender() const { return -metrics(*this).descent; }
CGFloat UIFont::lineHeight() const {
    // Fetches both values in one call, so the lock is taken once. The sum is rounded up, not its
    // parts: 16.5 + 4.1 = 20.6 gives 21.
    auto m = metrics(*this);
    return std::ceil(m.ascent + m.descent);
}

// ---- attributed strings ----

void NSTextAttributes::merge(const NSTextAttributes& o) {
    // Only attributes set in o replace those here; unset ones leave the old value alone. Merging
    // therefore cannot clear an attribute, which is what setAttributes is for. A kern set to 0
    // still counts as set.
    if (o.font) font = o.font;
    if (o.foregroundColor) foregroundColor = o.foregroundColor;
    if (o.backgroundColor) backgroundColor = o.backgroundColor;
    if (o.kern) kern = o.kern;
    if (o.paragraphStyle) paragraphStyle = o.paragraphStyle;
    if (o.underlineStyle) underlineStyle = o.underlineStyle;
    if (o.strokeColor) strokeColor = o.strokeColor;
    if (o.strokeWidth) strokeWidth = o.strokeWidth;
    if (o.baselineOffset) baselineOffset = o.baselineOffset;
}

namespace {
// Byte offset of each UTF-16 index (size = length + 1).
std::vector<size_t> utf16ToByte(const std::string& s) {
    // For "aé😀", whose characters take 1, 2 and 4 bytes, the map is 0, 1, 3, 3, 7: four UTF-16
    // units and the end. Both halves of a surrogate pair point at the start of the character, so a
    // range boundary between them never cuts into its bytes.
    std::vector<size_t> map;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A sequence cut short at the end of the text is clipped, so no offset passes the end.
        if (i + n > s.size()) n = s.size() - i;
        map.push_back(i);
        if (n == 4) map.push_back(i);  // a surrogate pair takes two units
        i += n;
    }
    // The extra entry lets a range that ends at the text's length be looked up like any other.
    map.push_back(s.size());
    return map;
}
}  // namespace

// The map always holds at least the end entry, so the subtraction cannot wrap. The whole text is
// walked on each call.
size_t NSStringLength(const std::string& utf8) { return utf16ToByte(utf8).size() - 1; }

// The length is taken from the member because the parameter has been moved from by then; this
// relies on text_ being declared before length_.
NSAttributedString::NSAttributedString(std::string text, NSTextAttributes attributes)
    : text_(std::move(text)), length_(NSStringLength(text_)) {
    // One run covers the whole text, even an empty one, whose run has length 0.
    runs_.push_back({{0, length_}, std::move(attributes)});
}

NSTextAttributes NSAttributedString::attributesAtIndex(size_t index, NSRange* effective) const {
    for (auto& r : runs_)
        if (index >= r.range.location && index < r.range.location + r.range.length) {
            if (effective) *effective = r.range;
            return r.attributes;
        }
    // At or past the end there are no attributes, and the effective range is empty.
    if (effective) *effective = {index, 0};
    return {};
}

std::shared_ptr<NSAttributedString> NSAttributedString::attributedSubstringFromRange(NSRange range) const {
    auto map = utf16ToByte(text_);
    // Ranges reaching past the end are cut to the text instead of failing.
    size_t a = std::min(range.location, length_), b = std::min(range.location + range.length, length_);
    auto out = std::make_shared<NSAttributedString>(text_.substr(map[a], map[b] - map[a]));
    // The constructor has just added a plain run over the whole substring; the copied runs take
    // its place.
    out->runs_.clear();
    for (auto& r : runs_) {
        // Keeps the overlap of each run with the range and counts it from the substring's start.
        // Range {2, 3} over a run {0, 4} overlaps from 2 to 4, which becomes {0, 2}. An empty
        // substring ends up with no runs, a case makeLayout handles.
        size_t s = std::max(r.range.location, a), e = std::min(r.range.location + r.range.length, b);
        if (s < e) out->runs_.push_back({{s - a, e - s}, r.attributes});
    }
    return out;
}

// A width of 0 means no wrapping: lines break only where the text has line breaks.
CGSize NSAttributedString::size() const { return kit::measureText(*this, 0, {}); }

CGRect NSAttributedString::boundingRectWithSize(CGSize size) const {
    // Only the width limits the layout; the height passed in is ignored, and the result may be
    // taller.
    CGSize s = kit::measureText(*this, size.width, {});
    return CGRectMake(0, 0, s.width, s.height);
}

void NSMutableAttributedString::apply(const NSTextAttributes& attributes, NSRange range, bool replace) {
    size_t a = std::min(range.location, length_), b = std::min(range.location + range.length, length_);
    if (a >= b) return;
    // Rebuilds the run list, splitting runs at the edges of the range. A run {0, 10} with range
    // {3, 4} becomes {0, 3}, {3, 4} and {7, 3}. The pieces stay in text order and cover the same
    // text. Neighbours with equal attributes are not joined.
    std::vector<Run> out;
    for (auto& r : runs_) {
        size_t s = r.range.location, e = s + r.range.length;
        if (e <= a || s >= b) {
            out.push_back(r);
            continue;
        }
        if (s < a) out.push_back({{s, a - s}, r.attributes});
        // Replacing starts from the new attributes alone; adding starts from the run's own and
        // lays the new ones over them.
        NSTextAttributes mid = replace ? attributes : r.attributes;
        if (!replace) mid.merge(attributes);
        size_t ms = std::max(s, a), me = std::min(e, b);
        out.push_back({{ms, me - ms}, mid});
        if (e > b) out.push_back({{b, e - b}, r.attributes});
    }
    runs_ = std::move(out);
}

void NSMutableAttributedString::addAttributes(const NSTextAttributes& attributes, NSRange range) {
    apply(attributes, range, false);
}
void NSMutableAttributedString::setAttributes(const NSTextAttributes& attributes, NSRange range) {
    apply(attributes, range, true);
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& other) {
    // Read before the length grows, as it is the offset by which the appended runs move.
    size_t base = length_;
    text_ += other.string();
    length_ += other.length();
    for (auto& r : other.runs()) runs_.push_back({{r.range.location + base, r.range.length}, r.attributes});
}

void NSMutableAttributedString::appendString(const std::string& text, const NSTextAttributes& attributes) {
    appendAttributedString(NSAttributedString(text, attributes));
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, const std::string& text) {
    auto map = utf16ToByte(text_);
    size_t a = std::min(range.location, length_), b = std::min(range.location + range.length, length_);
    // New text takes the attributes of the first replaced character. At the end of the text there
    // is none, so the character before is used: inserting at 5 in a text of length 5 reads index
    // 4. An empty text gives no attributes.
    NSTextAttributes attrs = attributesAtIndex(a < length_ ? a : (a > 0 ? a - 1 : 0));
    // Both parts must be copied before text_ and runs_ are overwritten below, as they are cut from
    // them.
    auto tail = attributedSubstringFromRange({b, length_ - b});
    auto head = attributedSubstringFromRange({0, a});
    text_ = head->string();
    length_ = head->length();
    runs_ = head->runs();
    appendAttributedString(NSAttributedString(text, attrs));
    appendAttributedString(*tail);
}

// ---- layout ----

namespace kit {

namespace {

// The caller must hold pangoMutex() while calling this and using the layout, and must unref the
// layout afterwards. A width of zero or less leaves the text unwrapped and without an ellipsis.
PangoLayout* makeLayout(cairo_t* cr, const NSAttributedString& text, CGFloat width, const TextStyle& style) {
    PangoContext* context = scaleFreeContext(cr);
    PangoLayout* layout = pango_layout_new(context);
    // The layout holds its own reference to the context.
    g_object_unref(context);
    pango_layout_set_text(layout, text.string().c_str(), int(text.string().size()));
    auto font = style.defaultFont ? style.defaultFont : UIFont::systemFontOfSize(17);
    std::shared_ptr<NSParagraphStyle> para;
    PangoAttrList* attrs = pango_attr_list_new();
    auto map = utf16ToByte(text.string());
    auto runs = text.runs();
    // Text without runs still gets one pass, so the default font and colour are applied.
    if (runs.empty()) runs.push_back({{0, text.length()}, {}});
    for (auto& r : runs) {
        // Clamped to the map's last entry, so a run reaching beyond the text cannot read outside
        // the map.
        size_t a = std::min(r.range.location, map.size() - 1);
        size_t b = std::min(r.range.location + r.range.length, map.size() - 1);
        guint start = guint(map[a]), end = guint(map[b]);
        // Gives an attribute the run's byte range and hands it to the list, which then owns it; it
        // must not be freed here.
        auto add = [&](PangoAttribute* at) {
            at->start_index = start;
            at->end_index = end;
            pango_attr_list_insert(attrs, at);
        };
        auto f = r.attributes.font ? r.attributes.font : font;
        PangoFontDescription* d = describe(*f);
        add(pango_attr_font_desc_new(d));
        // The attribute made its own copy of the description.
        pango_font_description_free(d);
        auto color = r.attributes.foregroundColor ? r.attributes.foregroundColor : style.defaultColor;
        if (color) {
            CGColorRGBA k = CGColorGetRGBA(color->CGColor());
            // Pango colours have 16 bits per channel and no alpha, so the alpha goes in as a
            // separate attribute.
            add(pango_attr_foreground_new(guint16(k.r * 65535), guint16(k.g * 65535), guint16(k.b * 65535)));
            add(pango_attr_foreground_alpha_new(guint16(std::clamp(k.a, 0.0, 1.0) * 65535)));
        }
        if (r.attributes.backgroundColor) {
            CGColorRGBA k = CGColorGetRGBA(r.attributes.backgroundColor->CGColor());
            add(pango_attr_background_new(guint16(k.r * 65535), guint16(k.g * 65535), guint16(k.b * 65535)));
        }
        if (r.attributes.kern) add(pango_attr_letter_spacing_new(int(*r.attributes.kern * PANGO_SCALE)));
        if (r.attributes.underlineStyle && *r.attributes.underlineStyle)
            add(pango_attr_underline_new(*r.attributes.underlineStyle == NSUnderlineStyleDouble
                                             ? PANGO_UNDERLINE_DOUBLE
                                             : PANGO_UNDERLINE_SINGLE));
        if (r.attributes.baselineOffset) add(pango_attr_rise_new(int(*r.attributes.baselineOffset * PANGO_SCALE)));
        if (r.attributes.paragraphStyle) {
            // Line height applies to each run, but alignment and line spacing belong to the whole
            // layout: the last run with a paragraph style decides them.
            para = r.attributes.paragraphStyle;
            // Works out one fixed line height, or 0 for none. Minimum 20 with maximum 30 gives 20;
            // no minimum with maximum 24 gives 24. When they conflict the minimum wins: 30 with 20
            // first drops to 20, then returns to 30. The multiple is used only when the result is
            // 0.
            CGFloat lh = std::max(para->minimumLineHeight, 0.0);
            if (para->maximumLineHeight > 0 && (lh == 0 || para->maximumLineHeight < lh)) lh = para->maximumLineHeight;
            if (para->minimumLineHeight > 0 && para->minimumLineHeight > lh) lh = para->minimumLineHeight;
            if (lh > 0)
                add(pango_attr_line_height_new_absolute(int(lh * PANGO_SCALE)));
            else if (para->lineHeightMultiple > 0)
                add(pango_attr_line_height_new(para->lineHeightMultiple));
        }
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    NSTextAlignment align = style.alignment;
    NSLineBreakMode mode = style.lineBreakMode;
    if (para) {
        // A natural alignment in the paragraph style leaves the caller's choice in place.
        if (para->alignment != NSTextAlignmentNatural) align = para->alignment;
        if (para->lineSpacing > 0) pango_layout_set_spacing(layout, int(para->lineSpacing * PANGO_SCALE));
    }
    switch (align) {
    case NSTextAlignmentCenter: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case NSTextAlignmentRight: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case NSTextAlignmentJustified: pango_layout_set_justify(layout, TRUE); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        // Outside character wrapping, lines break between words, and inside a word only when it
        // does not fit on a line.
        pango_layout_set_wrap(layout, mode == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        PangoEllipsizeMode e = PANGO_ELLIPSIZE_NONE;
        if (mode == NSLineBreakByTruncatingTail)
            e = PANGO_ELLIPSIZE_END;
        else if (mode == NSLineBreakByTruncatingHead)
            e = PANGO_ELLIPSIZE_START;
        else if (mode == NSLineBreakByTruncatingMiddle)
            e = PANGO_ELLIPSIZE_MIDDLE;
        // A single line cannot wrap, so text that is too long ends in an ellipsis even when the
        // mode asks for wrapping.
        if (style.numberOfLines > 0 && e == PANGO_ELLIPSIZE_NONE && style.numberOfLines == 1) e = PANGO_ELLIPSIZE_END;
        if (style.numberOfLines > 0) {
            pango_layout_set_ellipsize(layout, e);
            // A negative height is Pango's form for a number of lines per paragraph, and works
            // together with the ellipsis mode: -2 stands for two lines.
            pango_layout_set_height(layout, -style.numberOfLines);
        }
    }
    return layout;
}

}  // namespace

CGSize measureText(const NSAttributedString& text, CGFloat maxWidth, const TextStyle& style) {
    // Empty text measures zero in both directions, without a line's height, and returns before
    // taking the lock.
    if (text.string().empty()) return CGSizeZero;
    std::lock_guard<std::mutex> lock(pangoMutex());
    PangoLayout* layout = makeLayout(measuringContext(), text, maxWidth, style);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    if (style.numberOfLines > 0 && maxWidth <= 0) {
        // Without a width, lines only break at newlines: keep the first N.
        int lines = pango_layout_get_line_count(layout);
        // The height is added up again from the lines kept: three lines of 20 limited to two give
        // 40. With a width, makeLayout has already passed the limit to Pango.
        if (lines > style.numberOfLines) {
            PangoRectangle ink, logical;
            pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout, style.numberOfLines - 1), &ink,
                                                &logical);
            h = 0;
            for (int i = 0; i < style.numberOfLines; ++i) {
                pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout, i), &ink, &logical);
                h += logical.height;
            }
        }
    }
    g_object_unref(layout);
    return {std::ceil(double(w)), std::ceil(double(h))};
}

// The point is relative to the layout's top left corner, and the result is a byte offset into the
// UTF-8 text, not a UTF-16 index. It has the form caretRectAtIndex takes.
size_t indexNearestPoint(const NSAttributedString& text, CGFloat width, const TextStyle& style, CGPoint point) {
    if (text.string().empty()) return 0;
    std::lock_guard<std::mutex> lock(pangoMutex());
    PangoLayout* layout = makeLayout(measuringContext(), text, width, style);
    int w = 0, h = 0;
    // The height in Pango units bounds the row looked up. For text 40 high it is 40960, so a point
    // at 50 (51200) is pulled back to 40959, inside the last line.
    pango_layout_get_size(layout, &w, &h);
    // Above or below the text: its first or last line, at the point's place across.
    const int y = std::clamp(int(point.y * PANGO_SCALE), 0, std::max(0, h - 1));
    int index = 0, trailing = 0;
    // The index is the start of the character hit; trailing is 0 when the point is on its leading
    // half, so the caret goes before it.
    pango_layout_xy_to_index(layout, int(point.x * PANGO_SCALE), y, &index, &trailing);
    // `trailing` counts characters past the one found: step over them in UTF-8.
    const std::string& bytes = text.string();
    size_t at = size_t(std::clamp(index, 0, int(bytes.size())));
    // Each step passes one lead byte and then its continuation bytes (binary 10xxxxxx). For "é"
    // with index 0 and trailing 1, the offset goes to 1, then over the second byte to 2.
    for (; trailing > 0 && at < bytes.size(); --trailing) {
        ++at;
        while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) ++at;
    }
    g_object_unref(layout);
    return at;
}

CGRect caretRectAtIndex(const NSAttributedString& text, CGFloat width, const TextStyle& style, size_t index) {
    std::lock_guard<std::mutex> lock(pangoMutex());
    PangoLayout* layout = makeLayout(measuringContext(), text, width, style);
    PangoRectangle strong{}, weak{};
    // Takes a byte offset and limits it to the text's end. Empty text is not turned away here,
    // unlike in the functions above, so an empty field can still ask for a caret. Where text
    // directions mix, the strong position is used.
    pango_layout_get_cursor_pos(layout, int(std::min(index, text.string().size())), &strong, &weak);
    g_object_unref(layout);
    return CGRectMake(strong.x / double(PANGO_SCALE), strong.y / double(PANGO_SCALE), 0,
                      strong.height / double(PANGO_SCALE));
}

void drawText(cairo_t* cr, const NSAttributedString& text, CGRect rect, const TextStyle& style) {
    // Nothing has been saved on cr yet, so returning here needs no restore.
    if (!cr || text.string().empty()) return;
    cairo_save(cr);
    std::lock_guard<std::mutex> lock(pangoMutex());
    // The rectangle gives the origin and the wrapping width; its height neither limits nor clips
    // the text.
    PangoLayout* layout = makeLayout(cr, text, rect.size.width, style);
    cairo_move_to(cr, rect.origin.x, rect.origin.y);
    // Runs with no colour of their own are painted in cr's current source, so without a default it
    // is set to black. The restore below puts the caller's source back.
    if (!style.defaultColor) cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

namespace {
/// The text system's set-up; outlives a worker still running at exit.
const dispatch_group_t& warmUpGroup() {
    static const auto* group = new dispatch_group_t(dispatch_group_create());
    return *group;
}
}  // namespace

void warmUpText() {
    static dispatch_once_t once;
    // Later calls do nothing, so this may be called from several places.
    dispatch_once(&once, [] {
        // A process that ends while the set-up runs would free the shaper's and the font
        // configuration's state under it: the end of main waits for it.
        WembleAddExitWaiter(waitForTextWarmUp);
        dispatch_group_async(warmUpGroup(), dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), [] {
            // Loads the font configuration and its caches, matches the system
            // font's family and opens the faces of the weights and sizes screens
            // use most; what this leaves behind (the configuration, the font
            // files' faces, the fonts matched for each size) is shared by every
            // thread. A size first used on the main thread costs a font match
            // there (several ms each, a sheet's first turn uses a handful).
            static const CGFloat sizes[] = {17, 15, 13, 14, 11};
            static const UIFontWeight weights[] = {UIFontWeightRegular, UIFontWeightMedium, UIFontWeightSemibold,
                                                   UIFontWeightBold};
            // Five sizes in four weights make 20 fonts. The lock is taken and released inside each
            // call, not held across the loop, so other threads can lay out text in between.
            for (CGFloat size : sizes)
                for (UIFontWeight weight : weights) {
                    auto font = UIFont::systemFontOfSize(size, weight);
                    // The result is dropped; asking for it makes Pango open the font and read its
                    // metrics.
                    font->lineHeight();
                    NSTextAttributes a;
                    a.font = font;
                    measureText(NSAttributedString("Share 0123456789", a), 0, {});
                }
        });
    });
}

// Returns at once when no warm-up is pending. It must not be called while holding pangoMutex(),
// because the warm-up needs that lock to finish.
void waitForTextWarmUp() { dispatch_group_wait(warmUpGroup(), DISPATCH_TIME_FOREVER); }

size_t lastCharacterStart(const std::string& s) {
    // Walks back over continuation bytes to the last lead byte: in "aé", three bytes long, it
    // passes offset 2 and stops at 1. Empty text gives 0.
    size_t i = s.size();
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) break;
    }
    return i;
}

}  // namespace kit

// ---- NSString drawing ----

CGSize NSStringSizeWithAttributes(const std::string& text, const NSTextAttributes& attributes) {
    return kit::measureText(NSAttributedString(text, attributes), 0, {});
}

CGRect NSStringBoundingRectWithSize(const std::string& text, CGSize size, const NSTextAttributes& attributes) {
    // The width wraps the text; the height is not used, and the rectangle starts at the origin.
    CGSize s = kit::measureText(NSAttributedString(text, attributes), size.width, {});
    return CGRectMake(0, 0, s.width, s.height);
}

void NSAttributedStringDrawInRect(const NSAttributedString& text, CGRect rect) {
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    cairo_t* cr = CGContextBeginCairoDrawing(ctx);
    // Without a Cairo context there is nothing to end, so the closing call is skipped too; after a
    // successful begin it must be reached.
    if (!cr) return;
    kit::TextStyle style;
    style.defaultColor = UIColor::blackColor();
    kit::drawText(cr, text, rect, style);
    CGContextEndCairoDrawing(ctx);
}

void NSStringDrawInRect(const std::string& text, CGRect rect, const NSTextAttributes& attributes) {
    NSAttributedStringDrawInRect(NSAttributedString(text, attributes), rect);
}

void NSStringDrawAtPoint(const std::string& text, CGPoint point, const NSTextAttributes& attributes) {
    // The zero width means the text is not wrapped, and the zero height has no effect on drawing.
    NSAttributedStringDrawInRect(NSAttributedString(text, attributes), CGRectMake(point.x, point.y, 0, 0));
}

// The geometry members of NSCoder: points, sizes and rectangles kept as the
// platform's texts ("{x, y}", "{{x, y}, {w, h}}"), numbers written shortest
// round-trip so a decoded value equals the encoded one exactly.

#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGGeometryCoding.h>
#include <Foundation/NSKeyedArchiver.h>

#include <cstdlib>
#include <string>

namespace {

std::string number(CGFloat v) { return Plist(double(v)).stringValue(); }

std::string pair(CGFloat a, CGFloat b) {
    std::string out = "{";
    out += number(a);
    out += ", ";
    out += number(b);
    out += '}';
    return out;
}

/// Reads numbers from a text of braces, commas and spaces; false when the
/// text holds anything else or not exactly `count` numbers.
bool numbers(const std::string& text, double* out, int count) {
    const char* p = text.c_str();
    int n = 0;
    while (*p) {
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || n == count) return false;
        out[n++] = v;
        p = end;
    }
    return n == count;
}

}  // namespace

void NSCoder::encodeCGPoint(const CGPoint& point, const std::string& key) {
    encodePlist(Plist(pair(point.x, point.y)), key);
}

void NSCoder::encodeCGSize(const CGSize& size, const std::string& key) {
    encodePlist(Plist(pair(size.width, size.height)), key);
}

void NSCoder::encodeCGRect(const CGRect& rect, const std::string& key) {
    std::string text = "{";
    text += pair(rect.origin.x, rect.origin.y);
    text += ", ";
    text += pair(rect.size.width, rect.size.height);
    text += '}';
    encodePlist(Plist(text), key);
}

CGPoint NSCoder::decodeCGPointForKey(const std::string& key) const {
    CGPoint point;
    CGPointDecode(*this, key, point);
    return point;
}

bool CGPointDecode(const NSCoder& coder, const std::string& key, CGPoint& point) {
    double v[2];
    const Plist value = coder.decodePlistForKey(key);
    if (!value.isString() || !numbers(value.stringValue(), v, 2)) {
        point = CGPointZero;
        return false;
    }
    point = {v[0], v[1]};
    return true;
}

CGSize NSCoder::decodeCGSizeForKey(const std::string& key) const {
    double v[2];
    if (!numbers(decodePlistForKey(key).stringValue(), v, 2)) return CGSizeZero;
    return {v[0], v[1]};
}

CGRect NSCoder::decodeCGRectForKey(const std::string& key) const {
    double v[4];
    if (!numbers(decodePlistForKey(key).stringValue(), v, 4)) return CGRectZero;
    return {{v[0], v[1]}, {v[2], v[3]}};
}

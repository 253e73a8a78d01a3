/*
 * Converts colours between component systems, blends single values and reads colours from text.
 * The conversions keep no state and hand their results back through pointers, while the string
 * readers return red, green, blue and alpha, unpacked from a 32-bit word when the text is
 * hexadecimal. Hue is in degrees in the HSV pair and in radians in the HSL pair, so the two must
 * not be mixed.
 */
#include "MQColorFunctions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {

double blendScalar(double a, double b, double t) { return a + (b - a) * t; }

double blendAngle(double a, double b, double t) {
    double d = b - a;
    // Takes the shorter way round for angles within 0 to 360. From 350 to 20 the difference of
    // -330 becomes 30, and halfway gives 365, brought back to 5.
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    double c = a + d * t;
    if (c < 0) c += 360;
    if (c > 360) c -= 360;
    return c;
}

void RGBtoHSV(double r, double g, double b, double* h, double* s, double* v) {
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    *v = mx;
    if (mx == 0) {
        *s = 0;
        *h = 0;
        return;
    }
    const double delta = mx - mn;
    *s = delta / mx;
    if (delta == 0) {
        *h = 0;
        return;
    }
    double hue;
    // The largest component picks the part of the circle. For 1, 0, 0.5 red is largest and gives
    // -0.5, or -30 degrees, which the last step turns into 330.
    if (r == mx)
        hue = (g - b) / delta;
    else if (g == mx)
        hue = 2 + (b - r) / delta;
    else
        hue = 4 + (r - g) / delta;
    hue *= 60;
    if (hue < 0) hue += 360;
    *h = hue;
}

void HSVtoRGB(double h, double s, double v, double* r, double* g, double* b) {
    if (s == 0) {
        *r = *g = *b = v;
        return;
    }
    const double sector = std::floor(h / 60);
    // Converting NaN or a double too large for int is undefined, so such hues take the default
    // branch. A hue of 90 with s and v at 1 falls in sector 1 with f at 0.5 and gives 0.5, 1, 0.
    const int i = std::isfinite(sector) && std::fabs(sector) < 1e9 ? int(sector) : 5;
    const double f = h / 60 - sector;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: *r = v, *g = t, *b = p; break;
    case 1: *r = q, *g = v, *b = p; break;
    case 2: *r = p, *g = v, *b = t; break;
    case 3: *r = p, *g = q, *b = v; break;
    case 4: *r = t, *g = p, *b = v; break;
    default: *r = v, *g = p, *b = q; break;
    }
}

void RGBtoHSL(double r, double g, double b, double* h, double* s, double* l) {
    *l = 0.299 * r + 0.587 * g + 0.114 * b;
    // Here u and v are colour differences around the weighted brightness l. The hue is the angle
    // of that vector and s its length, not the ratio of the usual HSL formula.
    const double u = -0.14713769751693 * r - 0.28886230248307 * g + 0.436 * b;
    const double v = 0.615 * r - 0.5149857346647646 * g - 0.10001426533523537 * b;
    *h = std::atan2(v, u);
    *s = std::sqrt(u * u + v * v);
}

void HSLtoRGB(double h, double s, double l, double* r, double* g, double* b) {
    // Turns angle and length back into u and v to undo RGBtoHSL. The results are not clamped.
    const double u = s * std::cos(h), v = s * std::sin(h);
    *r = l + 1.1398373983739838 * v;
    *g = l - 0.39465170435897035 * u - 0.5805986066674976 * v;
    *b = l + 2.0321109174311927 * u;
}

}  // extern "C"

namespace {

/// The system scanner's hexadecimal read: optional "0x", then hex digits up to the first
/// other character; values past 32 bits saturate. nullopt-like false when no digit.
bool scanHex(const std::string& s, uint32_t* out) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // The prefix is skipped only when a hex digit follows; otherwise the scan reads the 0 and
    // stops at the x.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])))
        i += 2;
    uint64_t v = 0;
    bool any = false;
    for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
        any = true;
        const int c = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : (std::toupper(s[i]) - 'A' + 10);
        // Capping in each round keeps the product within 64 bits however many digits follow.
        v = std::min<uint64_t>(v * 16 + uint64_t(c), 0xFFFFFFFFull);
    }
    *out = uint32_t(v);
    return any;
}

std::array<double, 4> fromWord(uint32_t m) {
    return {double(m >> 24) / 255.0, double((m >> 16) & 255) / 255.0, double((m >> 8) & 255) / 255.0,
            double(m & 255) / 255.0};
}

}  // namespace

std::array<double, 4> MQColorComponentsFromString(const std::string& input) {
    const std::array<double, 4> fallback{0, 0, 0, 1};
    std::string s;
    for (char c : input) {
        if (c == ' ') continue;
        c = char(std::toupper(static_cast<unsigned char>(c)));
        s += c == 'O' ? '0' : c;
    }
    if (s.empty()) return fallback;
    if (s.find(';') != std::string::npos) {
        std::vector<double> parts;
        size_t start = 0;
        while (true) {
            const size_t end = s.find(';', start);
            // Numbers are used unscaled: 0.5;1 gives mid grey at full alpha. An empty part reads
            // as 0, and parts after the fourth are ignored.
            parts.push_back(double(std::strtof(s.substr(start, end - start).c_str(), nullptr)));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (parts.size() == 2) return {parts[0], parts[0], parts[0], parts[1]};
        if (parts.size() == 3) return {parts[0], parts[1], parts[2], 1};
        if (parts.size() >= 4) return {parts[0], parts[1], parts[2], parts[3]};
        return fallback;
    }
    std::string digits = s[0] == '#' ? s.substr(1) : s;
    // Short forms grow by repetition: F becomes FFFFFF, 80 becomes 808080, F80 becomes FF8800.
    if (digits.size() == 1) digits += digits;
    if (digits.size() == 2) digits = digits + digits + digits;
    if (digits.size() == 3 || digits.size() == 4) {
        std::string doubled;
        for (char c : digits) doubled += std::string(2, c);
        digits = doubled;
    }
    if (digits.size() != 6 && digits.size() != 8) return fallback;
    if (digits.size() == 6) digits += "FF";
    uint32_t m = 0;
    // The added 0 guarantees a digit, so the result of scanHex can be ignored.
    scanHex("0x0" + digits, &m);
    return fromWord(m);
}

std::array<double, 4> MQColorComponentsFromHexString(const std::string& input) {
    std::string s;
    for (char c : input)
        if (c != '#') s += c;
    if (s.size() == 3) s = std::string{s[0], s[0], s[1], s[1], s[2], s[2]};
    if (s.size() == 6) s += "ff";
    uint32_t v = 0;
    // Text without a leading hex digit gives transparent black, unlike the opaque black fallback
    // of the other reader.
    if (!scanHex(s, &v)) return {0, 0, 0, 0};
    // Divided in single precision.
    return {double(float(v >> 24) / 255.0f), double(float((v >> 16) & 255) / 255.0f),
            double(float((v >> 8) & 255) / 255.0f), double(float(v & 255) / 255.0f)};
}

// make_textures: writes the renderer's bundled textures into a folder
// (app/Resources/Textures): fade masks, colour maps (n wide × n² tall, red
// along a row, green down each block, blue from block to block), overlay
// textures for paper, blobs and lines (mid-grey is neutral under an overlay
// blend, and every texture tiles seamlessly), and the style-icon base and mask.
// Deterministic: the same program writes the same bytes.
//
//   make_textures <output folder>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <filesystem>
#include <vector>

namespace {

std::string gOut;

bool writePNG(const std::string& name, const cv::Mat& image) {
    const std::string path = gOut + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    const int type = image.channels() == 1   ? PNG_COLOR_TYPE_GRAY
                     : image.channels() == 3 ? PNG_COLOR_TYPE_RGB
                                             : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, image.cols, image.rows, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < image.rows; ++y) png_write_row(png, image.ptr<png_byte>(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::printf("%s %dx%d\n", name.c_str(), image.cols, image.rows);
    return true;
}

// Uniform noise blurred with wrap-around, so the result tiles without seams.
cv::Mat tileableNoise(cv::RNG& rng, int w, int h, double sigmaX, double sigmaY) {
    cv::Mat noise(h, w, CV_32F);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat tiled;
    cv::repeat(noise, 3, 3, tiled);
    cv::GaussianBlur(tiled, tiled, cv::Size(0, 0), std::max(sigmaX, 0.3), std::max(sigmaY, 0.3));
    cv::Mat centre = tiled(cv::Rect(w, h, w, h)).clone();
    cv::normalize(centre, centre, -1.0, 1.0, cv::NORM_MINMAX);
    return centre;
}

// Mid-grey texture: 0.5 + amplitude · noise, as 8-bit grey.
cv::Mat overlayTexture(const cv::Mat& noise, double amplitude) {
    cv::Mat out;
    noise.convertTo(out, CV_8U, 255.0 * amplitude, 127.5);
    return out;
}

// Fade masks: RGBA, white where the picture shows. The framed one fades over a
// slightly uneven border, like a brush-painted edge.
cv::Mat fadeMask(bool framed) {
    const int w = 480, h = 384;
    cv::Mat mask(h, w, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    if (!framed) return mask;
    cv::RNG rng(0x5EED02);
    cv::Mat wobble = tileableNoise(rng, 512, 1, 12, 0.3);
    const double border = 0.07 * std::min(w, h), feather = 0.045 * std::min(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Distance to the nearest edge, and the position along that edge.
            const double dx = std::min(x, w - 1 - x), dy = std::min(y, h - 1 - y);
            const int along = dx < dy ? (x < w / 2 ? y : y + h) : (y < h / 2 ? x + 2 * h : x + 2 * h + w);
            const double inset = border + 0.5 * feather * wobble.at<float>(0, along % 512);
            const double d = std::min(dx, dy);
            const double a = std::clamp((d - inset + feather) / feather, 0.0, 1.0);
            const double smooth = a * a * (3 - 2 * a);
            const uint8_t v = uint8_t(std::lround(255 * smooth));
            mask.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, v);  // premultiplied white
        }
    }
    return mask;
}

// A colour map of dimension n from a function of (r, g, b) in 0…1.
cv::Mat colorMap(int n, const std::function<cv::Vec3d(double, double, double)>& f) {
    cv::Mat grid(n * n, n, CV_8UC3);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const cv::Vec3d c = f(r / double(n - 1), g / double(n - 1), b / double(n - 1));
                cv::Vec3b& px = grid.at<cv::Vec3b>(b * n + g, r);
                for (int k = 0; k < 3; ++k)
                    px[k] = cv::saturate_cast<uint8_t>(std::lround(255 * std::clamp(c[k], 0.0, 1.0)));
            }
        }
    }
    return grid;
}

struct HSL {
    double h, s, l;
};
HSL toHSL(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    HSL o{0, 0, (mx + mn) / 2};
    const double d = mx - mn;
    if (d < 1e-9) return o;
    o.s = o.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
        o.h = std::fmod((g - b) / d + 6, 6.0);
    else if (mx == g)
        o.h = (b - r) / d + 2;
    else
        o.h = (r - g) / d + 4;
    o.h /= 6;
    return o;
}
cv::Vec3d fromHSL(HSL c) {
    auto hue = [](double p, double q, double t) {
        t = t - std::floor(t);
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    if (c.s <= 0) return {c.l, c.l, c.l};
    const double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const double p = 2 * c.l - q;
    return {hue(p, q, c.h + 1.0 / 3), hue(p, q, c.h), hue(p, q, c.h - 1.0 / 3)};
}

double quantise(double v, int levels) { return std::round(v * (levels - 1)) / (levels - 1); }
double softQuantise(double v, int levels, double softness) {
    const double q = quantise(v, levels);
    return q + (v - q) * softness;
}

// The style-icon source: a small landscape with a house, a tree, hills and a sun,
// drawn with soft shading so the renderer finds both lines and tones in it.
cv::Mat iconBase() {
    const int s = 256;
    cv::Mat img(s, s, CV_8UC3);
    for (int y = 0; y < s; ++y) {
        const double t = y / double(s);
        img.row(y).setTo(cv::Scalar(120 + 80 * t, 170 + 50 * t, 235 - 20 * t));  // RGB sky
    }
    cv::circle(img, {196, 58}, 26, cv::Scalar(250, 214, 90), cv::FILLED, cv::LINE_AA);
    cv::ellipse(img, {60, 250}, {170, 90}, 0, 180, 360, cv::Scalar(96, 150, 72), cv::FILLED, cv::LINE_AA);
    cv::ellipse(img, {220, 262}, {150, 80}, 0, 180, 360, cv::Scalar(70, 122, 60), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, {118, 142}, {192, 206}, cv::Scalar(222, 206, 180), cv::FILLED, cv::LINE_AA);
    const cv::Point roof[] = {{110, 144}, {155, 104}, {200, 144}};
    cv::fillConvexPoly(img, roof, 3, cv::Scalar(176, 62, 48), cv::LINE_AA);
    cv::rectangle(img, {146, 170}, {164, 206}, cv::Scalar(98, 64, 42), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, {126, 156}, {140, 170}, cv::Scalar(250, 240, 200), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, {172, 156}, {186, 170}, cv::Scalar(250, 240, 200), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, {58, 150}, {68, 214}, cv::Scalar(92, 62, 40), cv::FILLED, cv::LINE_AA);
    cv::circle(img, {63, 132}, 30, cv::Scalar(52, 110, 50), cv::FILLED, cv::LINE_AA);
    cv::circle(img, {48, 146}, 20, cv::Scalar(62, 124, 56), cv::FILLED, cv::LINE_AA);
    cv::circle(img, {80, 146}, 20, cv::Scalar(46, 100, 44), cv::FILLED, cv::LINE_AA);
    cv::RNG rng(0x1C0);
    cv::Mat grain(s, s, CV_8UC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, 4);
    img += grain;
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_textures <output folder>\n");
        return 2;
    }
    gOut = argv[1];
    bool ok = true;

    ok &= writePNG("Fade-Lines-Mask-00.png", fadeMask(false));
    ok &= writePNG("Fade-Lines-Mask-02.png", fadeMask(true));

    const int n = 32;
    // Half saturation, lightness in soft steps: a calm painted colour.
    ok &= writePNG("RGB-Map-S0.5.png", colorMap(n, [](double r, double g, double b) {
                       HSL c = toHSL(r, g, b);
                       c.s *= 0.5;
                       c.l = softQuantise(c.l, 6, 0.35);
                       return fromHSL(c);
                   }));
    // Saturated colours keep a flattened hue; everything dull becomes a neutral step
    // (grey, or warm paper-like neutrals).
    auto colourPlusNeutral = [&](const char* name, HSL neutral, double saturationFloor, double saturationScale) {
        return writePNG(name, colorMap(n, [=](double r, double g, double b) {
                            HSL c = toHSL(r, g, b);
                            if (c.s * (1 - std::abs(2 * c.l - 1)) < 0.16)
                                return fromHSL({neutral.h, neutral.s, softQuantise(c.l, 5, 0.2)});
                            c.h = quantise(c.h, 13);
                            c.s = std::min(1.0, saturationFloor + saturationScale * c.s);
                            c.l = softQuantise(c.l, 5, 0.3);
                            return fromHSL(c);
                        }));
    };
    ok &= colourPlusNeutral("Color-+-Gray-v09.png", {0, 0, 0}, 0.25, 0.6);
    ok &= colourPlusNeutral("Color-+-Neutrals-v09.png", {0.09, 0.22, 0}, 0.2, 0.55);
    // Flat poster palette: twelve hues, three lightness levels.
    ok &= writePNG("kMQLineoBlobThresholdModeFlat10-v02.png", colorMap(n, [](double r, double g, double b) {
                       HSL c = toHSL(r, g, b);
                       c.h = quantise(c.h, 13);
                       c.s = c.s < 0.12 ? 0 : 0.7;
                       c.l = 0.25 + 0.5 * quantise(c.l, 3);
                       return fromHSL(c);
                   }));
    // Pastel variant: light and soft, four lightness levels.
    ok &= writePNG("kMQLineoBlobThresholdModeFlat10-v05.png", colorMap(n, [](double r, double g, double b) {
                       HSL c = toHSL(r, g, b);
                       c.h = quantise(c.h, 13);
                       c.s = c.s < 0.1 ? 0 : 0.45;
                       c.l = 0.45 + 0.45 * quantise(c.l, 4);
                       return fromHSL(c);
                   }));

    // Toning maps: luminance (with a little of the colour kept) onto a ramp of colours.
    auto toned = [&](const char* name, std::vector<cv::Vec3d> ramp, double keepColour) {
        return writePNG(name, colorMap(n, [&](double r, double g, double b) {
                            const double y = 0.299 * r + 0.587 * g + 0.114 * b;
                            const double pos = std::clamp(y, 0.0, 1.0) * double(ramp.size() - 1);
                            const size_t i = std::min(size_t(pos), ramp.size() - 2);
                            const double f = pos - double(i);
                            const cv::Vec3d tone = ramp[i] * (1 - f) + ramp[i + 1] * f;
                            return tone * (1 - keepColour) +
                                   (cv::Vec3d(r, g, b) - cv::Vec3d(y, y, y) + tone) * keepColour;
                        }));
    };
    ok &= toned("Cinema-Platinum-v01.png",
                {{0.06, 0.07, 0.09}, {0.42, 0.45, 0.5}, {0.8, 0.82, 0.85}, {0.97, 0.97, 0.98}}, 0.15);
    ok &=
        toned("Cinema-Gold-v01.png", {{0.1, 0.06, 0.02}, {0.55, 0.4, 0.16}, {0.9, 0.78, 0.5}, {1.0, 0.97, 0.88}}, 0.3);
    ok &= toned("Cinema-Bronze-v01.png",
                {{0.09, 0.05, 0.03}, {0.45, 0.28, 0.17}, {0.82, 0.66, 0.5}, {0.98, 0.93, 0.86}}, 0.1);
    ok &= toned("Cinema-Silver-v01.png", {{0.03, 0.03, 0.03}, {0.35, 0.35, 0.35}, {0.75, 0.75, 0.75}, {1, 1, 1}}, 0.0);
    ok &= toned("Gradient-Heat-v01.png",
                {{0.08, 0.02, 0.22}, {0.45, 0.05, 0.45}, {0.85, 0.2, 0.2}, {0.98, 0.6, 0.1}, {1.0, 0.95, 0.6}}, 0.0);
    ok &= toned("Echo-Split-Tone-v01.png", {{0.05, 0.2, 0.25}, {0.35, 0.5, 0.52}, {0.85, 0.75, 0.62}, {1.0, 0.96, 0.9}},
                0.35);

    cv::RNG rng(0xC0FFEE);
    // Marker strokes: long soft streaks on paper tooth.
    {
        cv::Mat streaks = tileableNoise(rng, 256, 256, 18, 1.2);
        cv::Mat tooth = tileableNoise(rng, 256, 256, 0.7, 0.7);
        const cv::Mat marker = overlayTexture(0.8 * streaks + 0.2 * tooth, 0.16);
        ok &= writePNG("Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png", marker);
        // The earlier generations (023 to 027) name the same paper with "@" for "_".
        ok &= writePNG("Copic Cool Gray C5 on Strathmore Marker Paper@1200dpi TILE v01@25%.png", marker);
    }
    ok &= writePNG(
        "Paper-Cold-Press-01.png",
        overlayTexture(0.6 * tileableNoise(rng, 256, 256, 1.0, 1.0) + 0.4 * tileableNoise(rng, 256, 256, 4, 4), 0.12));
    ok &= writePNG(
        "Paper-Newsprint-01.png",
        overlayTexture(0.7 * tileableNoise(rng, 256, 256, 0.6, 0.6) + 0.3 * tileableNoise(rng, 256, 256, 24, 3), 0.16));
    ok &= writePNG("Paper-Canvas-01.png", [&] {
        cv::Mat weave(256, 256, CV_32F);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                weave.at<float>(y, x) = float(0.5 * std::sin(x * 2 * CV_PI / 4) * std::sin(y * 2 * CV_PI / 4));
        return overlayTexture(0.5 * weave + 0.5 * tileableNoise(rng, 256, 256, 1.5, 1.5), 0.14);
    }());
    // Ink blots for the lines: low-frequency blobs that break long strokes up.
    ok &= writePNG("Lines-Ink-Blots-01.png", overlayTexture(tileableNoise(rng, 256, 256, 5, 5), 0.22));
    ok &= writePNG(
        "Lines-Dry-Brush-01.png",
        overlayTexture(0.7 * tileableNoise(rng, 256, 256, 14, 0.8) + 0.3 * tileableNoise(rng, 256, 256, 2, 2), 0.2));

    // A UV test grid for the crosshatch lookup filter: 8 × 8 cells coloured by their place
    // (red across, green up), each a dark 32 × 32 checker, with light cell borders.
    {
        std::filesystem::create_directories(gOut + "/Grids");
        const int size = 1024, cells = 8, checks = 32;
        cv::Mat grid(size, size, CV_8UC3);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const double u = (x / (size / cells) + 0.5) / cells, v = 1 - (y / (size / cells) + 0.5) / cells;
                const bool dark = ((x / checks) + (y / checks)) % 2 == 0;
                const double k = dark ? 0.22 : 0.42;
                const bool border = x % (size / cells) < 2 || y % (size / cells) < 2;
                const double r = border ? 0.9 : k * (0.4 + 0.6 * u), g = border ? 0.9 : k * (0.4 + 0.6 * v),
                             b = border ? 0.9 : k * 0.5;
                grid.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(255 * r), uint8_t(255 * g), uint8_t(255 * b));
            }
        }
        ok &= writePNG("Grids/dw_uv_1024_uv_8x8_32x32_dark_checker_by_dapplewick-d7870cr-2.png", grid);
    }

    {
        cv::Mat base = iconBase();
        ok &= writePNG("Style_Icon_Base_Default.png", base);
        cv::Mat mask(200, 200, CV_8UC4, cv::Scalar(0, 0, 0, 0));
        cv::circle(mask, {100, 100}, 99, cv::Scalar(255, 255, 255, 255), cv::FILLED, cv::LINE_AA);
        ok &= writePNG("Style Mask.png", mask);
        // The icon a style list entry shows when its style has none: a pale disc with three pencil strokes.
        cv::Mat fallback(200, 200, CV_8UC4, cv::Scalar(0, 0, 0, 0));
        cv::circle(fallback, {100, 100}, 99, cv::Scalar(232, 230, 226, 255), cv::FILLED, cv::LINE_AA);
        for (int i = 0; i < 3; ++i)
            cv::line(fallback, {52, 72 + 28 * i}, {148 - 24 * i, 72 + 28 * i}, cv::Scalar(70, 70, 76, 255), 9,
                     cv::LINE_AA);
        ok &= writePNG("../Test Style.png", fallback);
    }
    return ok ? 0 : 1;
}

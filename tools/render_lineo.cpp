// Draws photos and clips through any registered generation of the line filter,
// driven as the pipeline drives a filter wrapper (processCVImage on the BGRA
// frame, then processCIImage over its bytes), into PNG files or movies.
//
// Usage: render_lineo --generation N [--set S] [--style NAME]... [--size WxH] [--frames N]
//                     [--movie] [--overlay] --out DIR input...
//        render_lineo --comic N [--comic N]... [--size WxH] [--frames N] [--movie] --out DIR input...
//   --generation N  the generation (render_lineo --help lists them)
//   --set S         the generation's style set (default: its own default set)
//   --style NAME    only these styles (repeatable; default every style of the set)
//   --size WxH      the frame photos and clips are cut to (default 1132x750, the app's)
//   --frames N      at most N frames of a clip (default 90)
//   --movie         a clip becomes one movie per style (written by the app's movie writer)
//                   instead of one PNG per frame
//   --overlay       the generation's own state over each drawing (023 to 025: the tracker's
//                   points, motion, history, Delaunay mesh and a heat-map inset)
//   --comic N       instead of a generation, the comic filter N (1 to 18: every style it is shown
//                   in, as bench/comic shows it) or named (comic015S, comic018levels, blend);
//                   files <input>_<filter>.png, or per clip frame, or one movie with --movie
//   --out DIR       where the files go: <input>_<generation>_<style>.png for a photo,
//                   <clip>_<generation>_<style>_<frame>.png or <clip>_<generation>_<style>.mov for a clip
// An input that cannot be read or a style the set does not hold is named on stderr and
// skipped; a file is written under a temporary name and renamed when complete, so no
// half-written file is left. Exit status 0 when everything was drawn, 2 when something
// was skipped or not drawn, 1 on a usage error.
#include "generations/LineoGenerations.h"
#include "generations/LineoRenderOutput.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int usage(const char* message) {
    if (message) std::fprintf(stderr, "render_lineo: %s\n", message);
    std::fprintf(message ? stderr : stdout,
                 "usage: render_lineo --generation N [--set S] [--style NAME]... [--size WxH] [--frames N]\n"
                 "                    [--movie] [--overlay] --out DIR input...\n"
                 "       render_lineo --comic N [--comic N]... [--size WxH] [--frames N] [--movie] --out DIR input...\n"
                 "generations:\n");
    for (const auto& [number, g] : lineoGenerations())
        std::fprintf(message ? stderr : stdout, "  %s  %s; sets %s (default %s)\n", number.c_str(),
                     g.description.c_str(), g.sets.c_str(), g.defaultSet.c_str());
    std::fprintf(message ? stderr : stdout, "comic filters:");
    for (const auto& f : comicFilters()) std::fprintf(message ? stderr : stdout, " %s", f.name.c_str());
    std::fprintf(message ? stderr : stdout, "\n");
    return message ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    LineoRenderOptions options;
    std::string generationNumber, set, outDir;
    std::vector<std::string> inputs, onlyStyles;
    std::vector<ComicFilter> comics;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--generation" && hasValue)
            generationNumber = argv[++i];
        else if (a == "--set" && hasValue)
            set = argv[++i];
        else if (a == "--style" && hasValue)
            onlyStyles.push_back(argv[++i]);
        else if (a == "--size" && hasValue) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
                return usage("--size takes WxH, each side 16 to 8192");
            options.size = CGSizeMake(w, h);
        } else if (a == "--frames" && hasValue)
            options.maxFrames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--movie")
            options.movie = true;
        else if (a == "--overlay")
            options.overlay = true;
        else if (a == "--comic" && hasValue) {
            auto named = comicFiltersNamed(argv[++i]);
            if (named.empty()) return usage(("no comic filter " + std::string(argv[i])).c_str());
            comics.insert(comics.end(), named.begin(), named.end());
        } else if (a == "--out" && hasValue)
            outDir = argv[++i];
        else if (a == "--help" || a == "-h")
            return usage(nullptr);
        else if (!a.empty() && a[0] == '-')
            return usage(("unknown option " + a).c_str());
        else
            inputs.push_back(a);
    }
    const LineoGeneration* generation = nullptr;
    if (comics.empty()) {
        generation = lineoGeneration(generationNumber);
        if (!generation)
            return usage(generationNumber.empty() ? "--generation or --comic is missing"
                                                  : ("no generation " + generationNumber).c_str());
    } else if (!generationNumber.empty()) {
        return usage("--comic and --generation cannot be combined");
    }
    if (outDir.empty()) return usage("--out is missing");
    if (inputs.empty()) return usage("no input");
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (!std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "render_lineo: cannot make %s\n", outDir.c_str());
        return 1;
    }

    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    options.outDir = outDir;
    LineoRenderReport report;
    if (generation) {
        options.generation = generation;
        options.set = set.empty() ? generation->defaultSet : set;
        options.onlyStyles = onlyStyles;
        report = renderLineoInputs(options, inputs);
    } else {
        report = renderComicInputs(options, comics, inputs);
    }
    std::printf("render_lineo: %d files written, %d skipped\n", report.written, report.skipped);
    return report.skipped > 0 ? 2 : 0;
}

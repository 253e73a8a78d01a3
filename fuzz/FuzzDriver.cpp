// A small deterministic mutation driver for the fuzz targets. Each target
// defines LLVMFuzzerTestOneInput (the entry point libFuzzer uses too); this
// file gives it a main():
//
//   fuzz_<kind> --replay PATH...            run every file (or every file in
//                                           each folder) once
//   fuzz_<kind> [--seconds N] [--runs N] [--seed S] [--timeout N] [--out DIR]
//               [--also-replay PATH]... CORPUS...
//                                           mutate the corpus's files for N
//                                           seconds (default 60) or N runs;
//                                           the files of each --also-replay
//                                           PATH run once first and are never
//                                           mutated (slow regression inputs
//                                           would take most of the time)
//
// Mutations are drawn from a seeded generator, so a run is repeatable. An
// input that crashes the target (a sanitizer report, a signal, an abort) or
// runs past the timeout is written to DIR (default: the current folder) as
// crash-<hash> or timeout-<hash> before the process ends, ready to become a
// regression input. The timeout counts the process's CPU time, so a busy
// machine that leaves an input waiting for a core does not trip it; ten times
// that in wall time catches an input that blocks without computing.

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run, for the crash handlers (plain storage: they may run in a signal).
const uint8_t* gCurrent = nullptr;
size_t gCurrentSize = 0;
char gOutDir[4096] = ".";

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

/// Writes the current input as <out>/<prefix>-<hash>; async-signal-safe.
void saveCurrent(const char* prefix) {
    if (!gCurrent && gCurrentSize) return;
    char path[4200];
    const uint64_t h = fnv1a(gCurrent, gCurrentSize);
    char hex[17];
    for (int i = 0; i < 16; ++i) hex[i] = "0123456789abcdef"[(h >> (60 - 4 * i)) & 15];
    hex[16] = 0;
    size_t n = 0;
    const char* parts[] = {gOutDir, "/", prefix, "-", hex};
    for (const char* s : parts)
        for (; *s && n + 1 < sizeof path; ++s) path[n++] = *s;
    path[n] = 0;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < gCurrentSize) {
        ssize_t w = ::write(fd, gCurrent + done, gCurrentSize - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    ::close(fd);
    const char note[] = "fuzz: the input was saved as ";
    (void)!::write(2, note, sizeof note - 1);
    (void)!::write(2, path, n);
    (void)!::write(2, "\n", 1);
}

void onDeath() { saveCurrent("crash"); }
void onSignal(int sig) {
    const bool timedOut = sig == SIGALRM || sig == SIGPROF;
    saveCurrent(timedOut ? "timeout" : "crash");
    if (timedOut) {
        const char note[] = "fuzz: the input ran past its time limit\n";
        (void)!::write(2, note, sizeof note - 1);
        _exit(70);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

std::vector<fs::path> filesIn(const std::vector<std::string>& paths) {
    std::vector<fs::path> files;
    for (const auto& p : paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (auto& e : fs::recursive_directory_iterator(p, ec))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
        } else if (fs::is_regular_file(p, ec)) {
            files.push_back(p);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Arms (or, with 0, disarms) the CPU-time limit and the wall-time limit for one input.
void armLimits(unsigned cpuSeconds) {
    itimerval cpu{};
    cpu.it_value.tv_sec = cpuSeconds;
    setitimer(ITIMER_PROF, &cpu, nullptr);
    alarm(cpuSeconds * 10);
}

void runOne(const Bytes& input, unsigned timeout) {
    gCurrent = input.data();
    gCurrentSize = input.size();
    armLimits(timeout);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    armLimits(0);
}

/// One to four mutations of a seed, spliced now and then with another.
class Mutator {
public:
    explicit Mutator(uint64_t seed) : rng_(seed) {}

    Bytes mutate(const Bytes& seed, const std::vector<Bytes>& corpus, size_t maxSize) {
        Bytes b = seed;
        const int count = 1 + int(below(4));
        for (int i = 0; i < count; ++i) step(b, corpus);
        if (b.size() > maxSize) b.resize(maxSize);
        return b;
    }

    uint64_t below(uint64_t n) { return n ? rng_() % n : 0; }

private:
    void step(Bytes& b, const std::vector<Bytes>& corpus) {
        static const int64_t interesting[] = {0,
                                              1,
                                              -1,
                                              0x7f,
                                              0x80,
                                              0xff,
                                              0x100,
                                              0x7fff,
                                              0x8000,
                                              0xffff,
                                              0x10000,
                                              0x7fffffff,
                                              int64_t(0x80000000),
                                              int64_t(0xffffffff),
                                              16384,
                                              65535,
                                              1 << 20,
                                              -2};
        if (b.empty()) {
            b.push_back(uint8_t(rng_()));
            return;
        }
        switch (below(8)) {
        case 0: b[below(b.size())] ^= uint8_t(1u << below(8)); break;  // flip a bit
        case 1: b[below(b.size())] = uint8_t(rng_()); break;           // any byte
        case 2: {                                                      // an interesting integer
            const int width = 1 << below(3);
            const size_t at = below(b.size());
            const int64_t v = interesting[below(std::size(interesting))];
            const bool big = below(2);
            for (int k = 0; k < width && at + size_t(k) < b.size(); ++k)
                b[at + size_t(k)] = uint8_t(v >> (8 * (big ? width - 1 - k : k)));
            break;
        }
        case 3: {  // delete a run
            const size_t at = below(b.size()), n = 1 + below(std::min<size_t>(b.size() - at, 64));
            b.erase(b.begin() + long(at), b.begin() + long(at + n));
            break;
        }
        case 4: {  // insert random bytes
            const size_t at = below(b.size() + 1), n = 1 + below(32);
            Bytes add(n);
            for (auto& x : add) x = uint8_t(rng_());
            b.insert(b.begin() + long(at), add.begin(), add.end());
            break;
        }
        case 5: {  // copy a run elsewhere
            const size_t from = below(b.size()), n = 1 + below(std::min<size_t>(b.size() - from, 128));
            const size_t to = below(b.size());
            Bytes run(b.begin() + long(from), b.begin() + long(from + n));
            std::copy(run.begin(), run.begin() + long(std::min(n, b.size() - to)), b.begin() + long(to));
            break;
        }
        case 6: {  // splice another seed
            const Bytes& other = corpus[below(corpus.size())];
            if (other.empty()) break;
            const size_t cut = below(b.size()), from = below(other.size());
            b.resize(cut);
            b.insert(b.end(), other.begin() + long(from), other.end());
            break;
        }
        default: {  // add or subtract a little
            const size_t at = below(b.size());
            b[at] = uint8_t(b[at] + int(below(35)) - 17);
            break;
        }
        }
    }

    std::mt19937_64 rng_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: fuzz_<kind> --replay PATH...\n"
                 "       fuzz_<kind> [--seconds N] [--runs N] [--seed S] [--timeout N] [--out DIR]\n"
                 "                   [--also-replay PATH]... CORPUS...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool replay = false;
    double seconds = 60;
    uint64_t runs = 0, seed = 1;
    unsigned timeout = 20;
    size_t maxSize = 1 << 20;
    std::vector<std::string> paths, alsoReplay;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--replay")
            replay = true;
        else if (a == "--seconds" && (v = next()))
            seconds = std::atof(v);
        else if (a == "--runs" && (v = next()))
            runs = std::strtoull(v, nullptr, 10);
        else if (a == "--seed" && (v = next()))
            seed = std::strtoull(v, nullptr, 10);
        else if (a == "--timeout" && (v = next()))
            timeout = unsigned(std::atoi(v));
        else if (a == "--max-size" && (v = next()))
            maxSize = std::strtoull(v, nullptr, 10);
        else if (a == "--also-replay" && (v = next()))
            alsoReplay.push_back(v);
        else if (a == "--out" && (v = next()))
            std::snprintf(gOutDir, sizeof gOutDir, "%s", v);
        else if (!a.empty() && a[0] == '-')
            return usage();
        else
            paths.push_back(a);
    }
    if (paths.empty()) return usage();
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(onDeath);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGPROF}) signal(sig, onSignal);

    const auto files = filesIn(paths);
    if (files.empty()) {
        std::fprintf(stderr, "fuzz: no input files\n");
        return 2;
    }
    std::vector<Bytes> corpus;
    for (const auto& f : files) corpus.push_back(readFile(f));
    if (replay) {
        for (size_t i = 0; i < files.size(); ++i) {
            runOne(corpus[i], timeout);
            std::printf("ran %s\n", files[i].c_str());
        }
        std::printf("%zu passed, 0 failed\n", files.size());
        return 0;
    }
    Mutator mutator(seed);
    const auto start = std::chrono::steady_clock::now();
    uint64_t n = 0;
    for (const auto& f : filesIn(alsoReplay)) runOne(readFile(f), timeout), ++n;
    for (const auto& input : corpus) runOne(input, timeout), ++n;
    for (;; ++n) {
        if (runs && n >= runs) break;
        if (!runs && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) break;
        runOne(mutator.mutate(corpus[mutator.below(corpus.size())], corpus, maxSize), timeout);
        if (n % 1000 == 0 && n)
            std::fprintf(stderr, "fuzz: %llu inputs, %.0f s\n", static_cast<unsigned long long>(n),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("fuzz: %llu inputs without a fault (seed %llu)\n", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(seed));
    return 0;
}

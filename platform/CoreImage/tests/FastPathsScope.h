#pragma once
// Turning the engine's fast paths on or off for a part of a test.
#include "../src/FastPath.h"
#include "Support.h"

#include <CoreImage/CIKernel.h>

#include <vector>

namespace citest {

/// Sets the fast paths on or off and puts back what it found when it ends or is restored:
/// a run with the fast paths off (WEMBLE_CI_GENERAL_PATHS) keeps them off for later tests,
/// and an assertion that leaves the test early leaves the switch as it was.
class FastPathsAs {
public:
    explicit FastPathsAs(bool on) : was_(ci::fastPathsFlag().exchange(on)) {}
    ~FastPathsAs() { restore(); }
    FastPathsAs(const FastPathsAs&) = delete;
    FastPathsAs& operator=(const FastPathsAs&) = delete;
    void restore() {
        if (held_) ci::fastPathsFlag() = was_;
        held_ = false;
    }

private:
    bool was_;
    bool held_ = true;
};

/// Rendered floats of `r` with the colour kernels in row loop `loop` and the fast paths on or
/// off; the loop and the switch are put back as they were found.
inline std::vector<Px> floatsIn(const CIImageRef& img, CGRect r, cik::RowLoop loop, bool fast) {
    const cik::RowLoop was = cik::colorRowLoop();
    cik::setColorRowLoop(loop);
    FastPathsAs paths(fast);
    std::vector<Px> out = floats(img, r);
    paths.restore();
    cik::setColorRowLoop(was);
    return out;
}

}  // namespace citest

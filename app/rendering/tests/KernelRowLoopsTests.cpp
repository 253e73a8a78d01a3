// The filter's colour kernels (and the libraries' it runs with) in the wide
// row loops (several pixels an instruction) give the same bits as in the plain loop.
#include "MQVideoLineoFilter029.h"
#include "WembleTestRowLoops.h"

#include <CoreImage/CIKernelDefinition.h>

#include <gtest/gtest.h>

#include <string>

TEST(KernelRowLoops, EveryColourKernelGivesTheSameBitsInEveryLoop) {
    if (cik::widestRowLoop() == cik::RowLoop::Plain) GTEST_SKIP() << "no wide row loop on this machine";
    for (const char* name : {"lineoMergeColouredLines", "lineoLevelsOverGround", "lineoLineValue",
                             "lineoSharpenLuminance", "lineoUnsharpLipsGrey", "lineoColourOverPosterized"})
        ASSERT_TRUE(cik::findKernelDefinition(name)) << name;
    const wembletest::RowLoopComparison r = wembletest::compareColorRowLoops();
    EXPECT_GT(r.kernels, 60);
    for (const std::string& d : r.differences) ADD_FAILURE() << d;
}

// The library's colour kernels in the wide row loops (several pixels an
// instruction) give the same bits as in the plain loop.
#include "MQCIKernels.h"
#include "WembleTestRowLoops.h"

#include <CoreImage/CIKernelDefinition.h>

#include <gtest/gtest.h>

#include <string>

TEST(CoreImageKernelRowLoops, EveryColourKernelGivesTheSameBitsInEveryLoop) {
    if (cik::widestRowLoop() == cik::RowLoop::Plain) GTEST_SKIP() << "no wide row loop on this machine";
    for (const char* name : {"mqAddWeighted", "mqGrayscaleEnhanceLips", "mqScaleRange", "remove_id_values_from_image"})
        ASSERT_TRUE(cik::findKernelDefinition(name)) << name;
    const wembletest::RowLoopComparison r = wembletest::compareColorRowLoops();
    EXPECT_GT(r.kernels, 50);
    for (const std::string& d : r.differences) ADD_FAILURE() << d;
}

// Every kernel is written once: the text a caller hands around names the body
// that was compiled from the same definition.
#include "KernelStrings.h"
#include "MQCIKernelBodies.h"
#include "MQCoreImageUtilities.h"

#include <CoreImage/CIKernelDefinition.h>
#include <Foundation/NSData.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

// Holds the kernel definitions against each place their text or name turns up: lookup by name,
// kernels made from text, the library's function list, the strings from KernelStrings and the
// bundled kernel files. The definition is the reference throughout, so a copy that drifts from it
// fails.
TEST(CoreImageKernelDefinitions, EveryTextNamesTheBodyCompiledWithIt) {
    const auto all = cik::kernelDefinitions();
    // Without a lower bound an empty list would pass, as the loop would check nothing.
    ASSERT_GT(all.size(), 100u);
    for (const cik::KernelDefinition* d : all) {
        SCOPED_TRACE(d->name);
        const std::string text = d->text;
        // Compares addresses: of two definitions with one name the lookup can return only one, so
        // the other fails here.
        EXPECT_EQ(cik::findKernelDefinition(d->name), d) << "two definitions share the name";
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind(std::string("kernel vec4 ") + d->name + "(", 0), 0u) << text;
        EXPECT_EQ(cik::kernelNameInSource(text), d->name);
        // A body, not prose: code that returns, and no comment standing in for it.
        EXPECT_NE(text.find("return"), std::string::npos) << text;
        EXPECT_EQ(text.find("/*"), std::string::npos) << text;
        auto kernel = CIKernel::kernelWithString(text);
        ASSERT_TRUE(kernel);
        EXPECT_EQ(kernel->name(), d->name);
        EXPECT_EQ(kernel->kind(), d->kind);
    }
}

TEST(CoreImageKernelDefinitions, EveryLibraryFunctionIsDefined) {
    auto bundle = MQCoreImageUtilities::frameworkBundle();
    ASSERT_TRUE(bundle);
    auto data = NSDataContentsOfFile(bundle->pathForResource("default", "metallib"));
    ASSERT_TRUE(data);
    std::istringstream lines(std::string(data->begin(), data->end()));
    int functions = 0;
    // The file is read as text with one function name to a line; empty lines and those starting
    // with # are skipped and not counted.
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        ++functions;
        EXPECT_TRUE(cik::findKernelDefinition(line)) << line;
        EXPECT_TRUE(MQCoreImageUtilities::loadMetalCIKernel(line)) << line;
    }
    EXPECT_GT(functions, 50);
}

TEST(CoreImageKernelDefinitions, ScrambledStringsAndKernelFilesCarryTheDefinedTexts) {
    EXPECT_EQ(KernelStrings::encodePixelID_01(), mqck::encodePixelID_01.text);
    EXPECT_EQ(KernelStrings::encode_neighbor_equality_redChannel_cross(),
              mqck::encode_neighbor_equality_redChannel_cross.text);
    // The threshold variant shares its text with the plain cross kernel, so both are compared with
    // one definition.
    EXPECT_EQ(KernelStrings::encode_neighbor_equality_redChannel_cross_value_threshold(),
              mqck::encode_neighbor_equality_redChannel_cross.text);
    EXPECT_EQ(KernelStrings::remove_id_values_from_image(), mqck::remove_id_values_from_image.text);
    EXPECT_EQ(KernelStrings::unfloodFill_id_cross_01(), mqck::unfloodFill_id_cross_01.text);
    EXPECT_EQ(KernelStrings::floodFill_id_hi_lo_cross_02(), mqck::floodFill_id_hi_lo_cross_02.text);

    auto bundle = MQCoreImageUtilities::frameworkBundle();
    ASSERT_TRUE(bundle);
    ASSERT_EQ(mqck::kernelFileDefinitions().size(), 3u);
    for (const cik::KernelDefinition* d : mqck::kernelFileDefinitions()) {
        auto file = NSDataContentsOfFile(bundle->pathForResource(d->name, "cikernel"));
        ASSERT_TRUE(file) << d->name;
        // Compares every byte, so even a differing final newline fails.
        EXPECT_EQ(std::string(file->begin(), file->end()), d->text)
            << d->name << ".cikernel differs from its definition: rebuild the target mcl_kernel_files";
    }
}

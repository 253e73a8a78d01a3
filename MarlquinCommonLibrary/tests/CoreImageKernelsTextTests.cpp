/*
 * Checks the Base64 coder, the XOR scrambling of kernel source with a key, and the stored kernel
 * texts. The Base64 and string helpers hand back values that can be empty, so the tests look at
 * success before they read the content. The raw text helpers return C strings that the caller
 * releases with free. The last test ties the pieces together: stored texts must come out readable
 * enough for the kernel name to be found in them.
 */
#include "KernelStrings.h"
#include "RRBase64Manager.h"

#include <CoreImage/CIKernel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

TEST(CoreImageKernelsText, Base64EncodesGroupsWithPadding) {
    struct Case {
        std::string bytes, text;
    };
    // The inputs cover the three possible remainders of length by 3. 3 bytes fill 4 symbols, 2
    // leave one "=", and 1 leaves two, so the 16 bytes of the last case end in "==". The explicit
    // length 4 keeps the zero byte, which a plain C string constructor would cut off.
    const std::vector<Case> cases = {
        {"M", "TQ=="},
        {"Ma", "TWE="},
        {"Man", "TWFu"},
        {std::string("\xff\xfe\xfd\x00", 4), "//79AA=="},
        {"any carnal pleas", "YW55IGNhcm5hbCBwbGVhcw=="},
    };
    for (const auto& c : cases) {
        auto text =
            RRBase64Manager::encodeBase64WithBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        auto back = RRBase64Manager::decodeBase64WithString(c.text);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), c.bytes);
    }
    // Encoding nothing gives no value, while decoding an empty text below succeeds with no bytes.
    EXPECT_FALSE(RRBase64Manager::encodeBase64WithBytes(reinterpret_cast<const uint8_t*>(""), 0));
}

TEST(CoreImageKernelsText, Base64DecodingRules) {
    struct Case {
        std::string text;
        bool valid;
        std::string bytes;
    };
    // A symbol carries 6 bits. "TQ" holds 12, enough for one byte, and the fifth symbol of "TWFuT"
    // leaves 6, too few for another.
    const std::vector<Case> cases = {
        {"TW\nFu IG1h\r\n\tbg==", true, "Man man"},  // spaces and line breaks anywhere
        {"", true, ""},
        {"TWF*", false, ""},         // outside the alphabet
        {"T=W", false, ""},          // "=" after a single symbol, then a symbol
        {"TQ", true, "M"},           // no padding
        {"TWFuT", true, "Man"},      // a dangling symbol gives nothing
        {"TW\xc3\xa9u", false, ""},  // not ASCII
    };
    for (const auto& c : cases) {
        auto out = RRBase64Manager::decodeBase64WithString(c.text);
        EXPECT_EQ(bool(out), c.valid) << c.text;
        if (out && c.valid) {
            EXPECT_EQ(std::string(out->begin(), out->end()), c.bytes) << c.text;
        }
    }
}

TEST(CoreImageKernelsText, XorRoundTripsAndFilesScramble) {
    const char data[] = "kernel vec4 k(__sample s) { return s; }";
    const char key[] = "abc";
    char* once = xorString(data, int32_t(std::strlen(data)), key, 3);
    // 'k' is 0x6b and 'a' is 0x61, so the first scrambled byte is 0x0a.
    EXPECT_EQ(once[0], char('k' ^ 'a'));
    EXPECT_EQ(once[std::strlen(data)], 0);
    // XOR with the same key undoes itself. The length comes from data because a scrambled byte is
    // zero wherever text and key agree, and strlen would stop there.
    char* twice = xorString(once, int32_t(std::strlen(data)), key, 3);
    EXPECT_STREQ(twice, data);
    std::free(once);
    std::free(twice);

    auto text = encodeCharToNSString(data, int32_t(std::strlen(data)), key, 3);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeStringToNSString(*text, key, 3), data);
    EXPECT_EQ(decodeCharToNSString(text->c_str(), key, 3), data);
    EXPECT_FALSE(encodeCharToNSString("", 0, key, 3));
    // The "!" is outside the Base64 alphabet, and the failure shows as an empty string.
    EXPECT_EQ(decodeStringToNSString("not base64!", key, 3), "");

    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "kernel-text-files";
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(dir / "plain.txt") << data;
    encodeFileToFile((dir / "plain.txt").string(), (dir / "scrambled.enc").string(), key, 3);
    char* back = decodeFileToChar((dir / "scrambled.enc").string(), key, 3);
    EXPECT_STREQ(back, data);
    std::free(back);
    // A missing file still yields an allocated empty string, which must be freed like any other.
    char* none = decodeFileToChar((dir / "missing.enc").string(), key, 3);
    EXPECT_STREQ(none, "");
    std::free(none);
    encodeFileToFile((dir / "missing.txt").string(), (dir / "never.enc").string(), key, 3);
    EXPECT_FALSE(fs::exists(dir / "never.enc"));
}

TEST(CoreImageKernelsText, StoredKernelTextsDecodeToBuildableKernels) {
    EXPECT_EQ(KernelStrings::key().size(), 32u);
    // Two accessors share one kernel text, so a change to either must keep them equal.
    EXPECT_EQ(KernelStrings::encode_neighbor_equality_redChannel_cross_value_threshold(),
              KernelStrings::encode_neighbor_equality_redChannel_cross());
    const std::vector<std::pair<std::string, std::string>> texts = {
        {KernelStrings::encodePixelID_01(), "encodePixelID_01"},
        {KernelStrings::encode_neighbor_equality_redChannel_cross(), "encode_neighbor_equality_redChannel_cross"},
        {KernelStrings::remove_id_values_from_image(), "remove_id_values_from_image"},
        {KernelStrings::unfloodFill_id_cross_01(), "unfloodFill_id_cross_01"},
        {KernelStrings::floodFill_id_hi_lo_cross_02(), "floodFill_id_hi_lo_cross_02"},
    };
    for (const auto& [text, name] : texts) EXPECT_EQ(cik::kernelNameInSource(text), name);
    // The authoring step reproduces the stored payload from the kernel file.
    EXPECT_EQ(KernelStrings::encodeFile(), KernelStrings::encode_floodFill_id_hi_lo_cross_02());
}

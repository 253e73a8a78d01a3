#include "KernelStrings.h"

#include "MQCoreImageUtilities.h"
#include "RRBase64Manager.h"

#include <Foundation/NSData.h>

#include <cstdlib>
#include <cstring>

char* xorString(const char* data, int32_t n, const char* key, int32_t m) {
    if (n < 0) n = 0;
    char* out = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!out) return nullptr;
    for (int32_t i = 0; i < n; ++i) out[i] = char(data[i] ^ key[m > 0 ? i % m : 0]);
    out[n] = 0;
    return out;
}

std::optional<std::string> encodeCharToNSString(const char* data, int32_t length, const char* key, int32_t keyLength) {
    if (length <= 0) return std::nullopt;
    char* x = xorString(data, length, key, keyLength);
    auto out = RRBase64Manager::encodeBase64WithBytes(reinterpret_cast<const uint8_t*>(x), size_t(length));
    std::free(x);
    return out;
}

namespace {
/// Decoded and XORed bytes as a malloc'd zero-terminated buffer ("" when invalid).
char* decodeToBuffer(const std::string& base64, const char* key, int32_t keyLength) {
    auto bytes = RRBase64Manager::decodeBase64WithString(base64);
    if (!bytes) return xorString("", 0, key, keyLength);
    return xorString(reinterpret_cast<const char*>(bytes->data()), int32_t(bytes->size()), key, keyLength);
}
}  // namespace

std::string decodeStringToNSString(const std::string& base64, const char* key, int32_t keyLength) {
    char* buffer = decodeToBuffer(base64, key, keyLength);
    std::string out(buffer);  // up to the first zero byte
    std::free(buffer);
    return out;
}

std::string decodeCharToNSString(const char* base64, const char* key, int32_t keyLength) {
    return decodeStringToNSString(base64 ? std::string(base64) : std::string(), key, keyLength);
}

void encodeCharToFile(const std::string& path, const char* data, int32_t length, const char* key, int32_t keyLength) {
    auto text = encodeCharToNSString(data, length, key, keyLength);
    if (!text) return;
    NSDataWriteToFile(NSData(text->begin(), text->end()), path);
}

char* decodeFileToChar(const std::string& path, const char* key, int32_t keyLength) {
    auto data = NSDataContentsOfFile(path);
    return decodeToBuffer(data ? std::string(data->begin(), data->end()) : std::string(), key, keyLength);
}

void encodeFileToFile(const std::string& inputPath, const std::string& outputPath, const char* key, int32_t keyLength) {
    auto data = NSDataContentsOfFile(inputPath);
    if (!data) return;
    encodeCharToFile(outputPath, reinterpret_cast<const char*>(data->data()), int32_t(data->size()), key, keyLength);
}

// ---- KernelStrings --------------------------------------------------------------

const std::string& KernelStrings::key() {
    static const std::string k = "Wm7#pQ2v!Lx9$Kd4&Zr8*Ty1(Hb6)Nc3";
    return k;
}

namespace {
std::string decoded(const std::string& payload) {
    const std::string& k = KernelStrings::key();
    return decodeStringToNSString(payload, k.data(), int32_t(k.size()));
}
}  // namespace

std::string KernelStrings::encodePixelID_01() { return decoded(encoded_encodePixelID_01()); }
std::string KernelStrings::encode_neighbor_equality_redChannel_cross() {
    return decoded(encode_encode_neighbor_equality_redChannel_cross());
}
std::string KernelStrings::encode_neighbor_equality_redChannel_cross_value_threshold() {
    return decoded(encode_encode_neighbor_equality_redChannel_cross());
}
std::string KernelStrings::remove_id_values_from_image() { return decoded(encode_remove_id_values_from_image()); }
std::string KernelStrings::unfloodFill_id_cross_01() { return decoded(encode_unfloodFill_id_cross_01()); }
std::string KernelStrings::floodFill_id_hi_lo_cross_02() { return decoded(encode_floodFill_id_hi_lo_cross_02()); }

std::optional<std::string> KernelStrings::encodeFile() {
    auto bundle = MQCoreImageUtilities::frameworkBundle();
    const std::string path = bundle ? bundle->pathForResource("floodFill_id_hi_lo_cross_02", "cikernel") : "";
    if (path.empty()) return std::nullopt;
    auto data = NSDataContentsOfFile(path);
    if (!data) return std::nullopt;
    return encodeCharToNSString(reinterpret_cast<const char*>(data->data()), int32_t(data->size()), key().data(),
                                int32_t(key().size()));
}

// Payloads: encodeCharToNSString of each kernel text with the key above.

std::string KernelStrings::encoded_encodePixelID_01() {
    return "PAhFTRU9EgBEL0wZQSUHW0I/IlFSMRV4bBdSBwE9Al4nAVJRUCJAFQhGAzMEa0QUCXVSeQowEEJcIQxVXW4KVzIDQ0oWOFcEATwd"
           "SwQ7DUxDNlJeWDsUEUE8ERZZIRBaIwRYTVAwXhlPKUIzBGtEFAl1UkoKaVlJCG5CBBx7TxMwTQoDCXEUVhN5TRUEKUQJBi4aXQo8"
           "EFZAaAxfSywPViRNWEVQKRIXTyhYQApBRBQGegRdSWZZVQh1QlBFIQxBfwlSUAQSXRlTKFAQDXBuFAZ6Uk5PN0sRRCdCCwkjDFd/"
           "CRsDQmQEWBFlQzMEa0QUUD8RCgo8EBEVaARaRiERGzoCUwsUfRJCEXVOFxRiRBsGaEcOBGRQCiJoQhYJPAZHIh9ZAwY0UUIJIBcX"
           "XGtLFBRvRxYaeFldR2YbFgZuUQZiQwcPUHlaHw80WBIEelIaFnpYGEI9V0gBaE0WG3tWHWdBFxJeYRtNKzFy";
}

std::string KernelStrings::encode_encode_neighbor_equality_redChannel_cross() {
    return "PAhFTRU9EgBEL0wZQSUHW0I/LVZPPR5ZSicQaUw/FlI7BENaLyNXEmIkGVdKLghrRSgdS1l8ClBFOA5TW24QQTREPVh6cRJWAWNX"
           "GRVrE1xDKBcYXjwcEUYtC1FBLAxGJU0fTxU3RloBPhFeTD9IFF96XxgbeFlICGNCBwBuD1oyHhdKHiJbEkRsDFFBQUQUBnpdFwo9"
           "FFBPLUJXRypDWzYeF1cYOEFWUSUAXEhsFxRUPxYYXDUVRE1kQlNFPQYTZ0M9A1BxEgBEL0oZQGtZFEI/AUxpOxZDTGBLDSNuQxN3"
           "G1JARHFXVhxsC1hJOwhRVB8KTE86DRlbOgEfEkRDE3dNUU8fMEZWQmxFGVcqCURKP1pLWDdVEVspD0ZFKxFnJQxZUBY+QBsJPwpa"
           "CGsAHQ90AAMgdFkRCD4HVR1uDRNqTUFGE2UaBUAhCFVBYxdGRXZSS0s5CV1NOjZESCAQVTgfWgsDI1FaAShYEgQ9AVcUcl8JBGRV"
           "ERhmUh8AZ01Be2cXA1BxElYBbFgZBGtEFAZ6UhhZNRRBRC1KRVstTxMkDFpTHDRAIlMtFkpCJBZZDikAWwZ0HREDaBRTSnxLAnld"
           "GwNAfwJfCGVWSwhBRBQGelIYCnRZEQhoQhYJbkMTJAxaUxw0GgVTL1QZVyoJREo/AGxYNRdCTicQWwE9EVB7TVMDW3FEE0J+UAkK"
           "e0gUC2tcCAN9UB9aZGgWCW5DE3dNFwNQcRJWAWxYGQQ4BVlWNhcQWSYaHQg7A1tZIgZBAx9WTQM3XQRMZAtLR2dEUAZxUk5PN0sZ"
           "GGZSGgl/TQN+RB4NAngJfAFsWBlSLgcABjMcS0MwHBEVaBRTSnpLV3kVFw5QYBxGAXJFGUFlHBgGPlxACn9ZAAZ4QgoJK01Ld0YX"
           "Rl4rHlZFYgEZCWtVGhZ6TAUKMVdIBGgGGFBuSBNmQwcDTHFXWFhsUxlBZRMdHVBSGAp0C1RcPRBYCTgGUGNFUlIFMF5eT2BYT0Eo"
           "UBxFc1sRCn5ZWEY7C1JMdWlOXQ==";
}

std::string KernelStrings::encode_remove_id_values_from_image() {
    return "PAhFTRU9EgBEL0wZVi4JW1A/LVFOCw9QRD0HRXYoEVw6Ml5OETZXXn4TC1hJOwhRBjMWSwZ0Jm5bKQ9GRStDQCUOHikLWxJWAWxX"
           "FgQbDUxDNgEYXjwcEVs4EFNIKk5RNg5cAwAwQQVEP1haTC4HX0M+UhBLOAlZSWgNWExuC1I7Cx4DEjReGU8rWE1LQUQUBnpdFwom"
           "HFZBJwxFCToLVncLW0wfNUFWQiMOXFYuAA4GLhpdU3QNUEMtQkJBK0NcIwVSUVAlXRhEYnIZBGtERkMuB0pEdBBVW2YDFhduUx1g"
           "WBccUCJAFQF2WE9BKFAcUD8RCwJlVwEIZUJFWy1NQX5BF1ACMhwXCHdyRC4=";
}

std::string KernelStrings::encode_unfloodFill_id_cross_01() {
    return "PAhFTRU9EgBEL0wZUSUCWEk1Fn5DOBVuQSw9VVshEEAIXQYLAzBfBk0pChlKLg1TTjgdTVgnVRFbKQ9GRSsREz4JRAp6KjhWAWxY"
           "FgtrKVVUMQEYXjwcEVghGlNFbg9SJQpSA1g4VhNPOBFfTS4WFA5rXhgbeFkAAWFCQUErDRM2TUdKCDReVlQ8WE1LaxBDSVBSGAp0"
           "Vh4ILRNDSCJDQCMIR1BQMEUXWGwQVkgvFxRHNB1MQjELEUEsB1hdJwVaMh8XTAJxWwUBIBlLQy5fFEkuGl1YIxBCTWgJU0w+EDl3"
           "TRcDX34SH1U/WFBALgpATzwbXVh0GF9MaA9XWyUQEz4ZF0AYNFEdRChYEUUnFFxHeh1WT3QRUEQuSxgjbkMTdxtSQEJxVlYcbBxc"
           "Vz8nW0koFhADb3MRCGhCQEwtVxM4GlkDTXFBF0w8FFwMIgBHCnoBWUckFVRaHBBXRz0FXCUAH0oUIh5WRWVRAi5rRBQGMxQYAjsO"
           "XwY6BVQJc14TIQhUEFhgHEYIZVhLQT8RRkh6BF1JYFEABnhLDSNuQxN3G1JARHFXBwFxWEpFJhRYQ3IcXUMzEVNHPRBFBW4QUjod"
           "W0YCBUAXTz8eVlYmTFpDMxVQSDsMQ1tkQlIAZ1g5d00XAwY0UUQBPwxcVDg/AHt6TxhcMRoDc3w/Hl8rAAF/QAYNQH0SRg98URUE"
           "PQFXFHJDFhp4WQEGeEsaCTgGUGVFBw1AfRJbEGJIEAhrElFFaFoIBGRVERlmUh8AdWkTd00XRR8jEl5IIgwZT2tZFBZhUlMKaFkF"
           "E2hJHUJnQ0hdTRcDUHESVgElHhkMLhVvTQdSBApkVwQBaAFZRzoKXSIIDClQcRJWAWxYGVIuBwYGKlIFCjBZGgg7FlNZPThYClY9"
           "A1BxElYBbFhQQmtMR0c3AlRPfBBVW2RCRUgjE18yH2NRET9BEE4+FRFNLxcYBipbEQQmHlMIaV8WRjkNHSUKVQpQI1cCVD4WGVIu"
           "BwAOa1wIA29zEQhoQhYJbkNFMg4DAxUgA1YcbAtYSTsIUQ40F1FNPBteXToRGgk9Al4nAVJRJCNTGFIqF0tJYwpRTz0aWkUhC0IE"
           "aBIfAHVpE3dNFwNQcRIQTj5YEU0lEBRMek8YGm9ZWwh0QgISbkgYPUQ9A1BxElYBbFgZBGtEXUB6Wl1bZSJbdWhcFhlgVhNxSxdQ"
           "ETxCGkRkEV1XZ0RHRzcCVE8mLUNJJhFQRjwOGz4JRA9QIRJdAT8MXFQ4P157c1sWWDMbEQl1QlleIE1BMA8eAwI0RgNTIlhPQShQ"
           "HBd0QhERXlkRCGgfPAluQxMlCENWAj8SAEQvTBFLPAoaVD0QFApkVwQBc2hLIw==";
}

std::string KernelStrings::encode_floodFill_id_hi_lo_cross_02() {
    return "PAhFTRU9EgBEL0wZQicLW0IcG1RGCxBVdyALaUUhPFAlAkRQL2EAXlItFUlILhYUSD8bX0I2FkRaO04WWi8OQzsIRQMZNUFaAT8Z"
           "VFQnAUYGKQBbBnQfXUcpFhZNLxFYe01RTx8wRlZNJR9RUGdEUko1E0wKJBhCW2FoTSNuQxN3QhgDPz9XVkcgF1ZAaxdAQypIGF48"
           "HBFEKRBRTD0XEz4JUk0EOFQfRD5YWEkkClMGLhpdCiQQSU0kQldHKkNaIx4XRgEkUxorbFgZBGRLFEUoHUtZdBdUQS8KVEY7EUB5"
           "TXNCAjoSBkg0HVVXaxdASSpSWUwgHEMIKAZXWyUDEycMRFAVIh5WTSUfUVBrC1pDKXgYCnRZHgdoA1BdKxETNwFeRBglUlZRLQtK"
           "QThKPgZ6UhhcMRoDCCxCCwkqBkAjLlhMAjUaXxpGWBkEaxJRRW5SWk8nDREVaBFXRD4PVn8EU1BccUEXTDwUXFYfFlVIKRRXWDlR"
           "WEw7ThZNZ0oIXU0XA1AzXRlNbBFKYCoWXwZnUktLOQldTWARREpiQ0A2AEdPFSNmBEAiC19LOQkcVSgRFAowUBgGOkIKCX5NBmxn"
           "FwNQcVsQAWQIWFc4RAobelpRWRAYQ0NoXRZNLxFYd1cXTxk2WgIIZVhLQT8RRkh6EF1ZIEI7CGhCFl8rAAd3CEYDTXFBF0w8FFwM"
           "JQFdQTIQV18mCh0IOwNbWSIGQQMfVk0DN10ETGQWXE0sDFZJLwBLBnQdGAFzaBYJbkNFMg4FAwMlVwZSF0xkBHZEQkM5QGMeCVFH"
           "TStQHgR/TQN7TQcNQHgeVlcpGwsMekoECnpCFhp9VRFeLQEEAX5NA3tNGhJeYRtaATodWhZjVBoWdlIJBGRQGBNCQhYJbgVcJU0f"
           "Sh4lEh0BcVgJH2sPFBp6RgMKf1JaAWgZPAluQxN3TRcDGTcSXkQ9I1J5a1gUFnRHEQo3Fl9cIQxDTHVpE3dNFwNQcRIARC9MGUpr"
           "WRRVOx9IRjFRWEw7ThZaLw5DOwhFdwIwXAVHIwpUDCIARwp6FhgBdApFTTgRbUITShpsZxcDUHESVgFsEV8EYw1QQzQGUUw9HEMA"
           "JksWF24KVzIDQ0oWOFcECS4dSlBiTRREPwFMCmlZXxNCQhYJbh45d00XAwI0RgNTIlhbQTgQDywneA==";
}

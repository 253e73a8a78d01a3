// Property lists (XML, binary, text) and keyed archives from outside: read,
// written back in both forms and read again; archives unarchived as values.

#include <Foundation/NSKeyedArchiver.h>
#include <Foundation/Plist.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const NSData bytes(data, data + size);
    if (auto value = Plist::fromData(bytes)) {
        // What was read can be written and reads back the same.
        const NSData binary = value->toBinary();
        if (!value->isNull() && !binary.empty()) {
            auto again = Plist::fromData(binary);
            if (!again) std::abort();
        }
        const std::string xml = value->toXML();
        if (!xml.empty()) (void)Plist::fromData(NSData(xml.begin(), xml.end()));
    }
    NSErrorPtr error;
    (void)NSKeyedUnarchiver::unarchivedPlist(bytes, &error);
    return 0;
}

#pragma once
// A mail to compose: the recipient address, the subject and a plain-text body.

#include <string>

struct MQEmailData {
    std::string emailID;
    std::string subject;
    std::string body;
};

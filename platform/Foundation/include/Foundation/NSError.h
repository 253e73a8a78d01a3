#pragma once
// Errors as the platform reports them: a domain, a code and a description.
// Passed as std::shared_ptr<NSError>; nullptr means "no error".

#include <memory>
#include <string>

struct NSError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    std::string failureReason;

    static std::shared_ptr<NSError> make(std::string domain, long code, std::string description,
                                         std::string reason = {}) {
        auto e = std::make_shared<NSError>();
        e->domain = std::move(domain);
        e->code = code;
        e->localizedDescription = std::move(description);
        e->failureReason = std::move(reason);
        return e;
    }
};

using NSErrorPtr = std::shared_ptr<NSError>;

inline const char* const NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline const char* const NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline const char* const NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

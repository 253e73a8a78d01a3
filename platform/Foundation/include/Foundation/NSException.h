#pragma once
// Misuse that raises on the platform throws an NSException: a logic_error
// with the exception's name and reason.

#include <stdexcept>
#include <string>

inline const char* const NSInvalidArgumentException = "NSInvalidArgumentException";
inline const char* const NSRangeException = "NSRangeException";
inline const char* const NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline const char* const NSGenericException = "NSGenericException";

class NSException : public std::logic_error {
public:
    NSException(std::string name, std::string reason)
        : std::logic_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }

private:
    std::string name_;
    std::string reason_;
};

[[noreturn]] void NSRaise(const std::string& name, const std::string& reason);

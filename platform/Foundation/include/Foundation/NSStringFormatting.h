#pragma once
// String formatting with the platform's conversions over typed arguments:
// %@ (an object's description), %d %i %u %x %X %o %c with any length modifier,
// %f %F %e %E %g %G %a %A, %s, %%, flags, widths and precisions (also "*"),
// and positional forms ("%2$@ %1$d", "%1$*2$d").
//
// Every format is checked against the arguments before anything is written:
// a conversion that has no argument, an argument of the wrong kind (%d with a
// string, %s with a number), %n, an unknown conversion or a mix of positional
// and sequential conversions makes the format invalid. Texts from tables and
// files therefore never reach a C formatter unchecked.

#include <Foundation/NSError.h>
#include <Foundation/NSURL.h>
#include <Foundation/Plist.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

/// One argument: an integer, a real, a C-style string or an object (shown by %@).
class NSFormatArgument {
public:
    enum class Kind { Integer, Real, String, Object };

    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) NSFormatArgument(T v)
        : kind_(Kind::Integer), integer_(static_cast<int64_t>(v)), unsigned_(std::is_unsigned_v<T>) {}
    NSFormatArgument(bool v) : kind_(Kind::Integer), integer_(v ? 1 : 0) {}
    NSFormatArgument(double v) : kind_(Kind::Real), real_(v) {}
    NSFormatArgument(float v) : kind_(Kind::Real), real_(v) {}
    /// Strings serve both %s and %@.
    NSFormatArgument(const char* v) : kind_(Kind::String), text_(v ? v : "(null)") {}
    NSFormatArgument(std::string v) : kind_(Kind::String), text_(std::move(v)) {}
    NSFormatArgument(std::nullptr_t) : kind_(Kind::Object), text_("(null)") {}
    /// Property-list values: numbers stay numbers; other kinds are objects.
    NSFormatArgument(const Plist& v);
    NSFormatArgument(const NSURL& v) : kind_(Kind::Object), text_(v.absoluteString()) {}
    NSFormatArgument(const NSErrorPtr& v);
    /// Any object with a description; a null pointer to one prints "(null)".
    template <typename T>
    requires requires(const T& t) {
        { t.description() } -> std::convertible_to<std::string>;
    }
    NSFormatArgument(const T& v) : kind_(Kind::Object), text_(v.description()) {}
    template <typename T>
    requires requires(const T& t) {
        { t.description() } -> std::convertible_to<std::string>;
    }
    NSFormatArgument(const std::shared_ptr<T>& v) : kind_(Kind::Object), text_(v ? v->description() : "(null)") {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    bool isUnsigned() const { return unsigned_; }
    double real() const { return real_; }
    /// What %@ shows (numbers as the platform describes them).
    std::string description() const;
    const std::string& text() const { return text_; }

private:
    Kind kind_;
    int64_t integer_ = 0;
    bool unsigned_ = false;
    double real_ = 0;
    std::string text_;
};

using NSFormatArguments = std::vector<NSFormatArgument>;

/// The formatted text, or nullopt with an error (NSCocoaErrorDomain, 2048) when
/// the format does not fit the arguments. `locale`: nullptr formats numbers the
/// plain way ("3.5"); "" uses the current locale's decimal separator, or name one ("de_DE").
std::optional<std::string> NSStringWithValidatedFormat(const std::string& format, const NSFormatArguments& arguments,
                                                       NSErrorPtr* error = nullptr, const char* locale = nullptr);

/// For formats written in code: the formatted text; a format that does not fit
/// its arguments is a programming error, logged, and its text is returned as it stands.
std::string NSStringWithFormatArguments(const std::string& format, const NSFormatArguments& arguments,
                                        const char* locale = nullptr);

/// NSStringWithFormatArguments with the arguments listed: NSStringFormat("%@ (%@)", version, build).
template <typename... Args>
std::string NSStringFormat(const std::string& format, const Args&... arguments) {
    return NSStringWithFormatArguments(format, NSFormatArguments{NSFormatArgument(arguments)...});
}

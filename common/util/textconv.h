#pragma once
// Text conversions at the edges of the system. Inside, text is UTF-8 in
// std::string; wide text is UTF-16 in std::u16string.

#include <stdexcept>
#include <string>
#include <string_view>

namespace vardane {

// Thrown by the conversions with one of the fixed texts
// "Invalid UTF-8 sequence.", "Error in conversion." or "La falla!".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input ends at its first NUL. Malformed UTF-8 becomes U+FFFD.
std::u16string Utf8ToWide(std::string_view bytes);
// Input ends at its first NUL. A lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// WideToUtf8(Utf8ToWide(bytes)) in one pass, without the wide copy: valid
// UTF-8 that ends at the first NUL, malformed sequences as U+FFFD.
std::string RepairUtf8(std::string_view bytes);
// The Chinese code page (GBK); a character it lacks becomes '?'.
std::string WideToOem(std::u16string_view text);
// UTF-8 to GBK, the form of the alert mail's texts.
std::string Utf8ToGbk(std::string_view utf8);
// GBK to UTF-8 (the narrow archive string form); undecodable bytes become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// Whole-text comparison ignoring the case of ASCII letters only.
bool EqualsNoCase(std::string_view a, std::string_view b);
// `text` with its ASCII letters in lower case: two names have the same key
// exactly when EqualsNoCase calls them equal (for hashing names).
std::string NoCaseKey(std::string_view text);

// Number of UTF-16 code units the UTF-8 text takes.
size_t Utf16Length(std::string_view utf8);

}  // namespace vardane

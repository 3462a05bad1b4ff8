/*
 * Reads signed form bodies and checks the values in them. ParseForm() splits a body into decoded
 * fields in the order they came, SignatureValid() rebuilds the signed text from those fields in
 * that same order, and Field() picks single values out of them. Malformed input comes back as
 * nullopt or false, so callers choose the reply code.
 */
#include "protocol.h"

#include <sodium.h>

#include <charconv>

#include "passwords.h"
#include "util/jsonutil.h"

namespace vardane::service {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%E7" becomes 14 * 16 + 7 = 231, one raw byte; whether the bytes form valid UTF-8 is
            // left to IsCleanUtf8().
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}
}  // namespace

std::optional<std::vector<FormField>> ParseForm(std::string_view body) {
    std::vector<FormField> fields;
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const size_t eq = pair.find('=');
        // Splitting comes before decoding, so an escaped separator stays data: "a=1%262&b" gives a
        // = "1&2" and b = "".
        auto name = Decode(pair.substr(0, eq));
        auto value =
            Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        // An empty pair, as in "a=1&&b=2", has no name and fails the whole body, while a single
        // trailing "&" just ends the loop.
        if (!name || !value || name->empty()) return std::nullopt;
        fields.push_back({std::move(*name), std::move(*value)});
    }
    return fields;
}

bool SignatureValid(const std::vector<FormField>& fields, const std::string& key,
                    std::string_view sign) {
    std::string text;
    for (const FormField& f : fields) protocol::AppendPair(text, f.name, f.value);
    const std::string expected = protocol::Signature(text, key);
    sodium_memzero(text.data(), text.size());  // it may hold a password
    std::string given(sign);
    for (char& c : given)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    // The length test keeps an empty expected signature from matching an empty `sign`.
    return expected.size() == 32 && SameBytes(expected, given);
}

std::optional<std::string> Field(const std::vector<FormField>& fields, std::string_view name) {
    std::optional<std::string> found;
    for (const FormField& f : fields) {
        if (f.name != name) continue;
        if (found) return std::nullopt;
        found = f.value;
    }
    return found;
}

std::optional<uint32_t> ParseUInt32(std::string_view text) {
    // Ten digits are enough for 4294967295; from_chars() reports 4294967296 as out of range.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool IsCleanUtf8(const std::string& bytes) {
    return SanitizeUtf8(bytes) == bytes;
}

size_t Utf16Length(std::string_view text) {
    size_t units = 0;
    for (unsigned char c : text) {
        // The bytes E7 99 BE count as one unit, F0 9F 98 80 as two.
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
    }
    return units;
}

}  // namespace vardane::service

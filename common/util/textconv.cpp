/*
 * Converts between UTF-8, UTF-16 and GBK, and compares names without regard to ASCII case.
 * DecodeUtf8 is the common reader of UTF-8: it turns bytes into code points, which the Append
 * helpers write out in the wanted form. GBK goes through iconv, with a new handle for each call.
 * Bad input is replaced rather than refused; ConversionError arises here only when iconv offers no
 * such conversion.
 */
#include "util/textconv.h"

#include <iconv.h>

#include <cerrno>

namespace vardane {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code points from 0x10000 up take a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
// give D83D and lower ten DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Writes one to four bytes by size: U+4E2D becomes E4 B8 AD. Surrogates are not checked, so
// callers must replace them first.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Returns a view into the same memory, so it lives no longer than the caller's text.
std::string_view UpToNul(std::string_view s) {
    auto n = s.find('\0');
    return n == std::string_view::npos ? s : s.substr(0, n);
}

std::u16string_view UpToNul(std::u16string_view s) {
    auto n = s.find(u'\0');
    return n == std::u16string_view::npos ? s : s.substr(0, n);
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input yields
// U+FFFD and skips one byte (or the maximal invalid prefix), as Windows does.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    // Needs i < s.size(). Every path moves i on by at least one byte, which is what ends the
    // callers' loops.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only begin overlong forms, and F5 and above lie beyond U+10FFFF, so they
    // fall to the single-byte replacement with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        // Stops at the offending byte without consuming it: E4 41 gives U+FFFD and then 'A'. A
        // sequence cut off by the end of the text takes the same way out.
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            i = j;
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    // Refuses what the lead byte alone cannot show: overlong forms (E0 80 80 decodes to 0, below
    // 0x800), surrogates and values past the Unicode range. The whole sequence becomes one U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Owns the descriptor; copying is barred because two owners would close it twice. iconv_open
// reports failure as -1, not null.
struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Converts one code point at a time so that a character the target lacks
// becomes '?' instead of failing the whole text.
std::string Utf8ToCodePage(std::string_view utf8, const char* codePage) {
    IconvHandle cd(codePage, "UTF-8");
    if (!cd.ok()) throw ConversionError("Error in conversion.");
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = DecodeUtf8(utf8, i);
        // ASCII is copied as it is, which spares the iconv call.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        std::string one;
        AppendUtf8(one, cp);
        char buf[8];
        char* in = one.data();
        size_t inLeft = one.size();
        char* o = buf;
        size_t outLeft = sizeof buf;
        // Returns the converter to its initial state, so that a character that failed cannot
        // affect the next.
        iconv(cd.cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd.cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            out.push_back('?');
        } else {
            out.append(buf, o);
        }
    }
    return out;
}

}  // namespace

std::u16string Utf8ToWide(std::string_view bytes) {
    bytes = UpToNul(bytes);
    std::u16string out;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) AppendUtf16(out, DecodeUtf8(bytes, i));
    return out;
}

std::string RepairUtf8(std::string_view bytes) {
    bytes = UpToNul(bytes);
    std::string out;
    out.reserve(bytes.size());
    // DecodeUtf8 never yields a surrogate, so nothing needs pairing here.
    for (size_t i = 0; i < bytes.size();) AppendUtf8(out, DecodeUtf8(bytes, i));
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    text = UpToNul(text);
    std::string out;
    // The worst case is three bytes for one unit; a pair takes four bytes for two.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step
            // skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string WideToOem(std::u16string_view text) {
    return Utf8ToCodePage(WideToUtf8(text), "GBK");
}

std::string Utf8ToGbk(std::string_view utf8) {
    // The cut at the NUL is made here because Utf8ToCodePage converts all it is given.
    return Utf8ToCodePage(UpToNul(utf8), "GBK");
}

// Unlike the other conversions, this one does not stop at a NUL.
std::string GbkToUtf8(std::string_view gbk) {
    IconvHandle cd("UTF-8", "GBK");
    if (!cd.ok()) throw ConversionError("Error in conversion.");
    std::string out;
    std::string in(gbk);
    char* ip = in.data();
    size_t inLeft = in.size();
    char buf[256];
    while (inLeft > 0) {
        char* o = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(cd.cd, &ip, &inLeft, &o, &outLeft);
        out.append(buf, o);
        // E2BIG only means that `buf` is full, and the next round goes on with it emptied. Any
        // other error, including a character cut off at the end, drops one byte and resets the
        // converter.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            AppendUtf8(out, kReplacement);  // undecodable byte
            ++ip;
            --inLeft;
            iconv(cd.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Bytes outside A-Z must match exactly. In UTF-8 no part of a longer sequence is an ASCII letter,
// so folding cannot damage one.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Must fold exactly as EqualsNoCase does, or equal names would hash apart.
std::string NoCaseKey(std::string_view text) {
    std::string key(text);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Counts past a NUL, where Utf8ToWide would stop. 'a' and U+1F600 together count 1 + 2 = 3.
size_t Utf16Length(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) n += DecodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

}  // namespace vardane

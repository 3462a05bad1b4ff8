/*
 * Accepts or refuses a strategy text by four checks in a fixed order: size, UTF-8, JSON grammar,
 * then a trial import whose result is thrown away. The grammar check builds no values: its methods
 * share one position that moves forward through the text, and the first false ends the whole run.
 * Nothing rewinds that position, so a StrictJson object serves one Document() call, and the text
 * must outlive it.
 */
#include "sharetext.h"

#include <cctype>

#include "config/strategymanager.h"
#include "protocol.h"

namespace vardane::service {

namespace {

class StrictJson {
public:
    StrictJson(std::string_view text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    bool Document() {
        Space();
        if (!Value(0)) return false;
        Space();
        return m_at == m_text.size();
    }

private:
    bool More() const { return m_at < m_text.size(); }
    // Past the end this gives '\0', the same as a real NUL byte, so Eat() also asks More() to tell
    // the two apart.
    char Peek() const { return More() ? m_text[m_at] : '\0'; }
    bool Eat(char ch) {
        if (Peek() != ch || !More()) return false;
        ++m_at;
        return true;
    }
    void Space() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++m_at;
    }
    // Near the end substr() gives a shorter piece, so a cut-off "tru" compares unequal. "truex"
    // passes here, and the x is refused by the caller, which wants a comma, a bracket or the end.
    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }
    static bool Digit(char ch) { return ch >= '0' && ch <= '9'; }
    bool Digits() {
        const size_t start = m_at;
        while (More() && Digit(Peek())) ++m_at;
        return m_at > start;
    }

    bool Value(int depth) {
        // Bounds the recursion and so the stack. The outermost value is at depth 0: with a maximum
        // of 1, [[]] passes but [[1]] fails, as the 1 is at depth 2.
        if (depth > m_maxDepth) return false;
        switch (Peek()) {
            case '{':
                return Object(depth);
            case '[':
                return Array(depth);
            case '"':
                return String();
            case 't':
                return Word("true");
            case 'f':
                return Word("false");
            case 'n':
                return Word("null");
            default:
                return Number();
        }
    }

    bool Object(int depth) {
        ++m_at;
        Space();
        if (Eat('}')) return true;
        for (;;) {
            Space();
            if (Peek() != '"' || !String()) return false;
            Space();
            if (!Eat(':')) return false;
            Space();
            if (!Value(depth + 1)) return false;
            Space();
            if (Eat('}')) return true;
            if (!Eat(',')) return false;
        }
    }

    bool Array(int depth) {
        ++m_at;
        Space();
        if (Eat(']')) return true;
        for (;;) {
            Space();
            if (!Value(depth + 1)) return false;
            Space();
            if (Eat(']')) return true;
            if (!Eat(',')) return false;
        }
    }

    bool String() {
        ++m_at;  // the opening quote
        while (More()) {
            // Unsigned, because a UTF-8 byte from 0x80 up can be negative as a plain char and
            // would then count as a control byte.
            const auto ch = static_cast<unsigned char>(m_text[m_at++]);
            if (ch == '"') return true;
            if (ch < 0x20) return false;
            if (ch != '\\') continue;
            if (!More()) return false;
            const char e = m_text[m_at++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (!More() || !std::isxdigit(static_cast<unsigned char>(m_text[m_at])))
                        return false;
                    ++m_at;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    bool Number() {
        Eat('-');
        // A 0 ends the whole part: in 01 the 1 is left over and the caller refuses it.
        if (Eat('0')) {
            // no leading zeros
        } else if (!More() || !Digit(Peek()) || !Digits()) {
            return false;
        }
        if (Eat('.') && !Digits()) return false;
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_at;
            if (Peek() == '+' || Peek() == '-') ++m_at;
            if (!Digits()) return false;
        }
        return true;
    }

    std::string_view m_text;
    int m_maxDepth;
    size_t m_at = 0;
};

}  // namespace

bool IsStrictJson(std::string_view text, int maxDepth) {
    return StrictJson(text, maxDepth).Document();
}

bool CheckShareText(const std::string& text, size_t limitBytes, std::string& reason) {
    if (text.size() > limitBytes) {
        reason = "the strategy is larger than " + std::to_string(limitBytes / 1024) + " KiB";
        return false;
    }
    // Must precede the grammar check, which lets bytes from 0x80 up through inside strings.
    if (!IsCleanUtf8(text)) {
        reason = "the strategy is not UTF-8 text";
        return false;
    }
    if (!IsStrictJson(text)) {
        reason = "the strategy is not strict JSON";
        return false;
    }
    SharePreview preview;
    std::string error;
    // A text that previews without an error but has an empty strategy field is refused too.
    if (!PreviewShareText(text, preview, &error) || preview.strategy.empty()) {
        reason = "the strategy cannot be imported: " + (error.empty() ? "no name" : error);
        return false;
    }
    return true;
}

}  // namespace vardane::service

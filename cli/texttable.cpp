// Text tables for a terminal, aligned by the columns characters take there.

#include <algorithm>

#include "simshared.h"

namespace vardane::cli {

namespace {

// East Asian wide and full-width characters take two columns.
bool Wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

// Walks the text as UTF-8, decoding one character per pass and adding one or two columns for it.
size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 0xE4 >> 4 is 14, so three bytes. A byte
        // that fits no pattern gets length 1.
        const size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // Keeps the lead byte's payload bits. For E4 BD A0 the mask is 0x0F, and the loop builds
        // 0x4F60, which is wide.
        char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
        // A sequence cut off by the end of the text fails here, before the loop could index past
        // it.
        bool valid = i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {  // a stray byte: one column
            ++width;
            ++i;
            continue;
        }
        width += Wide(c) ? 2 : 1;
        i += length;
    }
    return width;
}

std::string TextTable(const std::vector<std::vector<std::string>>& rows, size_t leftColumns) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; added columns start at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            // Cannot underflow: widths[c] is the maximum of these same widths.
            const std::string pad(widths[c] - DisplayWidth(row[c]), ' ');
            if (c > 0) line += "  ";
            line += c < leftColumns ? row[c] + pad : pad + row[c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

}  // namespace vardane::cli

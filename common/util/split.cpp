/*
 * Splits text in one forward pass, appending a copy of each piece.
 */
#include "util/split.h"

namespace vardane {

void SplitText(std::vector<std::string>& out, std::string_view text, std::string_view separator,
               std::string_view alternative) {
    size_t pos = 0;
    for (;;) {
        // With ";" and "," the text "a,b;c,d" gives "a,b", "c" and "d": the alternative counts
        // only once no separator is left ahead.
        if (size_t i = text.find(separator, pos); !separator.empty() && i != std::string_view::npos) {
            out.emplace_back(text.substr(pos, i - pos));
            pos = i + separator.size();
            continue;
        }
        if (!alternative.empty()) {
            if (size_t j = text.find(alternative, pos); j != std::string_view::npos) {
                out.emplace_back(text.substr(pos, j - pos));
                pos = j + alternative.size();
                continue;
            }
        }
        out.emplace_back(text.substr(pos));
        return;
    }
}

}  // namespace vardane

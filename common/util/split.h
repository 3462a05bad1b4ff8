#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vardane {

// Cuts `text` at every `separator` while one remains ahead; the rest after the
// last separator is cut at every `alternative` (when not empty). Appends the
// pieces to `out` (not emptied first); empty pieces count. `separator` must
// not be empty.
void SplitText(std::vector<std::string>& out, std::string_view text, std::string_view separator,
               std::string_view alternative);

}  // namespace vardane

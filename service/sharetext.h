#pragma once
// What the service accepts as a shared strategy text: at most a size limit,
// strict JSON (RFC 8259: no control bytes outside the four white-space
// characters, none raw inside strings, nothing after the value) and a text
// the clients can import.

#include <cstddef>
#include <string>
#include <string_view>

namespace vardane::service {

// Whether `text` is exactly one JSON value under RFC 8259, nested at most
// `maxDepth` deep.
bool IsStrictJson(std::string_view text, int maxDepth = 64);

// Whether `text` may be shared; false with a short English `reason`.
bool CheckShareText(const std::string& text, size_t limitBytes, std::string& reason);

}  // namespace vardane::service

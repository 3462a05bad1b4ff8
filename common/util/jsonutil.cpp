/*
 * Wraps cJSON so that parsing, printing and member reads have defined results for bad input.
 * ParseJson refuses NUL characters before cJSON sees the text. The accessors look a member up by
 * its exact name, check its type and fall back to the caller's default; numbers pass through
 * Saturate and strings through SanitizeUtf8.
 */
#include "util/jsonutil.h"

#include <cmath>
#include <limits>

#include "util/textconv.h"

namespace vardane {

namespace {
// Offset of the first raw NUL byte or \u0000 escape, or npos.
size_t FindNul(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') return i;
        if (text[i] != '\\' || i + 1 >= text.size()) continue;
        if (text.compare(i + 1, 5, "u0000") == 0) return i;
        // Without this skip, an escaped backslash followed by the plain text u0000 would have its
        // second backslash taken for the start of a NUL escape.
        ++i;  // the escaped character cannot start another escape
    }
    return std::string::npos;
}
}  // namespace

CJsonPtr ParseJson(const std::string& text, size_t* errorOffset, std::string* what) {
    if (const size_t nul = FindNul(text); nul != std::string::npos) {
        if (errorOffset) *errorOffset = nul;
        if (what) *what = "NUL character at byte " + std::to_string(nul);
        return nullptr;
    }
    const char* end = nullptr;
    // The last argument is false because size() leaves out the terminating NUL; demanding one
    // would make every parse fail.
    CJsonPtr root(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false));
    if (!root) {
        const size_t at = end ? static_cast<size_t>(end - text.data()) : 0;
        if (errorOffset) *errorOffset = at;
        if (what) *what = "not valid JSON (stopped at byte " + std::to_string(at) + ")";
    }
    return root;
}

std::string SanitizeUtf8(const std::string& bytes) {
    return RepairUtf8(bytes);
}

std::string PrintJson(const cJSON* item) {
    CJsonString printed(cJSON_Print(item));
    return printed ? std::string(printed.get()) : std::string();
}

namespace {
template <typename T>
T Saturate(double v, T fallback) {
    // NaN must be caught first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(v)) return fallback;
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    // Now strictly inside the range, the value is cut toward zero: 2.9 gives 2. For int32_t, 3e9
    // has already become 2147483647; for uint32_t, -5 has become 0.
    return static_cast<T>(v);
}
}  // namespace

int32_t JsonToInt(const cJSON* number, int32_t fallback) {
    if (!cJSON_IsNumber(number)) return fallback;
    return Saturate<int32_t>(number->valuedouble, fallback);
}

uint32_t JsonToUInt(const cJSON* number, uint32_t fallback) {
    if (!cJSON_IsNumber(number)) return fallback;
    // Reads valuedouble because valueint is an int and could not hold 3000000000.
    return Saturate<uint32_t>(number->valuedouble, fallback);
}

int32_t JsonInt(const cJSON* object, const char* name, int32_t fallback) {
    return JsonToInt(cJSON_GetObjectItemCaseSensitive(object, name), fallback);
}

uint32_t JsonUInt(const cJSON* object, const char* name, uint32_t fallback) {
    return JsonToUInt(cJSON_GetObjectItemCaseSensitive(object, name), fallback);
}

std::string JsonString(const cJSON* object, const char* name, const std::string& fallback) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return fallback;
    return SanitizeUtf8(item->valuestring);
}

}  // namespace vardane

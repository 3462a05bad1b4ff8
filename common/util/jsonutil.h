#pragma once
// Small RAII owners and typed accessors over cJSON trees.

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vardane {

struct CJsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using CJsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

struct CJsonStringDeleter {
    void operator()(char* p) const { cJSON_free(p); }
};
using CJsonString = std::unique_ptr<char, CJsonStringDeleter>;

// Parses a text that need not be NUL-terminated. Null when it is not JSON;
// then `errorOffset` (if given) is the byte where parsing stopped and `what`
// (if given) says what is wrong: "not valid JSON (stopped at byte N)", or
// "NUL character at byte N" for a raw NUL byte or a \u0000 escape, which
// cJSON would silently cut a string at.
CJsonPtr ParseJson(const std::string& text, size_t* errorOffset = nullptr,
                   std::string* what = nullptr);

// Valid UTF-8 of `bytes`: malformed sequences become U+FFFD, text ends at NUL.
std::string SanitizeUtf8(const std::string& bytes);

// cJSON's formatted printer (tab indentation); empty on allocation failure.
std::string PrintJson(const cJSON* item);

// Members of the wrong type read as the caller's default; numbers outside
// the target range saturate instead of wrapping.
int32_t JsonInt(const cJSON* object, const char* name, int32_t fallback = 0);
uint32_t JsonUInt(const cJSON* object, const char* name, uint32_t fallback = 0);
std::string JsonString(const cJSON* object, const char* name, const std::string& fallback = {});

int32_t JsonToInt(const cJSON* number, int32_t fallback = 0);
uint32_t JsonToUInt(const cJSON* number, uint32_t fallback = 0);

// The array member `name` of a record's JSON object and the record's lines:
// storing writes each line as an object (Line::SerializeJson(object, true)),
// in order; loading appends one line per element read the same way, and
// leaves `lines` alone when the member is missing or not an array.
template <typename Line>
void SerializeJsonLines(cJSON* item, const char* name, std::vector<Line>& lines, bool storing) {
    if (storing) {
        cJSON* array = cJSON_AddArrayToObject(item, name);
        for (auto& line : lines) {
            cJSON* object = cJSON_CreateObject();
            line.SerializeJson(object, true);
            cJSON_AddItemToArray(array, object);
        }
        return;
    }
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(item, name);
    if (!cJSON_IsArray(array)) return;
    for (cJSON* e = array->child; e != nullptr; e = e->next) {
        Line line;
        line.SerializeJson(e, false);
        lines.push_back(line);
    }
}

}  // namespace vardane

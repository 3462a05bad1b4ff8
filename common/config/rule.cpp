/*
 * Converts result codes to and from their Chinese characters and moves rule records between memory
 * and cJSON objects. CRule writes its own fields and hands its lines to CRuleDirectory, whose two
 * code arrays go through WriteCodes and ReadCodes. The storing flag picks the direction, so both
 * branches must use the same keys.
 */
#include "config/rule.h"

#include <string_view>

#include "util/jsonutil.h"

namespace vardane {

namespace {
// Indexed by result code; the empty slot 0 keeps the index equal to the code.
constexpr std::string_view kCodeTexts[] = {"", "庄", "闲", "和", "停"};
// TextToCode compares three bytes: every code's text is one three-byte UTF-8 character.
static_assert(kCodeTexts[1].size() == 3 && kCodeTexts[2].size() == 3 && kCodeTexts[3].size() == 3 &&
              kCodeTexts[4].size() == 3);

// Writes all ten slots, trailing zeros included, so reading the array back overwrites every slot.
void WriteCodes(cJSON* item, const char* name, const std::array<int32_t, kMaxCodes>& codes) {
    cJSON* array = cJSON_AddArrayToObject(item, name);
    for (int32_t c : codes) cJSON_AddItemToArray(array, cJSON_CreateNumber(c));
}

void ReadCodes(const cJSON* item, const char* name, std::array<int32_t, kMaxCodes>& codes) {
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(item, name);
    // A missing key, or one that is not an array, leaves the codes as they were; a shorter array
    // likewise leaves the slots after its end.
    if (!cJSON_IsArray(array)) return;
    int i = 0;
    for (const cJSON* e = array->child; e != nullptr && i < kMaxCodes; e = e->next, ++i)
        codes[i] = JsonToInt(e);
}

void AppendCodes(std::string& out, const std::array<int32_t, kMaxCodes>& codes) {
    for (int32_t c : codes) {
        // Codes 1, 1, 2, 0 give "庄庄闲". A value outside 0 to 4 adds no text but does not end the
        // side.
        if (c == 0) break;
        out += CodeToText(c);
    }
}
}  // namespace

const char* CodeToText(int32_t code) {
    // Each view covers a whole string literal, so data() is null-terminated and the pointer stays
    // valid for the life of the program.
    return code >= 1 && code <= 4 ? kCodeTexts[code].data() : "";
}

int32_t TextToCode(std::string_view text) {
    // Called once per result of every replayed road: no string compares.
    if (text.size() != 3) return 0;
    // Starts at 1 because slot 0 is empty and has no bytes to compare.
    for (int32_t c = 1; c <= 4; ++c) {
        const std::string_view code = kCodeTexts[c];
        if (text[0] == code[0] && text[1] == code[1] && text[2] == code[2]) return c;
    }
    return 0;
}

void CRuleDirectory::SerializeJson(cJSON* item, bool storing) {
    if (storing) {
        WriteCodes(item, "eKeys", eKeys);
        WriteCodes(item, "eBuys", eBuys);
    } else {
        ReadCodes(item, "eKeys", eKeys);
        ReadCodes(item, "eBuys", eBuys);
    }
}

std::string CRuleDirectory::ToText() const {
    std::string out;
    AppendCodes(out, eKeys);
    out += "=";
    AppendCodes(out, eBuys);
    return out;
}

void CRule::SerializeJson(cJSON* item, bool storing) {
    if (storing) {
        cJSON_AddStringToObject(item, "Name", Name.c_str());
        cJSON_AddStringToObject(item, "Notes", Notes.c_str());
        cJSON_AddNumberToObject(item, "BackUp", BackUp);
        cJSON_AddNumberToObject(item, "IgnoreHe", IgnoreHe);
        SerializeJsonLines(item, "Directorys", Directorys, true);
        return;
    }
    Name = JsonString(item, "Name");
    Notes = JsonString(item, "Notes");
    // The fallbacks 0 and 1 equal the member initialisers in CRule; change them together.
    BackUp = JsonInt(item, "BackUp", 0);
    IgnoreHe = JsonInt(item, "IgnoreHe", 1);
    SerializeJsonLines(item, "Directorys", Directorys, false);
}

}  // namespace vardane

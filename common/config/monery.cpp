/*
 * Converts stake rules to and from JSON and prints their lines as text. One SerializeJson per type
 * serves both directions, chosen by `storing`, and a rule hands its Directorys to
 * SerializeJsonLines under the same key either way.
 */
#include "config/monery.h"

#include <cstdio>

#include "util/jsonutil.h"

namespace vardane {

void CMoneryDirectory::SerializeJson(cJSON* item, bool storing) {
    struct Field {
        const char* name;
        uint32_t* value;
    };
    // Pointers to the members let one table drive both reading and writing, so the keys cannot
    // drift apart. WinsInLayer and LossesInLayer are left out, so loading does not touch them.
    const Field fields[] = {{"Idx", &Idx},           {"Monery", &Monery},
                            {"SuccessJump", &SuccessJump}, {"FaildJump", &FaildJump},
                            {"SuccessNum", &SuccessNum},   {"FaildNum", &FaildNum}};
    for (const auto& f : fields) {
        if (storing)
            cJSON_AddNumberToObject(item, f.name, *f.value);
        else
            *f.value = JsonUInt(item, f.name, 0);
    }
}

std::string CMoneryDirectory::ToText(bool layered) const {
    // The layered form needs at most 93 characters: four %u of 10, four %d of 11 and 9 separators.
    char buf[160];
    if (layered)
        std::snprintf(buf, sizeof buf, "%u=%u=%u=%u=%d(%d)=%d(%d)", Idx, Monery, SuccessJump, FaildJump,
                      static_cast<int>(SuccessNum), static_cast<int>(WinsInLayer), static_cast<int>(FaildNum),
                      static_cast<int>(LossesInLayer));
    else
        std::snprintf(buf, sizeof buf, "%u=%u=%u=%u", Idx, Monery, SuccessJump, FaildJump);
    return buf;
}

void CMonery::SerializeJson(cJSON* item, bool storing) {
    if (storing) {
        cJSON_AddStringToObject(item, "Name", Name.c_str());
        cJSON_AddStringToObject(item, "Notes", Notes.c_str());
        cJSON_AddNumberToObject(item, "Layer", Layer);
        SerializeJsonLines(item, "Directorys", Directorys, true);
        return;
    }
    Name = JsonString(item, "Name");
    Notes = JsonString(item, "Notes");
    Layer = JsonInt(item, "Layer", 0);
    SerializeJsonLines(item, "Directorys", Directorys, false);
}

}  // namespace vardane

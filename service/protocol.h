#pragma once
// The server's side of the wire protocol (service/wireprotocol.h in the core
// library holds the paths, names, partner id and signing recipe): reading a
// form body, checking its signature, the reply codes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/wireprotocol.h"

namespace vardane::service {

// Reply codes.
enum ServiceCode : int {
    kCodeOk = 0,
    kCodeBadLogin = 1,          // login: wrong account or password
    kCodeSessionElsewhere = 2,  // publish, fetch: the key is not the account's live session
    kCodeSessionEnded = 4,      // publish, fetch: the session timed out; log in again
    kCodeOther = 110,           // a missing or malformed member, a database that failed
    kCodeBadSign = 111,         // a missing or wrong signature
    kCodeTooManyLogins = 112,   // login: too many failed attempts for the account or address
    kCodeBusy = 113,            // login: too many logins being checked at once
};

struct FormField {
    std::string name;
    std::string value;
};

// Decodes a form body; nullopt when a "%" escape is malformed. "+" stands
// for a space, as in every form body.
std::optional<std::vector<FormField>> ParseForm(std::string_view body);

// Whether `sign` is the signature of `fields` under `key`, compared in
// constant time.
bool SignatureValid(const std::vector<FormField>& fields, const std::string& key,
                    std::string_view sign);

// The value of the one field named `name`; nullopt when it is missing or
// given twice.
std::optional<std::string> Field(const std::vector<FormField>& fields, std::string_view name);

// An unsigned 32-bit decimal number without sign, spaces or leading zeros
// beyond "0" itself.
std::optional<uint32_t> ParseUInt32(std::string_view text);

// Whether `bytes` is valid UTF-8 without NUL characters.
bool IsCleanUtf8(const std::string& bytes);

// Length of valid UTF-8 `text` in UTF-16 code units (what the client's text
// fields count).
size_t Utf16Length(std::string_view text);

}  // namespace vardane::service

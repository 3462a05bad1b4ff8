#pragma once
// The service's wire protocol, the one home the client (the commands) and the
// server (vardane-service) both build on.
//
// A signed command is a POST of a form body to ServiceUrl + its path +
// "?sign=" + 32 hexadecimal digits. The body is the command's parameters in
// the order below, then "partner=10000", as name=value pairs joined by "&",
// values percent-encoded. The signing text is the same pairs with their raw
// values; the signature is the lower-case hexadecimal MD5 of the signing text
// followed by "&key=" and the SignKey (which is never sent). The reply is a
// JSON object with a number "errcode" and, for some commands, "datas".
//
// The road of a table is a plain GET of the address the table list gives,
// neither signed nor built here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vardane {

// The lower-case hexadecimal MD5 of `bytes` (32 characters).
std::string Md5Hex(const std::string& bytes);

namespace protocol {

// The partner id every signed request carries, and its text on the wire.
inline constexpr uint32_t kPartnerId = 10000;
inline constexpr const char* kPartnerText = "10000";

// Paths under ServiceUrl.
inline constexpr const char* kLoginPath = "/corvane/tarn_login";
inline constexpr const char* kTableInfoPath = "/corvane/tarn_tableinfo";
inline constexpr const char* kSharePath = "/corvane/tarn_share";
inline constexpr const char* kShareGetPath = "/corvane/tarn_shareget";
inline constexpr const char* kUnsharePath = "/corvane/tarn_unshare";

// Parameter names.
inline constexpr const char* kUsername = "username";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kExt = "ext";
inline constexpr const char* kUid = "uid";
inline constexpr const char* kAuthKey = "authkey";
inline constexpr const char* kDescribe = "describe";
inline constexpr const char* kStrategy = "strategy";
inline constexpr const char* kShareId = "shareid";
inline constexpr const char* kPage = "page";  // share list page, optional
inline constexpr const char* kPartner = "partner";
inline constexpr const char* kSign = "sign";  // in the query, not the body

// One parameter with its raw value (UTF-8; numbers in unsigned decimal).
struct FormPair {
    const char* name;
    std::string value;
};

// Each command's parameters in the order they are sent and signed; the
// partner id follows them.
std::vector<FormPair> LoginForm(std::string username, std::string password);
std::vector<FormPair> TableInfoForm(std::string ext);
std::vector<FormPair> ShareForm(uint32_t uid, std::string authkey, std::string describe,
                                std::string strategy);
// `page` above 0 asks for that page of the share list (0, the first, is
// what a form without a page gets).
std::vector<FormPair> ShareGetForm(uint32_t uid, std::string authkey, uint32_t page = 0);
std::vector<FormPair> UnshareForm(uint32_t uid, std::string authkey, std::string shareid);

// Appends "name=value" to `text`, with "&" before every pair but the first:
// the body (with encoded values) and the signing text (with raw ones) are
// both built this way.
void AppendPair(std::string& text, std::string_view name, std::string_view value);

// The signature of a signing text under `key`: the lower-case hexadecimal
// MD5 of the text followed by "&key=" and the key. The keyed copy is wiped.
std::string Signature(std::string_view signingText, std::string_view key);

}  // namespace protocol
}  // namespace vardane

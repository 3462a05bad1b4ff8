/*
 * Builds the commands' parameter lists and signs their text. The form functions return raw name
 * and value pairs, AppendPair joins pairs into text, and Signature hashes that text with the key
 * through Md5Hex. The order of the push_back calls matters, because the same pairs in another
 * order give another signature.
 */
#include "service/wireprotocol.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace vardane {

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest yields an empty string, which Signature passes on to its caller.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

namespace protocol {

std::vector<FormPair> LoginForm(std::string username, std::string password) {
    std::vector<FormPair> form;
    form.push_back({kUsername, std::move(username)});
    form.push_back({kPassword, std::move(password)});
    return form;
}

std::vector<FormPair> TableInfoForm(std::string ext) {
    std::vector<FormPair> form;
    form.push_back({kExt, std::move(ext)});
    return form;
}

std::vector<FormPair> ShareForm(uint32_t uid, std::string authkey, std::string describe,
                                std::string strategy) {
    // The default page of 0 adds no page pair, so describe directly follows uid and authkey.
    std::vector<FormPair> form = ShareGetForm(uid, std::move(authkey));
    form.push_back({kDescribe, std::move(describe)});
    form.push_back({kStrategy, std::move(strategy)});
    return form;
}

std::vector<FormPair> ShareGetForm(uint32_t uid, std::string authkey, uint32_t page) {
    std::vector<FormPair> form;
    form.push_back({kUid, std::to_string(uid)});
    form.push_back({kAuthKey, std::move(authkey)});
    if (page > 0) form.push_back({kPage, std::to_string(page)});
    return form;
}

std::vector<FormPair> UnshareForm(uint32_t uid, std::string authkey, std::string shareid) {
    std::vector<FormPair> form = ShareGetForm(uid, std::move(authkey));
    form.push_back({kShareId, std::move(shareid)});
    return form;
}

void AppendPair(std::string& text, std::string_view name, std::string_view value) {
    // Empty text marks the first pair: uid=7 goes in bare, then page=2 makes it uid=7&page=2.
    if (!text.empty()) text += '&';
    text += name;
    text += '=';
    text += value;
}

std::string Signature(std::string_view signingText, std::string_view key) {
    std::string keyed(signingText);
    keyed += "&key=";
    keyed += key;
    std::string sign = Md5Hex(keyed);
    // Has to follow the hashing; unlike a plain memset, this call is not optimized away.
    OPENSSL_cleanse(keyed.data(), keyed.size());
    return sign;
}

}  // namespace protocol
}  // namespace vardane

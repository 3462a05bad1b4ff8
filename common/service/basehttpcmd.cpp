#include "service/basehttpcmd.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "service/httpcmdmanager.h"

namespace vardane {

namespace {
// The partner id every signed request carries.
constexpr uint32_t kPartnerId = 10000;

// Shown when a signed request cannot be built because the installation does
// not say where the service is or how to sign for it.
const char* const kNotConfigured =
    "未设置服务地址或签名密钥：请在数据文件夹的 vardane.ini 的 [Installation] 中设置 ServiceUrl 和 "
    "SignKey，或设置环境变量 VARDANE_SERVICE_URL 和 VARDANE_SIGN_KEY。";
}  // namespace

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

std::string PercentEncode(const std::string& bytes) {
    // The handle argument has been ignored by libcurl since 7.82.
    CurlStringPtr escaped(curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size())));
    return escaped ? std::string(escaped.get()) : std::string();
}

CBaseHttpCMD::CBaseHttpCMD(CHttpCMDManager& manager)
    : m_hCurl(curl_easy_init()), m_tCreate(manager.Now()), m_manager(manager) {}

CBaseHttpCMD::~CBaseHttpCMD() = default;

void CBaseHttpCMD::SetServicePath(const char* path) {
    m_strUrl = m_manager.Setting("ServiceUrl");
    if (!m_strUrl.empty()) m_strUrl += path;
}

void CBaseHttpCMD::AddParam(const char* name, const std::string& value) {
    const std::string head = std::string(m_bFirstParam ? "" : "&") + name + "=";
    m_bFirstParam = false;
    m_strPost += head;
    m_strSign += head;
    m_strPost += PercentEncode(value);
    m_strSign += value;
}

void CBaseHttpCMD::AddParam(const char* name, uint32_t value) {
    AddParam(name, std::to_string(value));
}

size_t CBaseHttpCMD::WriteCallback(char* data, size_t size, size_t count, void* command) {
    if (command == nullptr) return 0;  // aborts the transfer
    auto* self = static_cast<CBaseHttpCMD*>(command);
    self->m_strResponse.append(data, size * count);
    return size * count;
}

bool CBaseHttpCMD::PrepareRequest(bool sign) {
    m_bPrepared = false;
    m_strRequestUrl = m_strUrl;
    if (sign) {
        std::string key = m_manager.Setting("SignKey");
        if (m_strUrl.empty() || key.empty()) {
            m_strError = kNotConfigured;
            m_bReportError = true;
            OPENSSL_cleanse(key.data(), key.size());
            return false;
        }
        AddParam("partner", kPartnerId);
        // The key is hashed but never kept, logged or sent.
        std::string keyed = m_strSign + "&key=" + key;
        m_strRequestUrl += "?sign=" + PercentEncode(Md5Hex(keyed));
        OPENSSL_cleanse(keyed.data(), keyed.size());
        OPENSSL_cleanse(key.data(), key.size());
    }
    if (m_strUrl.empty()) {
        m_strError = "no address to fetch";
        return false;
    }
    if (!m_hCurl) {
        m_strError = "cannot create a transfer";
        return false;
    }
    CURL* h = m_hCurl.get();
    curl_easy_setopt(h, CURLOPT_URL, m_strRequestUrl.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    if (!m_strPost.empty()) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_strPost.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, m_strPost.c_str());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CBaseHttpCMD::WriteCallback);
    curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 5L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 2L);
    // Road addresses come from the service's replies: no reply may make the
    // client read a local file or speak another protocol, redirects included.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (CURLSH* share = m_manager.ShareHandle()) curl_easy_setopt(h, CURLOPT_SHARE, share);
    const std::string& cookies = m_manager.CookieFile();
    if (!cookies.empty()) {
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, cookies.c_str());
        curl_easy_setopt(h, CURLOPT_COOKIEJAR, cookies.c_str());
    }
    m_strError.clear();
    m_bPrepared = true;
    return true;
}

}  // namespace vardane

#include "service/basehttpcmd.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>
#include <tuple>

namespace vardane {

namespace {
// Shown when a signed request cannot be built because the installation does
// not say where the service is or how to sign for it.
const char* const kNotConfigured =
    "未设置服务地址或签名密钥：请在数据文件夹的 vardane.ini 的 [Installation] 中设置 ServiceUrl 和 "
    "SignKey，或设置环境变量 VARDANE_SERVICE_URL 和 VARDANE_SIGN_KEY。";
// A size setting in KiB; the default when it is missing or not a positive
// number.
size_t LimitSetting(const IHttpCMDHost& host, const char* key, size_t defaultKiB) {
    const std::string text = host.Setting(key);
    size_t kib = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), kib);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || kib == 0 ||
        kib > SIZE_MAX / 1024)
        kib = defaultKiB;
    return kib * 1024;
}

// "scheme://host:port" of a parsed URL (the scheme's default port when it
// names none); empty when a part is missing.
std::string Origin(CURLU* url) {
    std::string out;
    for (auto [part, flags, sep] : {std::tuple{CURLUPART_SCHEME, 0u, "://"},
                                    {CURLUPART_HOST, 0u, ":"},
                                    {CURLUPART_PORT, unsigned{CURLU_DEFAULT_PORT}, ""}}) {
        char* text = nullptr;
        if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
        CurlStringPtr owned(text);
        std::string value = text;
        if (part != CURLUPART_PORT)
            for (char& c : value)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out += value + sep;
    }
    return out;
}

// The origin of `url`, and of `next` resolved against it when `next` is not
// null.
std::string OriginOf(const std::string& url, const std::string* next = nullptr) {
    CurlUrlPtr u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    if (next != nullptr && curl_url_set(u.get(), CURLUPART_URL, next->c_str(), 0) != CURLUE_OK)
        return {};
    return Origin(u.get());
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}
}  // namespace

std::string UrlOrigin(const std::string& url) {
    return OriginOf(url);
}

std::string RedirectRefusal(const std::string& from, const std::string& location,
                            const std::string& origin) {
    const std::string to = OriginOf(from, &location);
    if (to.empty()) return "the reply redirects to an address that cannot be read";
    if (StartsWithNoCase(from, "https:") && !to.starts_with("https:"))
        return "redirect from https to " + to + " refused";
    if (!origin.empty() && to != origin) return "redirect to another server (" + to + ") refused";
    return {};
}

std::string PercentEncode(const std::string& bytes) {
    // libcurl escapes no more than 8,000,000 bytes at once (it returns null
    // beyond, which would send an empty value under the signature of the
    // whole one); each byte is escaped on its own, so pieces join up exactly.
    constexpr size_t kPiece = 1 << 20;
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const size_t n = std::min(kPiece, bytes.size() - at);
        // The handle argument has been ignored by libcurl since 7.82.
        CurlStringPtr escaped(curl_easy_escape(nullptr, bytes.data() + at, static_cast<int>(n)));
        if (!escaped) throw std::bad_alloc();
        out += escaped.get();
    }
    return out;
}

CBaseHttpCMD::CBaseHttpCMD(IHttpCMDHost& host)
    : m_hCurl(curl_easy_init()), m_tCreate(host.Now()), m_host(host) {}

CBaseHttpCMD::~CBaseHttpCMD() = default;

void CBaseHttpCMD::SetServicePath(const char* path) {
    m_strUrl = m_host.Setting("ServiceUrl");
    if (!m_strUrl.empty()) m_strUrl += path;
}

void CBaseHttpCMD::AddParam(const char* name, const std::string& value) {
    protocol::AppendPair(m_strPost, name, PercentEncode(value));
    protocol::AppendPair(m_strSign, name, value);
}

void CBaseHttpCMD::AddParams(const std::vector<protocol::FormPair>& form) {
    for (const protocol::FormPair& pair : form) AddParam(pair.name, pair.value);
}

void CBaseHttpCMD::AddParam(const char* name, uint32_t value) {
    AddParam(name, std::to_string(value));
}

size_t CBaseHttpCMD::WriteCallback(char* data, size_t size, size_t count, void* command) {
    if (command == nullptr) return 0;  // aborts the transfer
    auto* self = static_cast<CBaseHttpCMD*>(command);
    const size_t n = size * count;
    if (n > self->m_nReplyLimit - std::min(self->m_nReplyLimit, self->m_strResponse.size())) {
        self->m_strTransferError =
            "the reply is larger than " + std::to_string(self->m_nReplyLimit / 1024) + " KiB";
        return 0;  // aborts the transfer
    }
    self->m_strResponse.append(data, n);
    return n;
}

size_t CBaseHttpCMD::HeaderCallback(char* data, size_t size, size_t count, void* command) {
    auto* self = static_cast<CBaseHttpCMD*>(command);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (StartsWithNoCase(line, "http/")) {
        // The status line of a reply (each redirect's reply has its own).
        const size_t space = line.find(' ');
        int status = 0;
        if (space != std::string_view::npos)
            std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
        self->m_nLastStatus = status;
    } else if (self->m_nLastStatus >= 300 && self->m_nLastStatus < 400 &&
               StartsWithNoCase(line, "location:")) {
        if (!self->RedirectAllowed(std::string(Trim(line.substr(9))))) return 0;  // aborts
    }
    return n;
}

bool CBaseHttpCMD::RedirectAllowed(const std::string& location) {
    char* current = nullptr;
    curl_easy_getinfo(m_hCurl.get(), CURLINFO_EFFECTIVE_URL, &current);
    m_strTransferError = RedirectRefusal(current != nullptr ? current : m_strRequestUrl, location,
                                         m_bSameOrigin ? m_strOrigin : std::string());
    return m_strTransferError.empty();
}

void CBaseHttpCMD::Finished(CURLcode result) {
    m_bSuccess = result == CURLE_OK ? 1 : 0;
    if (m_bSuccess) {
        m_strTransferError.clear();
    } else if (m_strTransferError.empty() && result == CURLE_FILESIZE_EXCEEDED) {
        m_strTransferError =
            "the reply is larger than " + std::to_string(m_nReplyLimit / 1024) + " KiB";
    } else if (m_strTransferError.empty()) {
        m_strTransferError = m_errorBuffer[0] != '\0' ? m_errorBuffer : curl_easy_strerror(result);
        while (!m_strTransferError.empty() && m_strTransferError.back() == '\n')
            m_strTransferError.pop_back();
    }
}

void CBaseHttpCMD::TimedOut(int64_t seconds) {
    m_bSuccess = 0;
    m_strTransferError = "no reply within " + std::to_string(seconds) + " seconds";
}

bool CBaseHttpCMD::PrepareRequest(bool sign) {
    m_bPrepared = false;
    m_strRequestUrl = m_strUrl;
    if (sign) {
        std::string key = m_host.Setting("SignKey");
        if (m_strUrl.empty() || key.empty()) {
            m_strError = kNotConfigured;
            m_bReportError = true;
            OPENSSL_cleanse(key.data(), key.size());
            return false;
        }
        AddParam(protocol::kPartner, protocol::kPartnerId);
        // The key is hashed but never kept, logged or sent.
        m_strRequestUrl += std::string("?") + protocol::kSign + "=" +
                           PercentEncode(protocol::Signature(m_strSign, key));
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
    // Only the signed commands carry what must not reach another server.
    m_bSameOrigin = sign;
    m_strOrigin = UrlOrigin(m_strRequestUrl);
    m_nReplyLimit = sign ? LimitSetting(m_host, "ReplyLimit", kDefaultReplyLimitKiB)
                         : LimitSetting(m_host, "RoadReplyLimit", kDefaultRoadReplyLimitKiB);
    curl_easy_setopt(h, CURLOPT_URL, m_strRequestUrl.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CBaseHttpCMD::HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // A reply that announces more than the limit is refused before its body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_nReplyLimit));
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
    // The whole reply, however it trickles in (ReplyTimeout seconds, default 60).
    curl_easy_setopt(h, CURLOPT_TIMEOUT,
                     static_cast<long>(LimitSetting(m_host, "ReplyTimeout", 60) / 1024));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 2L);
    // Road addresses come from the service's replies: no reply may make the
    // client read a local file or speak another protocol, redirects included.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A service whose certificate comes from a private authority (or is
    // self-signed): the file of the certificates to trust (PEM).
    const std::string caFile = m_host.Setting("ServiceCaFile");
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    if (CURLSH* share = m_host.ShareHandle()) curl_easy_setopt(h, CURLOPT_SHARE, share);
    const std::string& cookies = m_host.CookieFile();
    if (!cookies.empty()) {
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, cookies.c_str());
        curl_easy_setopt(h, CURLOPT_COOKIEJAR, cookies.c_str());
    }
    m_strError.clear();
    m_bPrepared = true;
    return true;
}

}  // namespace vardane

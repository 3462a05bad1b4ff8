#pragma once
// The base of every service command: one HTTP transfer with its URL, its form
// body and signing text built parameter by parameter, and the reply body.
//
// Ownership and lifetime: a command is created for one host (the command
// manager that will run it) and belongs to its creator until the host's
// AddCMD accepts it; from then on the host owns it, calls OnComplete()
// exactly once when the transfer has ended (or ran out of time) and destroys
// it. The host must outlive its commands. The body and URL stay unchanged
// while the transfer runs, because libcurl reads them in place.
//
// Threading: created, driven, completed and destroyed on one thread.
//
// Bounds against a misbehaving server: a reply longer than the command's
// limit (installation setting "ReplyLimit" in KiB, default 4096, for the JSON
// commands; "RoadReplyLimit", default 65536, for a road) aborts the transfer.
// A signed command follows a redirect only to its own origin (scheme, host
// and port), so its body (the password of a login) goes nowhere else; the
// road follows redirects between http and https addresses but never from
// https to http. TransferError() says why a transfer failed.
//
// https transfers always verify the server's certificate and name. The
// system's authorities are trusted, and the authority certificates (PEM) in
// the file named by the setting "ServiceCaFile" when it is set.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/curlhandles.h"
#include "service/wireprotocol.h"

namespace vardane {

class CBaseHttpCMD;
class CServiceDataCache;
class CStrategyManager;

// What a command reads from the manager that runs it, and how a completion
// sends a command of its own. CHttpCMDManager is the one implementation; the
// commands see only this, so the manager and the commands do not include each
// other.
class IHttpCMDHost {
public:
    virtual ~IHttpCMDHost() = default;
    // Installation settings ("ServiceUrl", "SignKey", the reply limits).
    virtual std::string Setting(const std::string& key) const = 0;
    // The clock of the time limit, seconds since 1970.
    virtual int64_t Now() const = 0;
    virtual const std::string& CookieFile() const = 0;
    // The cookies every transfer of the host shares; may be null.
    virtual CURLSH* ShareHandle() const = 0;
    virtual CServiceDataCache& Cache() const = 0;
    // The strategies a table-list reply chooses the road's strategy from.
    virtual CStrategyManager& Strategies() const = 0;
    // Shows a message for the user (a reply's code text, "分享成功").
    virtual void ShowMessage(const std::string& text) const = 0;
    // Prepares `cmd` (Request()) and queues it; a refused command is
    // destroyed. True when queued.
    virtual bool Submit(std::unique_ptr<CBaseHttpCMD> cmd) = 0;
};

class CBaseHttpCMD {
public:
    explicit CBaseHttpCMD(IHttpCMDHost& host);
    virtual ~CBaseHttpCMD();
    CBaseHttpCMD(const CBaseHttpCMD&) = delete;
    CBaseHttpCMD& operator=(const CBaseHttpCMD&) = delete;

    // Writes the parameters into the body and signing text (or replaces the
    // URL) and prepares the transfer. Returns 1, or 0 when the request cannot
    // be sent (see Error()); AddCMD refuses such a command.
    virtual int Request() = 0;
    virtual int GetType() const = 0;
    // Called once by the manager after the transfer ended; delivers the result.
    virtual int OnComplete() = 0;

    CURL* Handle() const { return m_hCurl.get(); }
    int64_t CreateTime() const { return m_tCreate; }
    const std::string& Response() const { return m_strResponse; }
    const std::string& Url() const { return m_strUrl; }
    const std::string& Post() const { return m_strPost; }
    // The URL the transfer goes to: Url(), plus "?sign=" when signed.
    const std::string& RequestUrl() const { return m_strRequestUrl; }
    bool Success() const { return m_bSuccess != 0; }
    // Why Request() refused to prepare the transfer; empty when it did not.
    const std::string& Error() const { return m_strError; }
    bool Prepared() const { return m_bPrepared; }
    // Why the transfer failed, in words (a refused redirect, a reply over the
    // limit, the time limit, or libcurl's own text); empty after a success.
    const std::string& TransferError() const { return m_strTransferError; }
    // The most reply bytes this command keeps.
    size_t ReplyLimit() const { return m_nReplyLimit; }

    static constexpr size_t kDefaultReplyLimitKiB = 4096;
    static constexpr size_t kDefaultRoadReplyLimitKiB = 65536;

protected:
    // Appends "name=value" (with "&" before the second and later ones): the
    // value percent-encoded to the body and raw to the signing text.
    void AddParam(const char* name, const std::string& value);
    void AddParam(const char* name, uint32_t value);
    // AddParam for each pair of a command's form, in its order.
    void AddParams(const std::vector<protocol::FormPair>& form);
    // Completes the signing when `sign` and sets the transfer options.
    // Returns false, with Error() set, when the service settings are missing.
    bool PrepareRequest(bool sign);
    // Sets m_strUrl to ServiceUrl followed by `path`.
    void SetServicePath(const char* path);

    IHttpCMDHost& Host() const { return m_host; }

    CurlEasyPtr m_hCurl;
    int64_t m_tCreate = 0;
    std::string m_strResponse;
    std::string m_strUrl;
    std::string m_strPost;
    std::string m_strSign;  // without the key, which is hashed and wiped
    int m_bSuccess = 0;
    std::string m_strRequestUrl;
    std::string m_strError;
    bool m_bPrepared = false;
    // Whether AddCMD shows Error() as a message when refusing the command
    // (only for missing settings; other refusals are silent).
    bool m_bReportError = false;

private:
    friend class CHttpCMDManager;  // Finished, TimedOut, the callbacks
    static size_t WriteCallback(char* data, size_t size, size_t count, void* command);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* command);
    // Whether a redirect to `location` (as the reply gave it) may be followed;
    // when not, TransferError() says why.
    bool RedirectAllowed(const std::string& location);
    // Called by the manager when the transfer has ended with `result`.
    void Finished(CURLcode result);
    // Called by the manager when the command ran out of time.
    void TimedOut(int64_t seconds);

    std::string m_strTransferError;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    size_t m_nReplyLimit = kDefaultReplyLimitKiB * 1024;
    bool m_bSameOrigin = false;  // signed: redirects stay on the request's origin
    std::string m_strOrigin;     // "scheme://host:port" of the request URL
    int m_nLastStatus = 0;       // the status of the reply whose headers arrive

    IHttpCMDHost& m_host;
};

// "scheme://host:port" of `url` (the scheme's default port when it names
// none; scheme and host in lower case); empty when it cannot be read.
std::string UrlOrigin(const std::string& url);

// Why a redirect from `from` to `location` (absolute, or relative to `from`)
// must not be followed; empty when it may. Never from https to another
// scheme; when `origin` is not empty, never to another origin than it.
std::string RedirectRefusal(const std::string& from, const std::string& location,
                            const std::string& origin);

// libcurl's URL escape: A-Z a-z 0-9 - . _ ~ stay, every other byte is %XX.
std::string PercentEncode(const std::string& bytes);

}  // namespace vardane

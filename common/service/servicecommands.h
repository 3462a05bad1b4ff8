#pragma once
// The five service commands, their parameter records, the typed requests
// that send them and the reply codes.
//
// Sending: fill a request (the command's parameters and the caller's own
// completion) and hand it to the manager that runs it:
//
//     Send(manager, RoadRequest{{tableId, url, strategy}, ReplyTo(chart)});
//     Send(manager, LoginRequest{{user, password}, [this](const ServiceOutcome& o) {...}});
//
// The command does what every reply does (the data cache, the message box of
// a code), then calls the request's completion once, on the thread that
// drives the manager: each caller gets its own reply, however many requests
// are in flight. A completion that refers to a window must not outlive it
// (the application guards its windows with QPointer). See basehttpcmd.h for
// ownership of the commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/basehttpcmd.h"
#include "util/jsonutil.h"

namespace vardane {

// Command type numbers.
struct ServiceType {
    enum : int { kLogin = 1, kRoad = 2, kTableInfo = 3, kShare = 5, kShareGet = 6, kUnshare = 7 };
};
struct tagLogin_Param {
    std::string username;  // UTF-8
    std::string password;  // UTF-8
};

struct tagRoad_Param {
    int tableid = 0;
    std::string url;           // the table's road address, fetched exactly
    std::string strategyName;  // UTF-8
};

struct tagShare_Param {
    uint32_t uid = 0;
    std::string authkey;
    std::string describe;  // UTF-8
    std::string strategy;  // the shared strategy text (JSON, UTF-8)
};

struct tagSession_Param {
    uint32_t uid = 0;
    std::string authkey;
};

struct tagUnshare_Param {
    tagSession_Param session;
    uint32_t shareid = 0;
};

// The table-list command's parameter is one byte string, "ext".
using TableInfoParam = std::string;

// The code every reply starts with until the reply says otherwise.
constexpr uint16_t kReplyOtherError = 110;

// The text shown for `code` (not 0) of a command of type `type`: the
// command's own table first, then the common one; empty when neither has it.
std::string ReplyText(int type, uint16_t code);

// A JSON reply as the commands read it.
struct ServiceReply {
    // 110 unless the transfer succeeded, the body is JSON and has "errcode";
    // then "errcode" truncated to an integer, held unsigned 16-bit.
    uint16_t code = kReplyOtherError;
    bool hasErrcode = false;
    CJsonPtr root;
    const cJSON* datas = nullptr;  // the "datas" object, when the reply has one
};
ServiceReply ReadReply(const CBaseHttpCMD& cmd);

// What the caller of a request learns when it has completed, after the
// command has updated the cache and shown its message.
struct ServiceOutcome {
    int type = 0;
    bool transferOk = false;    // the transfer ended with libcurl's success
    std::string transferError;  // why it did not, in words; empty after a success
    // The reply code (JSON commands): 110 unless the reply had "errcode".
    uint16_t code = kReplyOtherError;
    bool hasErrcode = false;
};
using ServiceDone = std::function<void(const ServiceOutcome&)>;

// A road reply: what was asked for, and the road when it arrived.
struct RoadOutcome : ServiceOutcome {
    int tableId = 0;
    std::string strategyName;
    std::string road;  // valid UTF-8 (malformed bytes are U+FFFD); empty when the transfer failed
};
using RoadDone = std::function<void(const RoadOutcome&)>;

// What shows a live table's road: the chart view in the application, a
// collector in the CLI.
class IReplayTarget {
public:
    virtual ~IReplayTarget() = default;
    // Replays `roadText` (UTF-8, one result character each) through the
    // strategy named `strategyName`; `remember` asks to keep the table and
    // strategy for later replays.
    virtual void Replay(int tableId, const std::string& strategyName, const std::string& roadText,
                        bool remember) = 0;
    // The road of `tableId` could not be fetched (transport error, HTTP error
    // status, too slow, over the time limit). Nothing is replayed, so the
    // chart keeps what it shows; the target may say so in its status bar.
    virtual void RoadFetchFailed(int tableId) = 0;
};

// A road completion that replays a fetched road on `target` (remembering
// the table and strategy) and reports a failed fetch to it instead:
// whatever arrived before a failure is not a road, and replaying it would
// wipe the chart the user is looking at. `target` must outlive the request.
RoadDone ReplyTo(IReplayTarget& target);

class CLoginHttpCMD;
class CRoadHttpCMD;
class CTableInfoHttpCMD;
class CShareHttpCMD;
class CShareGetHttpCMD;
class CUnshareHttpCMD;

// The typed requests: the command's parameters and the caller's completion
// (may be empty).
struct LoginRequest {
    using Command = CLoginHttpCMD;
    tagLogin_Param param;
    ServiceDone done;
};
struct RoadRequest {
    using Command = CRoadHttpCMD;
    tagRoad_Param param;
    RoadDone done;
};
struct TableInfoRequest {
    using Command = CTableInfoHttpCMD;
    TableInfoParam param;
    ServiceDone done;
    // When set, the reply follows the lowest table: its road is requested
    // with the first strategy of the store and delivered here (the
    // application's start-up). Empty: the reply only fills the cache.
    RoadDone followRoad;
};
struct ShareRequest {
    using Command = CShareHttpCMD;
    tagShare_Param param;
    ServiceDone done;
};
struct ShareGetRequest {
    using Command = CShareGetHttpCMD;
    tagSession_Param param;
    ServiceDone done;
    uint32_t page = 0;  // the share list's page, from 0 (the first)
};

struct UnshareRequest {
    using Command = CUnshareHttpCMD;
    tagUnshare_Param param;
    ServiceDone done;
};

// Holds a command's request and answers its type number.
template <typename TypedRequest, int Type>
class CServiceHttpCMD : public CBaseHttpCMD {
public:
    static constexpr int kType = Type;
    explicit CServiceHttpCMD(IHttpCMDHost& host, TypedRequest request = {})
        : CBaseHttpCMD(host), m_request(std::move(request)) {}
    int GetType() const override { return Type; }
    const auto& Param() const { return m_request.param; }

protected:
    // The outcome every completion starts from.
    ServiceOutcome Outcome(const ServiceReply& reply) const {
        return {Type, Success(), TransferError(), reply.code, reply.hasErrcode};
    }

    TypedRequest m_request;
};

// POST /corvane/tarn_login, signed: "username", "password". The reply sets
// the login flag, id, key and tables and shows the code's text when not 0;
// then the caller's completion runs (also after an error).
class CLoginHttpCMD : public CServiceHttpCMD<LoginRequest, ServiceType::kLogin> {
public:
    explicit CLoginHttpCMD(IHttpCMDHost& host, LoginRequest request = {});
    int Request() override;
    int OnComplete() override;
};

// GET of the record's url, unsigned. The completion gets the road text, or
// the failed transfer (see ReplyTo).
class CRoadHttpCMD : public CServiceHttpCMD<RoadRequest, ServiceType::kRoad> {
public:
    using CServiceHttpCMD::CServiceHttpCMD;
    int Request() override;
    int OnComplete() override;
};

// POST /corvane/tarn_tableinfo, signed: "ext". The reply replaces the
// tables; with a followRoad completion the lowest table's road is then
// requested with the first strategy.
class CTableInfoHttpCMD : public CServiceHttpCMD<TableInfoRequest, ServiceType::kTableInfo> {
public:
    explicit CTableInfoHttpCMD(IHttpCMDHost& host, TableInfoRequest request = {});
    int Request() override;
    int OnComplete() override;
};

// POST /corvane/tarn_share, signed: "uid", "authkey", "describe", "strategy".
// Shows "分享成功" or the code's text.
class CShareHttpCMD : public CServiceHttpCMD<ShareRequest, ServiceType::kShare> {
public:
    explicit CShareHttpCMD(IHttpCMDHost& host, ShareRequest request = {});
    int Request() override;
    int OnComplete() override;
};

// POST /corvane/tarn_shareget, signed: "uid", "authkey". The reply replaces
// the shares and shows the code's text when not 0 (the share page refreshes
// its list only on 0).
class CShareGetHttpCMD : public CServiceHttpCMD<ShareGetRequest, ServiceType::kShareGet> {
public:
    explicit CShareGetHttpCMD(IHttpCMDHost& host, ShareGetRequest request = {});
    int Request() override;
    int OnComplete() override;
};

// POST /corvane/tarn_unshare, signed: "uid", "authkey", "shareid". Removes
// one of the account's own shares; shows "已删除分享" or the code's text.
class CUnshareHttpCMD : public CServiceHttpCMD<UnshareRequest, ServiceType::kUnshare> {
public:
    explicit CUnshareHttpCMD(IHttpCMDHost& host, UnshareRequest request = {});
    int Request() override;
    int OnComplete() override;
};

// The command factory: a new command of type number `type` for `host`, in
// its initial state (empty parameters, no completion); null for any other
// number.
std::unique_ptr<CBaseHttpCMD> CreateCMD(IHttpCMDHost& host, int type);

// Sends `request` through `host`: the command is created, prepared and
// queued (destroyed when refused). True when queued; a refused request never
// completes.
template <typename TypedRequest>
bool Send(IHttpCMDHost& host, TypedRequest request) {
    return host.Submit(std::make_unique<typename TypedRequest::Command>(host, std::move(request)));
}

}  // namespace vardane

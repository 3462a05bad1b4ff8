/*
 * Implements the service commands: each one builds its request in Request and handles the answer
 * in OnComplete. The JSON commands read the answer through ReadReply, update the cache or show a
 * message, and only then call the caller's completion, which can therefore rely on the updated
 * state. The road command passes on plain text instead of JSON. The table list can start a road
 * request of its own once its reply is handled.
 */
#include "service/servicecommands.h"

#include <cmath>
#include <vector>

#include "config/strategymanager.h"
#include "service/servicedatacache.h"
#include "util/jsonutil.h"

namespace vardane {

namespace {
// cJSON returns null for a null object or an absent name, and its type checks are false for null,
// so lookups can be chained without testing each step.
const cJSON* Member(const cJSON* object, const char* name) {
    return cJSON_GetObjectItemCaseSensitive(object, name);
}

void ShowCodeText(const IHttpCMDHost& host, int type, uint16_t code) {
    host.ShowMessage(ReplyText(type, code));
}
}  // namespace

std::string ReplyText(int type, uint16_t code) {
    // The same number can mean different things: 2 has a text for the share commands but gives an
    // empty string for a login. Codes not matched here fall through to the common ones below.
    switch (type) {
        case ServiceType::kLogin:
            if (code == 1) return "账号或密码错误";
            if (code == 3) return "已在其它地方登录";
            break;
        case ServiceType::kShare:
        case ServiceType::kShareGet:
        case ServiceType::kUnshare:
            if (code == 2) return "已在其它地方登录";
            if (code == 4) return "登录已过期，请重新登录";
            break;
        default:
            break;
    }
    if (code == 110) return "其他错误";
    if (code == 111) return "签名错误";
    if (code == 112) return "登录尝试过多，请稍后再试";
    if (code == 113) return "服务器繁忙，请稍后再试";
    return {};
}

ServiceReply ReadReply(const CBaseHttpCMD& cmd) {
    ServiceReply reply;
    // After a failed transfer the body is not parsed, so the code stays 110 and callers treat it
    // like any other error.
    if (!cmd.Success()) return reply;
    reply.root = ParseJson(cmd.Response());
    const cJSON* errcode = Member(reply.root.get(), "errcode");
    if (!cJSON_IsNumber(errcode)) return reply;
    // Truncated to an integer, then kept in 16 bits as the service's codes are.
    double value = std::trunc(errcode->valuedouble);
    // The fmod of an infinity is NaN, which must not reach the integer cast below.
    if (!std::isfinite(value)) value = 0;
    // Wraps into 0 to 65535: 65537.9 was truncated to 65537 and becomes 1. As fmod keeps the sign,
    // -1 stays -1 and the next line makes it 65535.
    value = std::fmod(value, 65536.0);
    if (value < 0) value += 65536.0;
    reply.code = static_cast<uint16_t>(value);
    reply.hasErrcode = true;
    const cJSON* datas = Member(reply.root.get(), "datas");
    // Points into the tree owned by root, so it must not be used after the reply is gone.
    if (cJSON_IsObject(datas)) reply.datas = datas;
    return reply;
}

RoadDone ReplyTo(IReplayTarget& target) {
    return [&target](const RoadOutcome& road) {
        // Only the transfer decides: an empty road that arrived successfully is still replayed.
        if (road.transferOk) {
            target.Replay(road.tableId, road.strategyName, road.road, true);
        } else {
            target.RoadFetchFailed(road.tableId);
        }
    };
}

std::unique_ptr<CBaseHttpCMD> CreateCMD(IHttpCMDHost& host, int type) {
    switch (type) {
        case ServiceType::kLogin:
            return std::make_unique<CLoginHttpCMD>(host);
        case ServiceType::kRoad:
            return std::make_unique<CRoadHttpCMD>(host);
        case ServiceType::kTableInfo:
            return std::make_unique<CTableInfoHttpCMD>(host);
        case ServiceType::kShare:
            return std::make_unique<CShareHttpCMD>(host);
        case ServiceType::kShareGet:
            return std::make_unique<CShareGetHttpCMD>(host);
        case ServiceType::kUnshare:
            return std::make_unique<CUnshareHttpCMD>(host);
        default:
            return nullptr;
    }
}

// Login.
CLoginHttpCMD::CLoginHttpCMD(IHttpCMDHost& host, LoginRequest request)
    : CServiceHttpCMD(host, std::move(request)) {
    SetServicePath(protocol::kLoginPath);
}

int CLoginHttpCMD::Request() {
    AddParams(protocol::LoginForm(Param().username, Param().password));
    return PrepareRequest(true) ? 1 : 0;
}

int CLoginHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    CServiceDataCache& cache = Host().Cache();
    // Without an errcode the login flag, id and key keep their earlier values, though the text for
    // 110 is still shown below.
    if (reply.hasErrcode) {
        cache.m_bLogin = reply.code == 0 ? 1 : 0;
        // Each member is taken only when the one before it was there.
        if (const cJSON* uid = Member(reply.datas, "uid"); cJSON_IsNumber(uid)) {
            cache.m_uid = JsonToUInt(uid);
            if (const cJSON* key = Member(reply.datas, "authkey");
                cJSON_IsString(key) && key->valuestring != nullptr) {
                cache.m_strAuthKey = key->valuestring;
                if (const cJSON* tables = Member(reply.datas, "table_info"); cJSON_IsArray(tables))
                    cache.SetTables(tables);
            }
        }
    }
    if (reply.code != 0) ShowCodeText(Host(), GetType(), reply.code);
    if (m_request.done) m_request.done(Outcome(reply));
    return 0;
}

// Road.
int CRoadHttpCMD::Request() {
    m_strUrl = Param().url;
    return PrepareRequest(false) ? 1 : 0;
}

// Without a completion nobody would receive the road, so there is nothing to do.
int CRoadHttpCMD::OnComplete() {
    if (!m_request.done) return 0;
    RoadOutcome road;
    // Assigns only the base part of the outcome. A road has no errcode, so the code is 110 even
    // after a success; receivers must look at transferOk.
    static_cast<ServiceOutcome&>(road) = Outcome(ServiceReply{});
    road.tableId = Param().tableid;
    road.strategyName = Param().strategyName;
    // A partial body from a failed transfer is dropped, leaving the road empty.
    if (Success()) road.road = SanitizeUtf8(m_strResponse);
    m_request.done(road);
    return 0;
}

// Table list.
CTableInfoHttpCMD::CTableInfoHttpCMD(IHttpCMDHost& host, TableInfoRequest request)
    : CServiceHttpCMD(host, std::move(request)) {
    SetServicePath(protocol::kTableInfoPath);
}

int CTableInfoHttpCMD::Request() {
    AddParams(protocol::TableInfoForm(Param()));
    return PrepareRequest(true) ? 1 : 0;
}

// Unlike the other JSON commands, this one shows no message for an error code; the caller learns
// of it through its completion.
int CTableInfoHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    CServiceDataCache& cache = Host().Cache();
    if (reply.hasErrcode) {
        if (const cJSON* tables = Member(reply.datas, "table_info"); cJSON_IsArray(tables))
            cache.SetTables(tables);
    }
    if (m_request.done) m_request.done(Outcome(reply));
    if (!m_request.followRoad) return 0;
    std::vector<CStrategy> strategies;
    Host().Strategies().GetAll(strategies);
    // Following a road needs both a strategy and a table. The cache is tested rather than this
    // reply, so tables stored earlier count too.
    if (strategies.empty() || cache.m_mapTable.empty()) return 0;
    // The first entry in the map's order; its values are copied into the new request, which then
    // no longer depends on the cache.
    const tagTarn_Table_Info& first = cache.m_mapTable.begin()->second;
    RoadRequest road;
    road.param.tableid = static_cast<int>(first.tableid);
    road.param.url = first.url;
    road.param.strategyName = strategies.front().Name;
    road.done = m_request.followRoad;
    // The result is not checked: if the request is refused, followRoad is never called.
    Send(Host(), std::move(road));
    return 0;
}

// Publish.
CShareHttpCMD::CShareHttpCMD(IHttpCMDHost& host, ShareRequest request)
    : CServiceHttpCMD(host, std::move(request)) {
    SetServicePath(protocol::kSharePath);
}

int CShareHttpCMD::Request() {
    AddParams(
        protocol::ShareForm(Param().uid, Param().authkey, Param().describe, Param().strategy));
    return PrepareRequest(true) ? 1 : 0;
}

int CShareHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    // Code 0 can only come from an errcode in the reply, as the default is 110, so a failed
    // transfer never shows the success message.
    if (reply.code == 0) {
        Host().ShowMessage("分享成功");
    } else {
        ShowCodeText(Host(), GetType(), reply.code);
    }
    if (m_request.done) m_request.done(Outcome(reply));
    return 0;
}

// Fetch shares.
CShareGetHttpCMD::CShareGetHttpCMD(IHttpCMDHost& host, ShareGetRequest request)
    : CServiceHttpCMD(host, std::move(request)) {
    SetServicePath(protocol::kShareGetPath);
}

int CShareGetHttpCMD::Request() {
    // The page is a field of the request itself, not of the session record that Param returns.
    AddParams(protocol::ShareGetForm(Param().uid, Param().authkey, m_request.page));
    return PrepareRequest(true) ? 1 : 0;
}

int CShareGetHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    if (reply.hasErrcode) {
        // A reply without a "shares" array leaves the cached list as it was, while an empty array
        // is still passed on.
        if (const cJSON* shares = Member(reply.datas, "shares"); cJSON_IsArray(shares))
            Host().Cache().SetShares(shares);
    }
    if (reply.code != 0) ShowCodeText(Host(), GetType(), reply.code);
    if (m_request.done) m_request.done(Outcome(reply));
    return 0;
}

// Remove one of the account's shares.
CUnshareHttpCMD::CUnshareHttpCMD(IHttpCMDHost& host, UnshareRequest request)
    : CServiceHttpCMD(host, std::move(request)) {
    SetServicePath(protocol::kUnsharePath);
}

int CUnshareHttpCMD::Request() {
    AddParams(protocol::UnshareForm(Param().session.uid, Param().session.authkey,
                                    std::to_string(Param().shareid)));
    return PrepareRequest(true) ? 1 : 0;
}

// The cached shares are not touched here, so a caller that lists them has to fetch them again to
// see the removal.
int CUnshareHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    if (reply.code == 0) {
        Host().ShowMessage("已删除分享");
    } else {
        ShowCodeText(Host(), GetType(), reply.code);
    }
    if (m_request.done) m_request.done(Outcome(reply));
    return 0;
}

}  // namespace vardane

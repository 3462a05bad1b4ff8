#include "service/servicecommands.h"

#include <cmath>
#include <vector>

#include "config/strategymanager.h"
#include "service/servicedatacache.h"
#include "util/jsonutil.h"
#include "util/message.h"

namespace vardane {

namespace {
const cJSON* Member(const cJSON* object, const char* name) {
    return cJSON_GetObjectItemCaseSensitive(object, name);
}

void ShowCodeText(int type, uint16_t code) {
    ShowMessage(ReplyText(type, code));
}
}  // namespace

std::string ReplyText(int type, uint16_t code) {
    switch (type) {
        case CHttpCMDManager::kLogin:
            if (code == 1) return "账号或密码错误";
            if (code == 3) return "已在其它地方登录";
            break;
        case CHttpCMDManager::kShare:
        case CHttpCMDManager::kShareGet:
            if (code == 2) return "已在其它地方登录";
            break;
        default:
            break;
    }
    if (code == 110) return "其他错误";
    if (code == 111) return "签名错误";
    return {};
}

ServiceReply ReadReply(const CBaseHttpCMD& cmd) {
    ServiceReply reply;
    if (!cmd.Success()) return reply;
    reply.root = ParseJson(cmd.Response());
    const cJSON* errcode = Member(reply.root.get(), "errcode");
    if (!cJSON_IsNumber(errcode)) return reply;
    // Truncated to an integer, then kept in 16 bits as the service's codes are.
    double value = std::trunc(errcode->valuedouble);
    if (!std::isfinite(value)) value = 0;
    value = std::fmod(value, 65536.0);
    if (value < 0) value += 65536.0;
    reply.code = static_cast<uint16_t>(value);
    reply.hasErrcode = true;
    const cJSON* datas = Member(reply.root.get(), "datas");
    if (cJSON_IsObject(datas)) reply.datas = datas;
    return reply;
}

// Login.
CLoginHttpCMD::CLoginHttpCMD(CHttpCMDManager& manager) : CServiceHttpCMD(manager) {
    SetServicePath("/corvane/tarn_login");
}

int CLoginHttpCMD::Request() {
    AddParam("username", m_param.username);
    AddParam("password", m_param.password);
    return PrepareRequest(true) ? 1 : 0;
}

int CLoginHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    CServiceDataCache& cache = Manager().Cache();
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
    if (!Success() && m_pReceiver != nullptr) m_pReceiver->TransferFailed(TransferError());
    if (reply.code != 0) ShowCodeText(GetType(), reply.code);
    if (m_pReceiver != nullptr) m_pReceiver->RefreshPage();
    return 0;
}

// Road.
int CRoadHttpCMD::Request() {
    m_strUrl = m_param.url;
    return PrepareRequest(false) ? 1 : 0;
}

int CRoadHttpCMD::OnComplete() {
    IReplayTarget* target = GetReplayTarget();
    if (target == nullptr) return 0;
    if (!Success()) {
        // Whatever arrived before the failure is not a road: replaying it
        // would wipe the chart the user is looking at.
        target->RoadFetchFailed(m_param.tableid);
        return 0;
    }
    target->Replay(m_param.tableid, m_param.strategyName, SanitizeUtf8(m_strResponse), true);
    return 0;
}

// Table list.
CTableInfoHttpCMD::CTableInfoHttpCMD(CHttpCMDManager& manager) : CServiceHttpCMD(manager) {
    SetServicePath("/corvane/tarn_tableinfo");
}

int CTableInfoHttpCMD::Request() {
    AddParam("ext", m_param);
    return PrepareRequest(true) ? 1 : 0;
}

int CTableInfoHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    CServiceDataCache& cache = Manager().Cache();
    if (reply.hasErrcode) {
        if (const cJSON* tables = Member(reply.datas, "table_info"); cJSON_IsArray(tables))
            cache.SetTables(tables);
    }
    std::vector<CStrategy> strategies;
    Manager().Strategies().GetAll(strategies);
    if (strategies.empty() || cache.m_mapTable.empty()) return 0;
    const tagTarn_Table_Info& first = cache.m_mapTable.begin()->second;
    tagRoad_Param road;
    road.tableid = static_cast<int>(first.tableid);
    road.url = first.url;
    road.strategyName = strategies.front().Name;
    Manager().Send(CHttpCMDManager::kRoad, road);
    return 0;
}

// Publish.
CShareHttpCMD::CShareHttpCMD(CHttpCMDManager& manager) : CServiceHttpCMD(manager) {
    SetServicePath("/corvane/tarn_share");
}

int CShareHttpCMD::Request() {
    AddParam("uid", m_param.uid);
    AddParam("authkey", m_param.authkey);
    AddParam("describe", m_param.describe);
    AddParam("strategy", m_param.strategy);
    return PrepareRequest(true) ? 1 : 0;
}

int CShareHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    if (reply.code == 0) {
        ShowMessage("分享成功");
    } else {
        ShowCodeText(GetType(), reply.code);
    }
    return 0;
}

// Fetch shares.
CShareGetHttpCMD::CShareGetHttpCMD(CHttpCMDManager& manager) : CServiceHttpCMD(manager) {
    SetServicePath("/corvane/tarn_shareget");
}

int CShareGetHttpCMD::Request() {
    AddParam("uid", m_param.uid);
    AddParam("authkey", m_param.authkey);
    return PrepareRequest(true) ? 1 : 0;
}

int CShareGetHttpCMD::OnComplete() {
    const ServiceReply reply = ReadReply(*this);
    if (reply.hasErrcode) {
        if (const cJSON* shares = Member(reply.datas, "shares"); cJSON_IsArray(shares))
            Manager().Cache().SetShares(shares);
    }
    if (reply.code != 0) {
        ShowCodeText(GetType(), reply.code);
    } else if (m_pReceiver != nullptr) {
        m_pReceiver->RefreshPage();
    }
    return 0;
}

}  // namespace vardane

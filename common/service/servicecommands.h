#pragma once
// The five service commands, their parameter records and the reply codes.
//
// Each command is created by CHttpCMDManager::CreateCMD (or sent with
// CHttpCMDManager::Send) and completed on the thread that drives the
// manager; see basehttpcmd.h for ownership.

#include <cstdint>
#include <string>

#include "service/basehttpcmd.h"
#include "service/httpcmdmanager.h"
#include "util/jsonutil.h"

namespace vardane {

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

// Holds a command's parameter record and answers its type number.
template <typename Record, int Type>
class CServiceHttpCMD : public CBaseHttpCMD {
public:
    using CBaseHttpCMD::CBaseHttpCMD;
    void SetParam(const void* param, size_t size, IPageReceiver* receiver) override {
        if (param != nullptr && size == sizeof(Record))
            m_param = *static_cast<const Record*>(param);
        m_pReceiver = receiver;
    }
    int GetType() const override { return Type; }
    const Record& Param() const { return m_param; }

protected:
    Record m_param{};
};

// POST /corvane/tarn_login, signed: "username", "password". The reply sets
// the login flag, id, key and tables, shows the code's text when not 0 and
// refreshes the receiver (also after an error); a failed transfer first
// hands its reason to the receiver's TransferFailed().
class CLoginHttpCMD : public CServiceHttpCMD<tagLogin_Param, CHttpCMDManager::kLogin> {
public:
    explicit CLoginHttpCMD(CHttpCMDManager& manager);
    int Request() override;
    int OnComplete() override;
};

// GET of the record's url, unsigned. A successful reply is the road text,
// handed to the replay target; a failed transfer replays nothing and tells
// the target instead, so the chart it shows is kept.
class CRoadHttpCMD : public CServiceHttpCMD<tagRoad_Param, CHttpCMDManager::kRoad> {
public:
    using CServiceHttpCMD::CServiceHttpCMD;
    int Request() override;
    int OnComplete() override;
};

// POST /corvane/tarn_tableinfo, signed: "ext". The reply replaces the
// tables, then the lowest table's road is requested with the first strategy.
class CTableInfoHttpCMD : public CServiceHttpCMD<TableInfoParam, CHttpCMDManager::kTableInfo> {
public:
    explicit CTableInfoHttpCMD(CHttpCMDManager& manager);
    int Request() override;
    int OnComplete() override;
};

// POST /corvane/tarn_share, signed: "uid", "authkey", "describe", "strategy".
// Shows "分享成功" or the code's text.
class CShareHttpCMD : public CServiceHttpCMD<tagShare_Param, CHttpCMDManager::kShare> {
public:
    explicit CShareHttpCMD(CHttpCMDManager& manager);
    int Request() override;
    int OnComplete() override;
};

// POST /corvane/tarn_shareget, signed: "uid", "authkey". The reply replaces
// the shares; the receiver is refreshed on code 0, otherwise the text shown.
class CShareGetHttpCMD : public CServiceHttpCMD<tagSession_Param, CHttpCMDManager::kShareGet> {
public:
    explicit CShareGetHttpCMD(CHttpCMDManager& manager);
    int Request() override;
    int OnComplete() override;
};

}  // namespace vardane

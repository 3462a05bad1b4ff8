#pragma once
// The process-wide objects as the application's windows see them. The
// application object fills this once at start-up and outlives every window;
// windows keep a reference and never own what it points to. Tests fill one
// with isolated stores in a temporary folder. GUI thread only.

#include <functional>
#include <string>

namespace vardane {

class CHarlowServer;
class CRuleManager;
class CMoneryManager;
class CStrategyManager;
class CTestManager;
class CMsgMgr;
class CVardaneDoc;

struct AppServices {
    CRuleManager* rules = nullptr;
    CMoneryManager* moneys = nullptr;
    CStrategyManager* strategies = nullptr;
    CTestManager* tests = nullptr;
    CMsgMgr* msgs = nullptr;          // the platform point store, empty in the app
    CHarlowServer* engine = nullptr;  // the back-test engine
    // The live tables: the name of a listed table (empty when not listed), and
    // a road request for a listed table (nothing happens for one not listed).
    std::function<std::string(int tableId)> tableName;
    std::function<void(int tableId, const std::string& strategy)> followTable;
    // The document of the main window; set by the main frame when it creates it.
    CVardaneDoc* doc = nullptr;
};

}  // namespace vardane

#pragma once
// The process-wide objects as the application's windows see them. The
// application object fills this once at start-up and outlives every window;
// windows keep a reference and never own what it points to. Tests fill one
// with isolated stores in a temporary folder. GUI thread only.

#include <string>

namespace vardane {

class CHarlowServer;
class CHttpCMDManager;
class CServiceDataCache;
class CRuleManager;
class CMoneryManager;
class CStrategyManager;
class CTestManager;
class CMsgMgr;
class CVardaneDoc;
class IUserPrompt;
class IDesktop;

struct AppServices {
    CRuleManager* rules = nullptr;
    CMoneryManager* moneys = nullptr;
    CStrategyManager* strategies = nullptr;
    CTestManager* tests = nullptr;
    CMsgMgr* msgs = nullptr;          // the platform point store, empty in the app
    CHarlowServer* engine = nullptr;  // the back-test engine
    // The document of the main window; set by the main frame when it creates it.
    CVardaneDoc* doc = nullptr;
    // The service client of the pages.
    CHttpCMDManager* http = nullptr;
    CServiceDataCache* cache = nullptr;
    // Where the pages ask the user a question (userprompt.h).
    IUserPrompt* prompt = nullptr;
    // The desktop live mode runs on (game windows found, read and clicked);
    // null when live mode cannot run here, and the live pages say so.
    IDesktop* desktop = nullptr;
    // Why there is no desktop, for the live pages; empty when one is set.
    std::string desktopMissing;
    // The data folder (ends with '/'); the platforms' point files are in its
    // "platforms/" folder.
    std::string dataDir;
};

}  // namespace vardane

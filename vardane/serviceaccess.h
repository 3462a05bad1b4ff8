#pragma once
// The service client as the pages reach it: the manager and data cache named
// in AppServices (the application's workspace fills them; tests their own).

#include "appservices.h"
#include "service/httpcmdmanager.h"
#include "service/servicedatacache.h"

namespace vardane {

inline CHttpCMDManager& HttpManager(const AppServices& services) {
    return *services.http;
}

inline CServiceDataCache& DataCache(const AppServices& services) {
    return *services.cache;
}

}  // namespace vardane

#pragma once
// The service client as the pages reach it: the manager and data cache named
// in AppServices, or the process-wide ones when those are not set.

#include "appservices.h"
#include "service/httpcmdmanager.h"
#include "service/servicedatacache.h"

namespace vardane {

inline CHttpCMDManager& HttpManager(const AppServices& services) {
    return services.http ? *services.http : GetHttpCMDManager();
}

inline CServiceDataCache& DataCache(const AppServices& services) {
    return services.cache ? *services.cache : GetServiceDataCache();
}

}  // namespace vardane

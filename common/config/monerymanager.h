#pragma once
#include "config/jsonstore.h"
#include "config/monery.h"

namespace vardane {

// Stake rules, persisted in monerys.json. SetAll keeps every record.
class CMoneryManager : public CJsonStore<CMonery> {
public:
    explicit CMoneryManager(std::string path) : CJsonStore(std::move(path), true) {}
};


}  // namespace vardane

#pragma once
// Shared fixtures of the application tests: a fresh temporary data folder per
// test and the application's names set as main.cpp sets them.

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "appservices.h"
#include "config/monerymanager.h"
#include "config/msgmgr.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "config/testmanager.h"

namespace vardane::test {

// Names the application and puts QStandardPaths into test mode so no test
// touches the user's own profile. Call once at the start of initTestCase.
void InitAppEnvironment();

// A temporary data folder, removed with the object.
class DataDir {
public:
    DataDir();
    std::string path() const;  // ends with '/'
    QString file(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Isolated stores in a fresh temporary folder and the services that point to them.
struct Stores {
    DataDir dir;
    CRuleManager rules{dir.path() + "rules.json"};
    CMoneryManager moneys{dir.path() + "monerys.json"};
    CStrategyManager strategies{dir.path() + "strategys.json"};
    CTestManager tests{dir.path() + "Tests.dat"};
    CMsgMgr msgs;
    AppServices services = MakeServices();

    // Copies the example road rules, stake rules and strategies into the
    // folder and loads them; false when one does not load.
    bool LoadExamples();

private:
    AppServices MakeServices() {
        AppServices s;
        s.rules = &rules;
        s.moneys = &moneys;
        s.strategies = &strategies;
        s.tests = &tests;
        s.msgs = &msgs;
        return s;
    }
};

// The bundled example folder.
QString ExamplesDir();

}  // namespace vardane::test

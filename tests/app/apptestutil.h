#pragma once
// Shared fixtures of the application tests: a fresh temporary data folder per
// test and the application's names set as main.cpp sets them.

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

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

// The bundled example folder.
QString ExamplesDir();

}  // namespace vardane::test

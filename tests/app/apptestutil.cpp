#include "apptestutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace vardane::test {

void InitAppEnvironment() {
    QApplication::setOrganizationName(QStringLiteral("VardaneTest"));
    QApplication::setApplicationName(QStringLiteral("Vardane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vardane"));
    QStandardPaths::setTestModeEnabled(true);
}

DataDir::DataDir() : m_dir(std::make_unique<QTemporaryDir>()) {}

std::string DataDir::path() const {
    return m_dir->path().toStdString() + "/";
}

QString DataDir::file(const QString& name) const {
    return m_dir->filePath(name);
}

void DataDir::write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QString ExamplesDir() {
    return QStringLiteral(VARDANE_EXAMPLES);
}

bool Stores::LoadExamples() {
    const QDir examples(ExamplesDir());
    for (const char* name : {"rules.json", "monerys.json", "strategys.json"})
        QFile::copy(examples.filePath(name), dir.file(name));
    return rules.Load() && moneys.Load() && strategies.Load();
}

}  // namespace vardane::test

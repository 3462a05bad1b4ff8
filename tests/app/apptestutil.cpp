/*
 * Gives the application tests isolated data folders, scripted answers to prompts and a whole
 * application to drive. DataDir supplies the folder that Stores and TestApp build on, and both can
 * be filled with copies of the example files, so tests leave the originals untouched.
 * InitAppEnvironment has to run first, because the standard paths depend on the names and the test
 * mode it sets.
 */
#include "apptestutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "mainfrm.h"

namespace vardane::test {

void InitAppEnvironment() {
    QApplication::setOrganizationName(QStringLiteral("VardaneTest"));
    QApplication::setApplicationName(QStringLiteral("Vardane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vardane"));
    QStandardPaths::setTestModeEnabled(true);
}

DataDir::DataDir() : m_dir(std::make_unique<QTemporaryDir>()) {}

// The closing slash lets callers append a file name directly, as Stores does for its cookie file.
std::string DataDir::path() const {
    return m_dir->path().toStdString() + "/";
}

QString DataDir::file(const QString& name) const {
    return m_dir->filePath(name);
}

// An existing file is replaced. If the file cannot be opened, nothing is written and the caller is
// not told.
void DataDir::write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// With "Yes" scripted and the buttons "Yes" and "No", the first question gets 0 and the next, with
// no answers left, gets 1. An answer that matches no button is still used up; a question without
// buttons takes none.
size_t ScriptedPrompt::Ask(const Question& question) {
    m_asked.push_back(question);
    if (question.buttons.empty()) return 0;
    const size_t last = question.buttons.size() - 1;
    if (m_answers.empty()) return last;
    const std::string answer = m_answers.front();
    m_answers.pop_front();
    for (size_t i = 0; i < question.buttons.size(); ++i)
        if (question.buttons[i] == answer) return i;
    return last;
}

std::vector<std::string> ScriptedPrompt::texts() const {
    std::vector<std::string> out;
    for (const Question& q : m_asked) out.push_back(q.text);
    return out;
}

QString ExamplesDir() {
    return QStringLiteral(VARDANE_EXAMPLES);
}

TestApp::TestApp(std::map<std::string, std::string> settings, bool withExamples)
    : m_settings(std::move(settings)) {
    if (withExamples) {
        const QDir examples(ExamplesDir());
        for (const char* name : {"rules.json", "monerys.json", "strategys.json", "Tests.dat"})
            QFile::copy(examples.filePath(name), m_dir.file(name));
    }
    AppOptions options;
    options.dataDir = m_dir.path();
    options.showMaximized = false;
    // The callback reads m_settings through `this`, so it is valid only while this object lives at
    // the same address; copying is deleted.
    options.setting = [this](const std::string& key) {
        const auto it = m_settings.find(key);
        return it == m_settings.end() ? std::string() : it->second;
    };
    m_app = std::make_unique<CVardaneApp>(options);
}

// This runs before the members are destroyed, so the folder and settings still exist while the
// application shuts down.
TestApp::~TestApp() {
    m_app->ExitInstance();
}

CVardaneView* TestApp::View() const {
    return Frame()->ChartView();
}

CTradView* TestApp::Navigation() const {
    return Frame()->NavigationView();
}

// QFile::copy does not overwrite, so a file the test has already written under one of these names
// is kept and loaded. Loading stops at the first store that fails.
bool Stores::LoadExamples() {
    const QDir examples(ExamplesDir());
    for (const char* name : {"rules.json", "monerys.json", "strategys.json"})
        QFile::copy(examples.filePath(name), dir.file(name));
    return rules.Load() && moneys.Load() && strategies.Load();
}

}  // namespace vardane::test

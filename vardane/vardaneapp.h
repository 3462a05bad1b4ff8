#pragma once
// CVardaneApp: the application object. InitInstance builds the process's one
// workspace over the data folder (the given one, else the default), starts its
// service client, loads its stores, then creates and shows the main window
// over it; ExitInstance shuts down in order. GUI thread only; create after
// the QApplication and destroy before it.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appcontext.h"

namespace vardane {

class CMainFrame;
class CVardaneDoc;
class CQtHttpEventLoop;
class CQtTimer;
class IDesktop;

struct AppOptions {
    std::string dataDir;        // empty: DataDirectory()
    bool showMaximized = true;  // the main window opens maximised
    // Installation settings; empty: the data folder's (vardane.ini, environment).
    std::function<std::string(const std::string& key)> setting;
    // Where the pages ask the user; null: nothing is asked (SetPrompt).
    IUserPrompt* prompt = nullptr;
};

class CVardaneApp : public QObject {
    Q_OBJECT
public:
    explicit CVardaneApp(AppOptions options = {});
    ~CVardaneApp() override;

    // False ends the process at once.
    bool InitInstance();
    int ExitInstance();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    // The process's workspace; null before InitInstance.
    CWorkspace* Workspace() const { return m_workspace.get(); }
    // Where the pages ask the user from now on; may be null.
    void SetPrompt(IUserPrompt* prompt);

    // Shows every application message in a modal QMessageBox over the active window.
    static void InstallMessageBoxHandler();
    // Loads Qt's own Chinese texts (standard buttons read 确定 / 取消, not
    // OK / Cancel) from Qt's translations folder. False when they are not
    // installed; the window then keeps Qt's English texts.
    static bool InstallQtTranslations();

private:
    AppOptions m_options;
    // Destroyed bottom-up: the window, its document, what the windows are
    // built over, the event loop, the workspace, the capture timer it was given.
    std::unique_ptr<CQtTimer> m_captureTimer;  // the engine's live capture timer
    std::unique_ptr<IDesktop> m_desktop;       // where live mode finds and clicks game windows
    std::unique_ptr<CWorkspace> m_workspace;
    std::unique_ptr<CQtHttpEventLoop> m_httpLoop;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<CVardaneDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace vardane

#pragma once
// What the application's windows are built over: the workspace of the data
// folder (stores, settings, service client, engine), reached through its own
// accessors, and the few seams only the desktop application has. The
// application sets every member before it builds its main window and
// outlives every window; windows keep a reference and own nothing of it.
// Tests build one over the workspace of a temporary folder. GUI thread only.

#include <string>

#include "workspace/workspace.h"

namespace vardane {

class CVardaneDoc;
class IUserPrompt;
class IDesktop;

struct AppContext {
    explicit AppContext(CWorkspace& workspace) : ws(workspace) {}

    CWorkspace& ws;
    // The main window's document (the chart data and its views); null where
    // no chart exists (a page tested on its own).
    CVardaneDoc* doc = nullptr;
    // Where the pages ask the user a question (userprompt.h); null: nothing
    // can be asked and the answer that changes nothing is taken.
    IUserPrompt* prompt = nullptr;
    // The desktop live mode runs on (game windows found, read and clicked);
    // null when live mode cannot run here, and the live pages say why.
    IDesktop* desktop = nullptr;
    // Why there is no desktop, for the live pages; empty when one is set.
    std::string desktopMissing;
};

}  // namespace vardane

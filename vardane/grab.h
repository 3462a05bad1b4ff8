#pragma once
// Saving the main window as an image, for documentation and checks.

#include <QString>

namespace vardane {

class CVardaneApp;

// Shows page `page` of the navigation view, lets the window settle, saves it
// to `file` and returns the process exit code (0 saved, 1 not written).
int GrabMainWindow(CVardaneApp& app, const QString& file, int page);

}  // namespace vardane

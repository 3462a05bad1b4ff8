#pragma once
// The per-user profile: an INI file in the user's configuration folder
// (QSettings, user scope, named after the organisation and application set in
// main.cpp). Pages read and write their sections ("Settings": "UserName",
// "Pwd") through it. GUI thread only; each call opens a fresh handle.

#include <QSettings>
#include <memory>

namespace vardane {

std::unique_ptr<QSettings> OpenProfile();

}  // namespace vardane

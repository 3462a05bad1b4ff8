#pragma once
// The notice a configuration page sends after 保存: WM_CONFIG_CHANGED (2025,
// no parameters), posted to the chart view so that it replays its last road
// with the new rules. GUI thread only.

#include <QEvent>

namespace vardane {

struct AppContext;

constexpr int kConfigChangedMessage = 2025;
// The Qt event type that carries the message.
inline const QEvent::Type kConfigChangedEvent =
    static_cast<QEvent::Type>(QEvent::User + kConfigChangedMessage);

// Posts the notice to the chart view of the main window's document, when
// there is a document with a view; otherwise does nothing. Returns whether
// it was posted.
bool PostConfigChanged(const AppContext& services);

}  // namespace vardane

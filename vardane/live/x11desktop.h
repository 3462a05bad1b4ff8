#pragma once
// The X11 desktop: finds game windows by their WM_CLASS class, reads their
// client area once per FindWindows (MIT-SHM when the server offers it) and
// clicks through XTEST. Works on an X server and on XWayland (for X11 game
// windows only).
//
// Ownership: owns its own connection to the X server; the IGameWindow
// pointers FindWindows hands out stay owned here and are valid until the next
// FindWindows or the destructor.
//
// Threading: one thread (the GUI thread), like the listener calls it serves.
//
// X errors (a window that vanished between two requests, a read of an
// unmapped window) never end the process: error handlers are installed
// around every call into Xlib and the failed read or click is reported as
// described on IDesktop. Nor does a lost connection (the X server or XWayland
// went away): the desktop then finds no windows, clicks nothing, and
// Unavailable() says so.

#include <memory>
#include <string>

#include "engine/desktop.h"

namespace vardane {

class CX11Desktop : public IDesktop {
public:
    // Connects to `displayName` (":0", "host:1.0"); empty: the one $DISPLAY
    // names. A failed connection is reported by Unavailable(). With
    // `sharedMemory` false every read is one XGetImage, even where the server
    // offers MIT-SHM.
    explicit CX11Desktop(const std::string& displayName = {}, bool sharedMemory = true);
    ~CX11Desktop() override;
    CX11Desktop(const CX11Desktop&) = delete;
    CX11Desktop& operator=(const CX11Desktop&) = delete;

    std::string Unavailable() const override;
    // Lists the top-level windows on screen (mapped, not override-redirect)
    // whose WM_CLASS class is `className`; under a reparenting window manager
    // the client window inside the frame. Pixels of the client area that lie
    // off the screen read kPixelUnreadable; areas covered by other windows
    // read what the server holds for them (on a compositing server the
    // window's own pixels, otherwise what covers them).
    void FindWindows(std::vector<IGameWindow*>& out, const std::string& className) override;
    // Refuses (false) a point outside the window's client area or one where
    // another window covers it, so a click meant for the game never lands in
    // another program.
    bool Click(int x, int y) override;
    // As FindWindows, without reading pixels; an empty `className` lists every
    // top-level window that has a class.
    std::vector<DesktopWindow> ListWindows(const std::string& className) override;
    std::optional<WindowPicture> Picture(uint64_t id) override;

    // Whether reads go through MIT-SHM (false: one XGetImage per read).
    bool SharedMemory() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vardane

#pragma once
// Plain Xlib windows with a known class and known pixels, drawn by a test or
// benchmark on its own connection to a (private) X server.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <optional>
#include <string>

namespace vardane::test {

class XWindows {
public:
    explicit XWindows(const std::string& displayName) {
        display = XOpenDisplay(displayName.c_str());
        if (display == nullptr) return;
        root = DefaultRootWindow(display);
        gc = XCreateGC(display, root, 0, nullptr);
    }
    ~XWindows() {
        if (display == nullptr) return;
        XFreeGC(display, gc);
        XCloseDisplay(display);
    }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    // An X pixel of the default (24-bit TrueColor) visual.
    static unsigned long Pixel(int r, int g, int b) {
        return (unsigned long)r << 16 | (unsigned long)g << 8 | (unsigned long)b;
    }

    // A window of class `cls` (none when empty) filled with `background`, not
    // yet mapped. `overrideRedirect` makes it a popup, as menus and tooltips are.
    Window Create(const std::string& cls, int x, int y, int w, int h, unsigned long background,
                  Window parent = 0, bool overrideRedirect = false) {
        XSetWindowAttributes a{};
        a.background_pixel = background;
        a.override_redirect = overrideRedirect;
        a.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        const Window w_ = XCreateWindow(display, parent ? parent : root, x, y, unsigned(w),
                                        unsigned(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
        if (!cls.empty()) {
            XClassHint hint{};
            std::string name = "game", klass = cls;
            hint.res_name = name.data();
            hint.res_class = klass.data();
            XSetClassHint(display, w_, &hint);
        }
        return w_;
    }

    // Maps `w` and waits until the server has done so.
    bool Map(Window w) {
        XMapWindow(display, w);
        return WaitFor(w, MapNotify).has_value();
    }
    bool Unmap(Window w) {
        XUnmapWindow(display, w);
        return WaitFor(w, UnmapNotify).has_value();
    }

    void Fill(Window w, int x, int y, int width, int height, unsigned long pixel) {
        XSetForeground(display, gc, pixel);
        XFillRectangle(display, w, gc, x, y, unsigned(width), unsigned(height));
        XSync(display, False);
    }

    void SetUtf8Title(Window w, const std::string& title) {
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        XSync(display, False);
    }
    void SetLatin1Title(Window w, const std::string& latin1) {
        XStoreName(display, w, latin1.c_str());
        XSync(display, False);
    }

    // The next event of `type` for `w`, waiting up to 5 s for it to arrive.
    std::optional<XEvent> WaitFor(Window w, int type) {
        XSync(display, False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        XEvent e;
        while (true) {
            if (XCheckTypedWindowEvent(display, w, type, &e)) return e;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, int(std::min<long long>(left.count(), 50)));
        }
    }
    // Whether an event of `type` for `w` is already queued (after a sync).
    bool Pending(Window w, int type) {
        XSync(display, False);
        XEvent e;
        return XCheckTypedWindowEvent(display, w, type, &e);
    }

    Display* display = nullptr;
    Window root = 0;
    GC gc = nullptr;
};

}  // namespace vardane::test

// Game windows on an X server: found by WM_CLASS, read through MIT-SHM (or
// one XGetImage), clicked through XTEST.

#include "x11desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace vardane {

namespace {

// ---- Errors ----------------------------------------------------------------
// Xlib's default handlers end the process: on a protocol error (a window that
// vanished) and on a lost connection (the X server, or XWayland, went away).
// While a trap is alive, both are caught for its display: protocol errors are
// recorded, a lost connection is left to the display's exit handler, which
// marks the desktop disconnected instead of exiting. Other connections (the
// GUI toolkit's) still reach whatever handlers were installed before.

class ErrorTrap;
ErrorTrap* g_innermostTrap = nullptr;
XErrorHandler g_outerHandler = nullptr;
XIOErrorHandler g_outerIOHandler = nullptr;

int TrapErrors(Display* display, XErrorEvent* event);
int TrapIOErrors(Display* display);

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : m_display(display), m_outer(g_innermostTrap) {
        if (m_outer == nullptr) {
            g_outerHandler = XSetErrorHandler(TrapErrors);
            g_outerIOHandler = XSetIOErrorHandler(TrapIOErrors);
        }
        g_innermostTrap = this;
    }
    ~ErrorTrap() {
        g_innermostTrap = m_outer;
        if (m_outer != nullptr) return;  // the outer trap catches what is still on its way
        // Errors of requests sent inside the trap arrive here at the latest.
        if (!m_closed) XSync(m_display, False);
        XSetErrorHandler(g_outerHandler);
        XSetIOErrorHandler(g_outerIOHandler);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the replies of every request sent so far; true when one of
    // them failed since the last call.
    bool Failed() {
        XSync(m_display, False);
        const bool failed = m_errors > 0;
        m_errors = 0;
        return failed;
    }
    // The window or drawable a request named no longer exists.
    bool Gone() const { return m_gone; }
    // Closes the display inside the trap (a lost connection is noticed here too).
    void CloseDisplay() {
        XCloseDisplay(m_display);
        m_closed = true;
    }

private:
    friend int TrapErrors(Display*, XErrorEvent*);
    friend int TrapIOErrors(Display*);
    Display* m_display;
    ErrorTrap* m_outer;
    int m_errors = 0;
    bool m_gone = false;
    bool m_closed = false;
};

int TrapErrors(Display* display, XErrorEvent* event) {
    for (ErrorTrap* trap = g_innermostTrap; trap != nullptr; trap = trap->m_outer) {
        if (trap->m_display != display) continue;
        ++trap->m_errors;
        if (event->error_code == BadWindow || event->error_code == BadDrawable) trap->m_gone = true;
        return 0;
    }
    return g_outerHandler ? g_outerHandler(display, event) : 0;
}

int TrapIOErrors(Display* display) {
    // Returning hands over to the display's exit handler (set at Connect).
    for (ErrorTrap* trap = g_innermostTrap; trap != nullptr; trap = trap->m_outer)
        if (trap->m_display == display) return 0;
    return g_outerIOHandler ? g_outerIOHandler(display) : 0;
}

template <typename T>
struct XFreeDeleter {
    void operator()(T* p) const {
        if (p) XFree(p);
    }
};
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter<T>>;

// ---- Pixels ----------------------------------------------------------------

uint32_t EnginePixel(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16;
}

// One colour component of an X pixel, scaled to 0..255.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long max = 0;

    explicit Channel(unsigned long m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    uint32_t operator()(unsigned long pixel) const {
        if (max == 0) return 0;
        return uint32_t(((pixel & mask) >> shift) * 255 / max);
    }
};

std::string Latin1ToUtf8(const unsigned char* text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What the server gave for a window's client area at the last read: the part
// that lay on the screen, left where it arrived (the window's own shared
// segment, or the image Xlib allocated) and converted only where the engine
// samples it. Released by the desktop, which holds the connection.
class X11GameWindow : public IGameWindow {
public:
    int width = 0, height = 0;  // of the client area
    int left = 0, top = 0;      // where the image lies in it
    XImage* image = nullptr;    // nullptr: nothing could be read
    bool shared = false;        // image->data lies in `segment`
    XShmSegmentInfo segment{};
    size_t segmentSize = 0;

    void Take(XImage* read, bool inSegment, int x, int y) {
        image = read;
        shared = inSegment;
        left = x;
        top = y;
        m_direct =
            image->bits_per_pixel == 32 &&
            (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little) &&
            image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
        m_red = Channel(image->red_mask);
        m_green = Channel(image->green_mask);
        m_blue = Channel(image->blue_mask);
    }
    void DropImage() {
        if (image == nullptr) return;
        if (shared) image->data = nullptr;  // the segment's, not the image's
        XDestroyImage(image);
        image = nullptr;
    }

    uint32_t GetPixel(int x, int y) const override {
        if (image == nullptr) return kPixelUnreadable;
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= image->width || y >= image->height) return kPixelUnreadable;
        return Pixel(x, y);
    }
    void GetRegion(int x, int y, int w, int h, uint32_t* out) const override {
        std::fill(out, out + size_t(w) * h, kPixelUnreadable);
        if (image == nullptr) return;
        // Columns [from, to) and rows [rowFrom, rowTo) of the region lie in the image.
        const int from = std::clamp(left - x, 0, w),
                  to = std::clamp(left + image->width - x, from, w);
        const int rowFrom = std::clamp(top - y, 0, h);
        const int rowTo = std::clamp(top + image->height - y, rowFrom, h);
        for (int j = rowFrom; j < rowTo; ++j)
            for (int i = from; i < to; ++i)
                out[size_t(j) * w + i] = Pixel(x + i - left, y + j - top);
    }

private:
    // The pixel at (x, y) of the image, in the engine's colour value.
    uint32_t Pixel(int x, int y) const {
        if (m_direct) {
            uint32_t p;
            std::memcpy(&p, image->data + size_t(y) * image->bytes_per_line + 4 * size_t(x), 4);
            return EnginePixel((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
        const unsigned long p = XGetPixel(image, x, y);
        return EnginePixel(m_red(p), m_green(p), m_blue(p));
    }

    bool m_direct = false;
    Channel m_red{0}, m_green{0}, m_blue{0};
};

constexpr int kClientSearchDepth = 3;

}  // namespace

// ---- The connection ----------------------------------------------------------

struct CX11Desktop::Impl {
    Display* display = nullptr;
    Window root = 0;
    std::string unavailable;
    bool xtest = false;

    bool shm = false;   // reads go through MIT-SHM
    bool lost = false;  // the connection broke: nothing more is asked of it
    std::string shown;  // the display's name, for messages

    Atom netWmName = 0, utf8String = 0;

    std::vector<std::unique_ptr<X11GameWindow>> windows;  // the last FindWindows
    Window clickTarget = 0;

    struct Client {
        Window id = 0;
        XWindowAttributes attributes{};
    };

    ~Impl() {
        if (display == nullptr) return;
        ErrorTrap trap(display);
        for (auto& w : windows) Release(*w);
        trap.CloseDisplay();
    }

    // Whether the connection can be used.
    bool Usable() const { return display != nullptr && !lost; }

    static void ConnectionLost(Display*, void* self) { static_cast<Impl*>(self)->lost = true; }

    void Connect(const std::string& name, bool sharedMemory) {
        const char* wanted = name.empty() ? nullptr : name.c_str();
        display = XOpenDisplay(wanted);
        shown = XDisplayName(wanted);
        if (display == nullptr) {
            unavailable = Reason(shown);
            return;
        }
        XSetIOErrorExitHandler(display, ConnectionLost, this);
        root = DefaultRootWindow(display);
        netWmName = XInternAtom(display, "_NET_WM_NAME", False);
        utf8String = XInternAtom(display, "UTF8_STRING", False);
        int event = 0, error = 0, major = 0, minor = 0;
        xtest = XTestQueryExtension(display, &event, &error, &major, &minor);
        if (!xtest) unavailable = "X11 显示 " + shown + " 不支持 XTEST 扩展，无法点击下注";
        shm = sharedMemory && XShmQueryExtension(display);
    }

    static std::string Reason(const std::string& shown) {
        const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
        const char* sessionType = std::getenv("XDG_SESSION_TYPE");
        const bool wayland = (waylandDisplay && *waylandDisplay) ||
                             (sessionType && std::string(sessionType) == "wayland");
        if (wayland)
            return "实盘需要 X11：这是 Wayland 会话，且连不上 X 显示。请开启 XWayland，"
                   "并让游戏窗口以 X11 窗口运行";
        if (shown.empty()) return "没有 X11 显示（未设置 DISPLAY），无法运行实盘";
        return "无法连接 X11 显示 " + shown + "，无法运行实盘";
    }

    // ---- Finding windows ----

    // The first window at or below `w` that carries a WM_CLASS: the client
    // inside a window manager's frame, or `w` itself without one.
    Window ClientOf(Window w, int depth, std::string& cls) {
        XClassHint hint{};
        if (XGetClassHint(display, w, &hint)) {
            cls = hint.res_class ? hint.res_class : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return w;
        }
        if (depth == 0) return 0;
        Window rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &rootOut, &parent, &children, &count)) return 0;
        XPtr<Window> owned(children);
        for (unsigned i = count; i-- > 0;)
            if (Window c = ClientOf(children[i], depth - 1, cls)) return c;
        return 0;
    }

    // Top-level clients on screen, top of the stacking order first; all with
    // a class when `className` is empty.
    std::vector<Client> Clients(const std::string& className) {
        std::vector<Client> out;
        Window rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, root, &rootOut, &parent, &children, &count)) return out;
        XPtr<Window> owned(children);
        // XQueryTree lists the root's children bottom to top.
        for (unsigned i = count; i-- > 0;) {
            std::string cls;
            const Window client = ClientOf(children[i], kClientSearchDepth, cls);
            if (client == 0 || (!className.empty() && cls != className)) continue;
            Client c;
            c.id = client;
            if (!XGetWindowAttributes(display, client, &c.attributes)) continue;  // gone
            if (c.attributes.override_redirect || c.attributes.map_state != IsViewable) continue;
            out.push_back(c);
        }
        return out;
    }

    // The root window's size now (it follows screen resizes, unlike the
    // Screen that Xlib filled in when it connected); 0 x 0 on failure.
    std::pair<int, int> ScreenSize() {
        Window rootOut = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, root, &rootOut, &x, &y, &w, &h, &border, &depth)) return {0, 0};
        return {int(w), int(h)};
    }
    bool OnScreen(int x, int y) {
        const auto [w, h] = ScreenSize();
        return x >= 0 && y >= 0 && x < w && y < h;
    }

    // ---- Reading pixels ----

    // Gives back what the window's last read holds: its image and its segment.
    void Release(X11GameWindow& w) {
        w.DropImage();
        if (w.segmentSize == 0) return;
        if (!lost) {
            ErrorTrap trap(display);
            XShmDetach(display, &w.segment);
        }
        shmdt(w.segment.shmaddr);
        w.segment = {};
        w.segmentSize = 0;
    }

    // A segment of at least `bytes` for `w`, attached by the server. False
    // (and SHM off for good) when the server cannot share memory with us, as
    // over a network connection.
    bool EnsureSegment(X11GameWindow& w, size_t bytes) {
        if (w.segmentSize >= bytes) return true;
        Release(w);
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return shm = false;
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return shm = false;
        }
        w.segment.shmid = id;
        w.segment.shmaddr = static_cast<char*>(address);
        w.segment.readOnly = False;
        bool attached;
        {
            ErrorTrap trap(display);
            attached = XShmAttach(display, &w.segment) && !trap.Failed();
        }
        // Freed by the system once both sides have detached.
        shmctl(id, IPC_RMID, nullptr);
        if (!attached) {
            shmdt(address);
            w.segment = {};
            return shm = false;
        }
        w.segmentSize = bytes;
        return true;
    }

    // The w x h pixels at (x, y) of window `id` into `into`'s segment;
    // nullptr on failure.
    XImage* SharedImage(Window id, const XWindowAttributes& a, int x, int y, int w, int h,
                        X11GameWindow& into) {
        XImage* image = XShmCreateImage(display, a.visual, unsigned(a.depth), ZPixmap, nullptr,
                                        &into.segment, unsigned(w), unsigned(h));
        if (image == nullptr) return nullptr;
        if (!EnsureSegment(into, size_t(image->bytes_per_line) * h)) {
            XDestroyImage(image);
            return nullptr;
        }
        image->data = into.segment.shmaddr;
        // A failed read is a failed reply: no wait needed to learn of it.
        if (!XShmGetImage(display, id, image, x, y, AllPlanes)) {
            image->data = nullptr;
            XDestroyImage(image);
            return nullptr;
        }
        return image;
    }

    // Reads the client area of window `id` into `into`: the part on screen;
    // the rest reads kPixelUnreadable. False when the window is gone.
    bool Read(Window id, const XWindowAttributes& a, X11GameWindow& into) {
        into.DropImage();
        into.width = a.width;
        into.height = a.height;
        if (a.map_state != IsViewable) return true;
        ErrorTrap trap(display);
        int rootX = 0, rootY = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, id, root, 0, 0, &rootX, &rootY, &child)) return false;
        const auto [screenW, screenH] = ScreenSize();
        // The server reads only what lies on the screen.
        const int left = std::max(0, -rootX), top = std::max(0, -rootY);
        const int right = std::min(a.width, screenW - rootX);
        const int bottom = std::min(a.height, screenH - rootY);
        if (right <= left || bottom <= top) return true;
        const int w = right - left, h = bottom - top;

        if (shm) {
            if (XImage* image = SharedImage(id, a, left, top, w, h, into)) {
                into.Take(image, true, left, top);
                return true;
            }
            if (trap.Gone()) return false;
        }
        XImage* image =
            XGetImage(display, id, left, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        // Without an image: unmapped or moved off screen since it was listed.
        if (image == nullptr) return !trap.Gone();
        into.Take(image, false, left, top);
        return true;
    }

    // ---- Titles ----

    std::string Title(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, w, netWmName, 0, 1024, False, utf8String, &type, &format,
                               &count, &after, &data) == Success) {
            XPtr<unsigned char> owned(data);
            if (type == utf8String && format == 8 && data)
                return std::string(reinterpret_cast<char*>(data), count);
        }
        XTextProperty text{};
        if (!XGetWMName(display, w, &text) || text.value == nullptr) return {};
        XPtr<unsigned char> owned(text.value);
        if (text.format != 8) return {};
        if (text.encoding == XA_STRING) return Latin1ToUtf8(text.value, text.nitems);
        if (text.encoding == utf8String)
            return std::string(reinterpret_cast<char*>(text.value), text.nitems);
        char** list = nullptr;
        int n = 0;
        std::string out;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &n) >= Success && list) {
            for (int i = 0; i < n; ++i) out += list[i];
            XFreeStringList(list);
        }
        return out;
    }

    // ---- Clicking ----

    // Whether the window seen at root point (x, y) is `target` or inside it.
    bool OnTop(Window target, int x, int y) {
        Window w = root;
        for (int depth = 0; depth < 16; ++depth) {
            int lx = 0, ly = 0;
            Window child = 0;
            if (!XTranslateCoordinates(display, root, w, x, y, &lx, &ly, &child)) return false;
            if (child == 0) return false;
            if (child == target) return true;
            w = child;
        }
        return false;
    }
};

// ---- CX11Desktop ---------------------------------------------------------------

CX11Desktop::CX11Desktop(const std::string& displayName, bool sharedMemory)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->Connect(displayName, sharedMemory);
}

CX11Desktop::~CX11Desktop() = default;

std::string CX11Desktop::Unavailable() const {
    if (m_impl->lost) return "与 X11 显示 " + m_impl->shown + " 的连接已断开，无法运行实盘";
    return m_impl->unavailable;
}

bool CX11Desktop::SharedMemory() const {
    return m_impl->shm;
}

void CX11Desktop::FindWindows(std::vector<IGameWindow*>& out, const std::string& className) {
    Impl& x = *m_impl;
    x.clickTarget = 0;
    if (!x.Usable()) return;
    ErrorTrap trap(x.display);
    const auto clients = x.Clients(className);
    while (x.windows.size() < clients.size())
        x.windows.push_back(std::make_unique<X11GameWindow>());
    for (size_t i = clients.size(); i < x.windows.size(); ++i) x.Release(*x.windows[i]);
    for (size_t i = 0; i < clients.size(); ++i) {
        X11GameWindow& window = *x.windows[i];
        // A window that vanished after it was listed reads as unreadable.
        if (!x.Read(clients[i].id, clients[i].attributes, window)) window.DropImage();
        out.push_back(&window);
    }
    if (!clients.empty()) x.clickTarget = clients.front().id;
}

bool CX11Desktop::Click(int x, int y) {
    Impl& d = *m_impl;
    if (!d.Usable() || !d.xtest || d.clickTarget == 0) return false;
    ErrorTrap trap(d.display);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d.display, d.clickTarget, &a)) return false;
    if (a.map_state != IsViewable || x < 0 || y < 0 || x >= a.width || y >= a.height) return false;
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d.display, d.clickTarget, d.root, x, y, &rootX, &rootY, &child))
        return false;
    // Off the screen the pointer would stop at the edge, over something else.
    if (!d.OnScreen(rootX, rootY) || !d.OnTop(d.clickTarget, rootX, rootY)) return false;
    const int screen = XScreenNumberOfScreen(a.screen);
    XTestFakeMotionEvent(d.display, screen, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(d.display, 1, True, CurrentTime);
    XFlush(d.display);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XTestFakeButtonEvent(d.display, 1, False, CurrentTime);
    return !trap.Failed() && !d.lost;
}

std::vector<DesktopWindow> CX11Desktop::ListWindows(const std::string& className) {
    std::vector<DesktopWindow> out;
    Impl& x = *m_impl;
    if (!x.Usable()) return out;
    ErrorTrap trap(x.display);
    for (const auto& c : x.Clients(className))
        out.push_back({uint64_t(c.id), x.Title(c.id), c.attributes.width, c.attributes.height});
    return out;
}

std::optional<WindowPicture> CX11Desktop::Picture(uint64_t id) {
    Impl& x = *m_impl;
    if (!x.Usable() || id == 0 || id > 0xFFFFFFFFu) return std::nullopt;
    ErrorTrap trap(x.display);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x.display, Window(id), &a)) return std::nullopt;
    X11GameWindow window;
    const bool read = x.Read(Window(id), a, window);
    WindowPicture picture;
    picture.Width = window.width;
    picture.Height = window.height;
    picture.Pixels.resize(size_t(window.width) * window.height);
    window.GetRegion(0, 0, window.width, window.height, picture.Pixels.data());
    x.Release(window);
    if (!read) return std::nullopt;
    return picture;
}

}  // namespace vardane

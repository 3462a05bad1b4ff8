// The X11 desktop against a private Xvfb: windows drawn with plain Xlib on a
// second connection, found, read and clicked through the desktop.

#include "x11desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "enginefixture.h"
#include "xvfbserver.h"
#include "xwindows.h"

namespace vardane {
namespace {

using test::XvfbServer;
using test::XWindows;

constexpr const char* kClass = "NativeWindowClass";
// The size of the shared server's screen. The off-screen cases place windows relative to these
// numbers, so the server must be started with them.
constexpr int kScreenW = 1024, kScreenH = 768;

// Packs a colour the way the desktop returns pixels, red in the lowest byte and blue in the third:
// Engine(0, 128, 255) is 0xFF8000. Drawing takes XWindows::Pixel instead, so the two helpers are
// not interchangeable.
uint32_t Engine(int r, int g, int b) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// One X server serves the whole suite, while each test gets its own two connections to it: `x`
// draws windows and receives their events, and `desktop` is the side under test. Because they are
// separate connections, the server sets no order between their requests unless a test waits with
// XSync or an event.
class X11DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer(kScreenW, kScreenH); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The order matters: both connections take their display name from the server, so it is
    // checked first. A failed assertion here makes GoogleTest skip the test body, which can
    // therefore use all three pointers.
    void SetUp() override {
        ASSERT_TRUE(server->ok()) << server->error;
        x = std::make_unique<XWindows>(server->display);
        ASSERT_NE(x->display, nullptr);
        desktop = std::make_unique<CX11Desktop>(server->display);
        ASSERT_EQ(desktop->Unavailable(), "");
    }
    // Runs after each test, so the next one starts without this one's windows on the shared screen
    // and can count windows exactly.
    void TearDown() override {
        desktop.reset();
        x.reset();  // closing the connection destroys its windows
    }

    // A mapped window of `cls` filled with `background`.
    Window Shown(const std::string& cls, int px, int py, int w, int h, unsigned long background) {
        const Window win = x->Create(cls, px, py, w, h, background);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_TRUE(x->Map(win));
        return win;
    }
    // Besides returning the windows, this gives the desktop its click target: Click takes only
    // coordinates, so a test must search before it clicks. The tests use the pointers without
    // deleting them.
    std::vector<IGameWindow*> Find(const std::string& cls = kClass) {
        std::vector<IGameWindow*> out;
        desktop->FindWindows(out, cls);
        return out;
    }
    // Asks ListWindows, not FindWindows, and gives X window ids that compare directly with the
    // Window values returned by Shown.
    std::vector<uint64_t> ListedIds(const std::string& cls = kClass) {
        std::vector<uint64_t> ids;
        for (const auto& w : desktop->ListWindows(cls)) ids.push_back(w.Id);
        return ids;
    }

    static XvfbServer* server;
    std::unique_ptr<XWindows> x;
    std::unique_ptr<CX11Desktop> desktop;
};
XvfbServer* X11DesktopTest::server = nullptr;

// Each window has its own colour, so a pixel read tells which window stands at which place in the
// result. The fourth and last ordinary windows of the class are told from the unmapped one and the
// popup by the count of three.
TEST_F(X11DesktopTest, FindsMappedWindowsOfTheClassTopFirst) {
    const Window a = Shown(kClass, 10, 10, 60, 40, XWindows::Pixel(255, 0, 0));
    Shown("Other", 100, 10, 60, 40, XWindows::Pixel(0, 255, 0));
    const Window c = Shown(kClass, 200, 10, 60, 40, XWindows::Pixel(0, 0, 255));
    x->Create(kClass, 300, 10, 60, 40, 0);  // never mapped
    Shown(kClass, 400, 10, 60, 40, 0);      // on top of the two
    // A popup of the same program, as menus and tooltips are.
    const Window popup = x->Create(kClass, 500, 10, 60, 40, 0, 0, true);
    ASSERT_TRUE(x->Map(popup));

    auto found = Find();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->GetPixel(5, 5), Engine(0, 0, 0));
    // The windows tell themselves apart by colour; stacking is mapping order.
    EXPECT_EQ(found[1]->GetPixel(5, 5), Engine(0, 0, 255));
    EXPECT_EQ(found[2]->GetPixel(5, 5), Engine(255, 0, 0));
    // The listing must use the same top-first order as the search, so index 1 is the blue window
    // and index 2 the red one.
    EXPECT_EQ(ListedIds()[1], c);
    EXPECT_EQ(ListedIds()[2], a);

    XRaiseWindow(x->display, a);
    // Waits until the server has carried out the raise. Without it the desktop's query, sent on
    // another connection, could be answered first and show the old order.
    XSync(x->display, False);
    found = Find();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->GetPixel(5, 5), Engine(255, 0, 0));
    EXPECT_EQ(ListedIds().front(), a);

    EXPECT_EQ(Find("Other").size(), 1u);
    EXPECT_TRUE(Find("nativewindowclass").empty());  // the class is matched exactly
    // The four are the red, green, blue and black windows; the unmapped window and the popup stay
    // out even when no class is asked for.
    EXPECT_EQ(desktop->ListWindows("").size(), 4u);  // every class
}

TEST_F(X11DesktopTest, FindsTheClientInsideAWindowManagerFrame) {
    // A frame without a class holding decorations and the client, as a
    // reparenting window manager makes them.
    const Window frame = x->Create("", 50, 60, 220, 170, XWindows::Pixel(40, 40, 40));
    const Window titleBar = x->Create("", 0, 0, 220, 20, XWindows::Pixel(90, 90, 90), frame);
    ASSERT_TRUE(x->Map(titleBar));
    const Window client = x->Create(kClass, 10, 20, 200, 140, XWindows::Pixel(255, 255, 0), frame);
    ASSERT_TRUE(x->Map(client));
    // The children become viewable only once the frame is mapped. The marker pixel is drawn after
    // that, since drawing into a window that is not viewable is normally lost.
    ASSERT_TRUE(x->Map(frame));
    x->Fill(client, 0, 0, 1, 1, XWindows::Pixel(0, 0, 255));

    const auto found = Find();
    ASSERT_EQ(found.size(), 1u);
    // The id must be the client's own, not that of the top-level frame around it.
    EXPECT_EQ(ListedIds(), std::vector<uint64_t>{client});
    // Client coordinates, not the frame's.
    EXPECT_EQ(found[0]->GetPixel(0, 0), Engine(0, 0, 255));
    EXPECT_EQ(found[0]->GetPixel(199, 139), Engine(255, 255, 0));
    // The client is 200 wide, so 199 is its last column. The frame goes on to the right of it, yet
    // its pixels must not be read as the client's.
    EXPECT_EQ(found[0]->GetPixel(200, 0), kPixelUnreadable);

    ASSERT_TRUE(desktop->Click(30, 40));
    // An X button event carries coordinates relative to the window that receives it, so 30,40 here
    // proves that the frame's offset was added to the click.
    const auto press = x->WaitFor(client, ButtonPress);
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->xbutton.x, 30);
    EXPECT_EQ(press->xbutton.y, 40);
}

TEST_F(X11DesktopTest, PixelsAndRegionsAreWhatWasDrawn) {
    const Window w = Shown(kClass, 30, 40, 120, 90, XWindows::Pixel(255, 255, 255));
    struct Block {
        int x, y, r, g, b;
    };
    // The channels differ within each block, so swapped channels would show. The last block starts
    // at 111,81 and is 9 wide and high, so it ends at 119,89, the last pixel of the 120 by 90
    // window.
    const Block blocks[] = {{0, 0, 200, 10, 20}, {50, 30, 0, 128, 255}, {111, 81, 1, 2, 3}};
    for (const auto& b : blocks) x->Fill(w, b.x, b.y, 9, 9, XWindows::Pixel(b.r, b.g, b.b));

    // Through the shared segment and through one XGetImage alike.
    for (const bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "XGetImage");
        desktop = std::make_unique<CX11Desktop>(server->display, shm);
        // Makes sure the pass really uses the path it names; a quiet fall back to XGetImage would
        // otherwise test the same path twice.
        ASSERT_EQ(desktop->SharedMemory(), shm);
        const auto found = Find();
        ASSERT_EQ(found.size(), 1u);
        const IGameWindow& window = *found[0];
        for (const auto& b : blocks) {
            SCOPED_TRACE(b.x);
            EXPECT_EQ(window.GetPixel(b.x, b.y), Engine(b.r, b.g, b.b));
            EXPECT_EQ(window.GetPixel(b.x + 8, b.y + 8), Engine(b.r, b.g, b.b));
        }
        EXPECT_EQ(window.GetPixel(60, 10), Engine(255, 255, 255));
        EXPECT_EQ(window.GetPixel(-1, 0), kPixelUnreadable);
        EXPECT_EQ(window.GetPixel(0, 90), kPixelUnreadable);

        // Regions inside, across every edge, and wholly outside read as single
        // reads do.
        const int regions[][4] = {
            {46, 26, 9, 9}, {-4, -4, 9, 9}, {115, 85, 9, 9}, {-3, 40, 130, 2}, {200, 200, 3, 3}};
        // The first region spans 46 to 54 across and 26 to 34 down, so it cuts the corner of the
        // block at 50,30. The fourth spans -3 to 126 and leaves the window on both sides at once.
        for (const auto& r : regions) {
            SCOPED_TRACE(::testing::Message() << r[0] << "," << r[1]);
            std::vector<uint32_t> region(size_t(r[2]) * r[3]);
            window.GetRegion(r[0], r[1], r[2], r[3], region.data());
            // Collected row by row, the layout GetRegion must fill. The comparison also covers
            // pixels outside the window, which have to be kPixelUnreadable in both.
            std::vector<uint32_t> singles;
            for (int j = 0; j < r[3]; ++j)
                for (int i = 0; i < r[2]; ++i)
                    singles.push_back(window.GetPixel(r[0] + i, r[1] + j));
            EXPECT_EQ(region, singles);
        }
    }

    // The picture is the one taken by FindWindows: later drawing shows at the
    // next call.
    const IGameWindow& window = *Find()[0];
    // Drawn after the search above, so the window object must still show white here and black only
    // after a new search.
    x->Fill(w, 60, 10, 1, 1, XWindows::Pixel(0, 0, 0));
    EXPECT_EQ(window.GetPixel(60, 10), Engine(255, 255, 255));
    EXPECT_EQ(Find()[0]->GetPixel(60, 10), Engine(0, 0, 0));

    const auto picture = desktop->Picture(w);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->Width, 120);
    EXPECT_EQ(picture->Height, 90);
    // Pixels are stored in rows of the window's width: row 30, column 50 is index 30 * 120 + 50 =
    // 3650, the first pixel of the second block.
    EXPECT_EQ(picture->Pixels[size_t(30) * 120 + 50], Engine(0, 128, 255));
}

TEST_F(X11DesktopTest, PartsOffTheScreenAreUnreadable) {
    struct Case {
        const char* what;
        int x, y;
        int readableX, readableY;  // a readable and, past it, an unreadable pixel
        int offX, offY;
    };
    // The numbers follow from the screen size. At x 1024 - 40 = 984, client column 39 is screen
    // column 1023, the last one, and 40 is off. At -30,-20, client pixel 30,20 is the screen's 0,0
    // and 29,19 lies just before it.
    const Case cases[] = {
        {"past the right edge", kScreenW - 40, 100, 39, 10, 40, 10},
        {"past the bottom edge", 100, kScreenH - 25, 10, 24, 10, 25},
        {"before the left and top edges", -30, -20, 30, 20, 29, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Window w = Shown(kClass, c.x, c.y, 100, 60, XWindows::Pixel(0, 255, 0));
        for (const bool shm : {true, false}) {
            SCOPED_TRACE(shm ? "MIT-SHM" : "XGetImage");
            desktop = std::make_unique<CX11Desktop>(server->display, shm);
            const auto found = Find();
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0]->GetPixel(c.readableX, c.readableY), Engine(0, 255, 0));
            EXPECT_EQ(found[0]->GetPixel(c.offX, c.offY), kPixelUnreadable);
        }
        // The pointer cannot go off the screen: such a click would land at the edge.
        EXPECT_FALSE(desktop->Click(c.offX, c.offY));
        // The desktop here is the one left by the XGetImage pass, whose search made this window
        // its target.
        EXPECT_TRUE(desktop->Click(c.readableX, c.readableY));
        EXPECT_TRUE(x->WaitFor(w, ButtonPress).has_value());
        // The window must be gone before the next case, which expects to find exactly one of the
        // class.
        XDestroyWindow(x->display, w);
        XSync(x->display, False);
    }
    // Wholly off the screen: listed, nothing readable.
    Shown(kClass, kScreenW + 10, 0, 50, 50, XWindows::Pixel(0, 255, 0));
    const auto found = Find();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetPixel(0, 0), kPixelUnreadable);
    EXPECT_FALSE(desktop->Click(5, 5));
}

// Xlib's default error handler ends the process when a request names a window that no longer
// exists. These calls hit that situation on purpose, so reaching the end of the test is itself
// part of the result.
TEST_F(X11DesktopTest, UnmappedAndDestroyedWindowsNeverEndTheProcess) {
    const Window w = Shown(kClass, 10, 10, 80, 60, XWindows::Pixel(255, 0, 0));
    ASSERT_EQ(Find().size(), 1u);

    ASSERT_TRUE(x->Unmap(w));
    // Clicks before searching again, so the target is still the window found while it was mapped.
    EXPECT_FALSE(desktop->Click(5, 5));
    // An unmapped window still exists: its picture has the right size, with all 80 * 60 pixels
    // unreadable. Only a window that does not exist gives nullopt, as checked after the destroy
    // below.
    const auto unmapped = desktop->Picture(w);
    ASSERT_TRUE(unmapped.has_value());
    EXPECT_EQ(unmapped->Width, 80);
    EXPECT_EQ(unmapped->Pixels, std::vector<uint32_t>(80 * 60, kPixelUnreadable));
    EXPECT_TRUE(Find().empty());
    EXPECT_TRUE(ListedIds().empty());

    ASSERT_TRUE(x->Map(w));
    ASSERT_EQ(Find().size(), 1u);
    XDestroyWindow(x->display, w);
    XSync(x->display, False);
    // Again before a new search, so the remembered target is a destroyed window.
    EXPECT_FALSE(desktop->Click(5, 5));
    EXPECT_EQ(desktop->Picture(w), std::nullopt);
    EXPECT_EQ(desktop->Picture(0x3FFFFF), std::nullopt);  // never existed
    EXPECT_TRUE(Find().empty());

    // The connection is still good.
    Shown(kClass, 10, 10, 20, 20, XWindows::Pixel(0, 0, 255));
    const auto found = Find();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetPixel(1, 1), Engine(0, 0, 255));
}

// A global, because an Xlib error handler is a plain function without a user data argument.
int g_otherErrors = 0;
// Returns instead of exiting as Xlib's default handler does, so the process goes on after an
// error; Xlib ignores the value returned.
int CountOtherErrors(Display*, XErrorEvent*) {
    ++g_otherErrors;
    return 0;
}

TEST_F(X11DesktopTest, ErrorsOfOtherConnectionsStillReachTheirHandler) {
    // The toolkit's handler, installed before; the desktop's errors never
    // reach it, and it is in place again after every call.
    const XErrorHandler before = XSetErrorHandler(CountOtherErrors);
    g_otherErrors = 0;
    const Window w = Shown(kClass, 10, 10, 40, 40, 0);
    ASSERT_EQ(Find().size(), 1u);
    XDestroyWindow(x->display, w);
    XSync(x->display, False);
    EXPECT_EQ(desktop->Picture(w), std::nullopt);
    EXPECT_FALSE(desktop->Click(1, 1));
    // Both calls above asked about a destroyed window, and neither may have reached the handler
    // counted here.
    EXPECT_EQ(g_otherErrors, 0);

    XWindowAttributes a;
    // This request waits for its reply, so the error has been delivered and counted by the time
    // the call returns.
    EXPECT_FALSE(XGetWindowAttributes(x->display, w, &a));  // an error on the test's connection
    EXPECT_EQ(g_otherErrors, 1);
    // XSetErrorHandler returns the handler it replaces, so this one call puts the earlier handler
    // back and shows that the counting one was still installed.
    EXPECT_EQ(XSetErrorHandler(before), CountOtherErrors);
}

// Both windows have the class, and the later mapped one is on top, so it is the one that must
// receive the clicks.
TEST_F(X11DesktopTest, ClicksArriveAtClientCoordinatesOfTheTopWindow) {
    const Window under = Shown(kClass, 100, 100, 200, 150, XWindows::Pixel(255, 255, 255));
    const Window top = Shown(kClass, 400, 120, 200, 150, XWindows::Pixel(255, 255, 255));
    ASSERT_EQ(Find().size(), 2u);

    // The first and last points are opposite corners of the 200 by 150 client area, the outermost
    // pixels that may be clicked.
    const int points[][2] = {{0, 0}, {17, 23}, {199, 149}};
    for (const auto& p : points) {
        SCOPED_TRACE(::testing::Message() << p[0] << "," << p[1]);
        ASSERT_TRUE(desktop->Click(p[0], p[1]));
        // The loop relies on WaitFor taking the event it returns; otherwise the next point would
        // be compared with this point's press.
        const auto press = x->WaitFor(top, ButtonPress);
        const auto release = x->WaitFor(top, ButtonRelease);
        ASSERT_TRUE(press && release);
        EXPECT_EQ(press->xbutton.button, 1u);
        EXPECT_EQ(press->xbutton.x, p[0]);
        EXPECT_EQ(press->xbutton.y, p[1]);
        EXPECT_EQ(release->xbutton.x, p[0]);
    }
    EXPECT_FALSE(x->Pending(under, ButtonPress));

    // Outside the client area, or where another window covers it: refused.
    const int outside[][2] = {{-1, 10}, {10, -1}, {200, 10}, {10, 150}};
    for (const auto& p : outside) EXPECT_FALSE(desktop->Click(p[0], p[1]));
    // Covers client pixels 0 to 49 each way, so 10,10 is hidden and 100,100 is not. It appears
    // after the last search, so the desktop has to look at the stacking when it clicks.
    const Window cover = Shown("Other", 400, 120, 50, 50, XWindows::Pixel(0, 0, 0));
    EXPECT_FALSE(desktop->Click(10, 10));
    EXPECT_TRUE(desktop->Click(100, 100));
    EXPECT_TRUE(x->WaitFor(top, ButtonPress).has_value());
    EXPECT_FALSE(x->Pending(cover, ButtonPress));
    // Only the click at 100,100 may have produced a press. With that one taken, an empty queue
    // shows that the refused clicks sent nothing.
    EXPECT_FALSE(x->Pending(top, ButtonPress));

    // Nothing found: nothing to click.
    EXPECT_TRUE(Find("Absent").empty());
    // The white windows are still on the screen, but an empty search must also drop the earlier
    // target.
    EXPECT_FALSE(desktop->Click(10, 10));
}

TEST_F(X11DesktopTest, ListsTitlesInUtf8) {
    const Window utf8 = Shown(kClass, 0, 0, 30, 30, 0);
    x->SetUtf8Title(utf8, "百家乐 桌 3");
    // Set after the UTF-8 title and still not the one listed: the UTF-8 title wins when a window
    // has both.
    x->SetLatin1Title(utf8, "fallback");
    const Window latin1 = Shown(kClass, 40, 0, 64, 32, 0);
    // The byte E9 is é in Latin-1; the listing must turn it into the two bytes of UTF-8.
    x->SetLatin1Title(latin1, "Caf\xE9");
    Shown(kClass, 80, 0, 30, 30, 0);

    const auto windows = desktop->ListWindows(kClass);
    ASSERT_EQ(windows.size(), 3u);
    // The listing is top first, so the windows come in reverse order of creation, beginning with
    // the one that has no title, which gives an empty string.
    EXPECT_EQ(windows[0].Title, "");
    EXPECT_EQ(windows[1].Title, "Café");
    EXPECT_EQ(windows[1].Width, 64);
    EXPECT_EQ(windows[1].Height, 32);
    EXPECT_EQ(windows[2].Title, "百家乐 桌 3");
}

// Starts a server of its own, because it takes the server away and the suite's shared one must
// keep running.
TEST(X11DesktopConnection, ALostServerDoesNotEndTheProcess) {
    auto server = std::make_unique<XvfbServer>(320, 240);
    ASSERT_TRUE(server->ok()) << server->error;
    CX11Desktop desktop(server->display);
    {
        // A window read once, so the desktop holds a shared segment.
        XWindows x(server->display);
        ASSERT_TRUE(x.Map(x.Create(kClass, 0, 0, 50, 50, XWindows::Pixel(255, 0, 0))));
        std::vector<IGameWindow*> found;
        desktop.FindWindows(found, kClass);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->GetPixel(1, 1), Engine(255, 0, 0));
    }
    // Copied while the server object exists; the message checked at the end names this display.
    const std::string display = server->display;
    // By default Xlib ends the process when a connection breaks, so every call below depends on
    // the desktop handling that itself. The drawing connection was closed with the scope above,
    // leaving the desktop's as the one that is lost.
    server.reset();  // the X server goes away

    std::vector<IGameWindow*> found;
    desktop.FindWindows(found, kClass);
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(desktop.Click(1, 1));
    EXPECT_TRUE(desktop.ListWindows("").empty());
    EXPECT_EQ(desktop.Picture(1), std::nullopt);
    EXPECT_EQ(desktop.Unavailable(), "与 X11 显示 " + display + " 的连接已断开，无法运行实盘");
}

// Sets environment variables for one scope and restores them after.
class EnvScope {
public:
    // A null value removes the variable, while an empty string sets it to empty; the cases below
    // need both.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied because setenv may invalidate the pointer from getenv. nullopt
        // records that the variable was not set, which differs from being empty.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope() {
        // Restores backwards, so a name set twice ends at its first value: from a, setting b and
        // then c saves a and b, and undoing puts back b, then a.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(X11DesktopUnavailable, SaysWhyLiveModeCannotRun) {
    struct Case {
        const char* what;
        const char* display;  // the constructor's argument
        const char* envDisplay;
        const char* waylandDisplay;
        const char* sessionType;
        const char* says;
    };
    // An empty display argument leaves the choice to the DISPLAY variable, while :4077 is passed
    // directly. The last column is only a part of the message that must appear in it.
    const Case cases[] = {
        {"no DISPLAY", "", nullptr, nullptr, nullptr, "未设置 DISPLAY"},
        {"empty DISPLAY", "", "", nullptr, "x11", "未设置 DISPLAY"},
        {"display not running", ":4077", nullptr, nullptr, nullptr, "无法连接 X11 显示 :4077"},
        {"Wayland socket, no X", "", nullptr, "wayland-0", nullptr, "Wayland"},
        {"Wayland session, no X", "", nullptr, nullptr, "wayland", "XWayland"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the desktop, so the variables are in place when it connects and are
        // restored after it is gone. All three are set in each case, so the session running the
        // tests has no influence.
        EnvScope env;
        env.Set("DISPLAY", c.envDisplay);
        env.Set("WAYLAND_DISPLAY", c.waylandDisplay);
        env.Set("XDG_SESSION_TYPE", c.sessionType);
        CX11Desktop desktop(c.display);
        EXPECT_NE(desktop.Unavailable().find(c.says), std::string::npos) << desktop.Unavailable();
        // A desktop that could not connect must still answer each call with an empty or failed
        // result.
        std::vector<IGameWindow*> found;
        desktop.FindWindows(found, kClass);
        EXPECT_TRUE(found.empty());
        EXPECT_FALSE(desktop.Click(1, 1));
        EXPECT_TRUE(desktop.ListWindows(kClass).empty());
        EXPECT_EQ(desktop.Picture(1), std::nullopt);
    }
}

TEST_F(X11DesktopTest, XWaylandDisplayIsUsable) {
    // A Wayland session with a working X display (XWayland) runs live mode.
    EnvScope env;
    env.Set("WAYLAND_DISPLAY", "wayland-0");
    env.Set("XDG_SESSION_TYPE", "wayland");
    env.Set("DISPLAY", server->display.c_str());
    // Built without an argument, so the display comes from the DISPLAY variable set above, and the
    // Wayland variables alone must not make it refuse.
    EXPECT_EQ(CX11Desktop().Unavailable(), "");
}

// The engine's own capture path over a real X window: sampling and the road.
TEST_F(X11DesktopTest, EngineReadsTheRoadDrawnInAWindow) {
    test::Stores stores;
    CHarlowServer engine;
    // A reference into the store: the points added through it below are what SelectPlatform later
    // reads.
    CMsgData& platform = stores.points.SetPlatform("P", CMsgData());
    const RgbColor white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    const RgbColor colours[] = {red, blue, green};
    // Words 1, 2 and 3 stand for red, blue and green, in the order of `colours`; the drawing below
    // looks up its colour by the same code minus one.
    for (int word = 1; word <= 3; ++word) {
        MsgPoint ref;
        ref.Id = word;
        ref.Kind = Reference;
        ref.Color = colours[word - 1];
        ref.Word = word;
        platform.ReferencePoints.push_back(ref);
    }
    test::Poke(engine).Settings().PlatformName = "P";

    // Twelve cells, the last two left blank; a cell is drawn a little off
    // colour (as anti-aliasing does), the grid is white.
    const Window w = Shown(kClass, 20, 30, 400, 100, XWindows::Pixel(255, 255, 255));
    const std::vector<int32_t> road = test::Codes("庄闲和庄庄闲闲和庄闲");
    for (int i = 0; i < 12; ++i) {
        MsgPoint cell;
        cell.Id = i + 1;
        cell.Kind = Read;
        cell.X = 20 + 30 * i;
        cell.Y = 50;
        cell.Back = white;
        platform.ReadPoints.push_back(cell);
        // The point has already been added, so the two blank cells are read by the engine although
        // nothing is drawn there.
        if (i >= int(road.size())) continue;
        const RgbColor c = colours[road[i] - 1];
        // A 13 by 13 square centred on the point, reaching 6 pixels each way. With cells 30 apart,
        // white remains between neighbours.
        x->Fill(w, cell.X - 6, cell.Y - 6, 13, 13,
                XWindows::Pixel(c.R ? 230 : 20, c.G ? 230 : 20, c.B ? 230 : 20));
    }
    // No buttons: the platform is refused, its points are taken all the same.
    (void)engine.SelectPlatform(engine.Settings(), stores.points);
    ASSERT_EQ(engine.ReadPoints().size(), 12u);
    const auto found = Find();
    ASSERT_EQ(found.size(), 1u);
    const RgbColor sampled = engine.SampleColor(*found[0], 20 + 30, 50, &white);
    // The second cell was drawn as 20,20,230 and must still come back equal to the pure reference
    // blue.
    EXPECT_EQ(sampled, blue);
    EXPECT_EQ(engine.SampleColor(*found[0], 20 + 30 * 11, 50, &white), white);
    const Road read = engine.ReadRoad(*found[0]);
    std::vector<int32_t> results;
    for (const auto& r : read) results.push_back(r.Result);
    // Twelve cells are read but ten results expected: the blank cells at the end add none.
    EXPECT_EQ(results, road);
}

}  // namespace
}  // namespace vardane

namespace vardane {
namespace {

// A 16-bit server (5-6-5 pixels): reads convert through the visual's masks.
TEST(X11DesktopDepth16, PixelsConvertThroughTheVisualMasks) {
    XvfbServer server(320, 240, 16);
    ASSERT_TRUE(server.ok()) << server.error;
    XWindows x(server.display);
    ASSERT_NE(x.display, nullptr);
    // The raw pixel values below mean these colours only at this depth, so a server that started
    // with another one must stop the test.
    ASSERT_EQ(DefaultDepth(x.display, DefaultScreen(x.display)), 16);
    // Full red is 31 in the top five bits, full green 63 in the middle six and full blue 31 in the
    // low five. Each must read back as 255, so the conversion has to scale: shifting alone would
    // give 248 for red and 252 for green.
    const unsigned long red = 0xF800, green = 0x07E0, blue = 0x001F, white = 0xFFFF;
    const Window w = x.Create(kClass, 300, 10, 40, 30, red);  // partly off the screen
    ASSERT_TRUE(x.Map(w));
    x.Fill(w, 0, 0, 5, 5, green);
    x.Fill(w, 5, 0, 5, 5, blue);
    x.Fill(w, 10, 0, 5, 5, white);
    x.Fill(w, 15, 0, 3, 5, 0);

    for (const bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "XGetImage");
        CX11Desktop desktop(server.display, shm);
        std::vector<IGameWindow*> found;
        desktop.FindWindows(found, kClass);
        ASSERT_EQ(found.size(), 1u);
        const std::vector<uint32_t> expected = {Engine(0, 255, 0),     Engine(0, 0, 255),
                                                Engine(255, 255, 255), Engine(0, 0, 0),
                                                Engine(255, 0, 0),     kPixelUnreadable};
        std::vector<uint32_t> singles;
        // The screen's right edge is at client x 20.
        for (int px : {2, 7, 12, 16, 19, 20}) singles.push_back(found[0]->GetPixel(px, 2));
        EXPECT_EQ(singles, expected);
        std::vector<uint32_t> region(30);
        // One row of 30 pixels, of which the first 20 are on the screen and the other 10 must be
        // marked unreadable, as single reads mark them.
        found[0]->GetRegion(0, 2, 30, 1, region.data());
        for (int i = 0; i < 30; ++i) EXPECT_EQ(region[i], found[0]->GetPixel(i, 2)) << i;
    }
}

}  // namespace
}  // namespace vardane

// The console and monitor windows on the real window system: line input
// typed as window messages, closing top-level and MDI consoles, Escape and
// the clipboard, the frame's menu states and commands, the colours of the
// disassembly rows and the register pane's marks of changed values.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/resources.h"
#include "services/mondims.h"
#include "services/monitor.h"
#include "services/monview.h"
#include "services/platform.h"
#include "win32/console.h"
#include "win32/monwin.h"
#include "win32/ui.h"

namespace {

// Drives the console and monitor windows through the real window system. Input reaches them as
// window messages, sent directly or posted from a timer while a read is waiting, and the results
// come back as returned lines, the shared posted line, menu flags, window titles and pixels. Fake
// sources supply the code, breakpoints and registers to show. Two resources, registered anew for
// each test, carry settings between the tests and the windows, and the fixture closes the windows
// before it frees the registry.
int true_drive = 0;
// Owned here: store_text replaces it and TearDown frees the last one. It holds the layout that
// monwin_close saves.
char *dimensions = nullptr;
int store_int(int value, int) { return true_drive = value, 0; }
int store_text(const char *value, int)
{
    mem_free(dimensions);
    dimensions = mem_strdup(value != nullptr ? value : "");
    return 0;
}
const resource_declaration keys[] = {
    resource_int("DriveTrueEmulation", 0, &true_drive, store_int),
    resource_string("MonitorDimensions", "", &dimensions, store_text),
    RESOURCE_END,
};

// A 1 by 1 popup that is never shown is enough to find out; STATIC is a system class, so nothing
// has to be registered first.
bool have_window_system()
{
    const HWND probe = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

// Breakpoints of the fake view source: enabled at $1000 (the PC) and $1001,
// disabled at $1002.
std::map<uint16_t, int> breaks;
// Every address holds a one-byte NOP, so successive rows are successive addresses. Breakpoint
// states are 0 for none, 1 for disabled and 2 for enabled.
const mon_view_source fake_source = {
    [](int, uint16_t address, unsigned int *length, int *label_shown, void *) {
        *label_shown = 0;
        *length = 1;
        return str_format("%04X: NOP", address);
    },
    [](int, uint16_t address, void *) {
        // Uses find, not the index operator, so asking about an address doesn't add it to the map.
        const auto it = breaks.find(address);
        return it != breaks.end() ? it->second : 0;
    },
    [](int, void *) { return uint16_t(0x1000); },
    [](int, uint16_t a, void *) { breaks[a] = 2; },
    [](int, uint16_t a, void *) { breaks.erase(a); },
    [](int, uint16_t a, void *) { breaks[a] = 2; },
    [](int, uint16_t a, void *) { breaks[a] = 1; },
    nullptr,
};

unsigned int accumulator = 0x12;
// Reads accumulator afresh on each call, so a test can change AC between two paints while XR stays
// the same.
std::vector<mon_register_entry> fake_registers(int)
{
    return {{"AC", accumulator, 8, 0}, {"XR", 0x34, 8, 0}};
}

struct MonitorWindows : ::testing::Test {
    void SetUp() override
    {
        if (!have_window_system()) {
            GTEST_SKIP() << "no window system here";
        }
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(resource_register_table(keys), 0);
        ASSERT_EQ(console_register_class(), 0);
        monwin_set_sources(&fake_source, fake_registers);
        mon_posted_line().reset();
    }
    void TearDown() override
    {
        // Google Test runs TearDown even when SetUp skipped, so there may be no frame. Closing
        // saves the layout as a resource, so it comes before resource_free_registry.
        if (monwin_frame() != nullptr) {
            monwin_close();
        }
        monwin_set_sources(nullptr, nullptr);
        console_destroy_all();
        resource_free_registry();
        mem_free(dimensions);
        dimensions = nullptr;
        true_drive = 0;
        breaks.clear();
    }
};

// Keys typed once the read has begun (a prompt's output takes what is
// queued before), then the window closed when asked.
struct typing {
    HWND window;
    std::string text;
    bool close;
};
// The timer callback gets no pointer of the caller's, so the text waits here; one typing at a
// time.
typing pending;

void CALLBACK type_now(HWND, UINT, UINT_PTR id, DWORD)
{
    // Timers repeat until killed; this makes it fire once.
    KillTimer(nullptr, id);
    for (char c : pending.text) {
        // The cast keeps characters above 0x7F from being sign-extended in WPARAM.
        PostMessageA(pending.window, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 0);
    }
    if (pending.close) {
        // Posted behind the characters, so the window gets them first.
        PostMessageA(pending.window, WM_CLOSE, 0, 0);
    }
}

void type_during_read(HWND window, const char *text, bool close = false)
{
    pending = {window, text, close};
    // With no window given, the system picks the timer's id and passes it to type_now. The
    // callback runs only when this thread dispatches messages, which the read does while it waits.
    SetTimer(nullptr, 0, 50, type_now);
}

// Size of one character in the fixed font, used to turn columns and rows into pixels. The old font
// goes back before the DC is released.
SIZE cell_size()
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    SIZE size = {};
    GetTextExtentPoint32A(dc, " ", 1, &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size;
}

TEST_F(MonitorWindows, TopLevelConsoleReadsTypedLinesAndTypesXWhenClosed)
{
    HWND window = nullptr;
    console_record *console =
        console_open("top", &window, nullptr, nullptr, 0, CW_USEDEFAULT, 0, 0, 0);
    ASSERT_NE(console, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(console->can_stay_open, 1);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 80 * cell_size().cx) << "80 columns";

    type_during_read(window, "m 0200\r");
    EXPECT_EQ(console_read_line(console, "> "), std::optional<std::string>("m 0200"));

    // Closing a top-level console in the middle of a line discards abc and gives x instead.
    type_during_read(window, "abc", true);
    EXPECT_EQ(console_read_line(console, "> "), std::optional<std::string>("x"));
    EXPECT_EQ(console_window(console), nullptr);
}

TEST_F(MonitorWindows, EscapeStopsOutputAndCtrlCCopiesTheMark)
{
    HWND window = nullptr;
    console_record *console =
        console_open("copy", &window, nullptr, nullptr, 0, CW_USEDEFAULT, 0, 0, 0);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console_print(console, "hello %s\n", "world"), 0);
    // Escape (27) is only queued here; the next print finds it and gives up with -1.
    PostMessageA(window, WM_CHAR, 27, 0);
    EXPECT_EQ(console_print(console, "more\n"), -1);
    EXPECT_EQ(console_print(console, "again\n"), 0) << "each print clears the stop";

    const SIZE cell = cell_size();
    const int y = cell.cy / 2;
    // A drag from column 0 to column 4, both included, marks the five letters of hello; y lies in
    // the middle of the first row. Character 3, sent afterwards, is Ctrl+C.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, y));
    SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(4 * cell.cx + 1, y));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(4 * cell.cx + 1, y));
    SendMessageA(window, WM_CHAR, 3, 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(static_cast<const char *>(GlobalLock(data)), "hello");
    GlobalUnlock(data);
    CloseClipboard();
}

// A frame with an MDI client of its own.
LRESULT CALLBACK test_frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_CREATE, since messages such as WM_NCCREATE arrive earlier.
    static HWND client = nullptr;
    if (message == WM_CREATE) {
        CLIENTCREATESTRUCT ccs = {nullptr, 50000};
        client = CreateWindowA("MdiClient", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, window,
                               nullptr, GetModuleHandleA(nullptr), &ccs);
        SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(client));
    }
    return DefFrameProcA(window, client, message, wparam, lparam);
}

TEST_F(MonitorWindows, ClosingAnMdiConsoleEndsTheReadWithNoLine)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = test_frame_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "tavo_monwin_test_frame";
    RegisterClassA(&wc);
    HWND frame = CreateWindowA("tavo_monwin_test_frame", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 500,
                               400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(frame, nullptr);
    HWND client = HWND(GetWindowLongPtrA(frame, GWLP_USERDATA));
    HWND window = nullptr;
    console_record *console = console_open("mdi", &window, nullptr, client, 0, 0, 0, 300, 200);
    ASSERT_NE(console, nullptr);
    // No return character, so the line is unfinished when the close arrives. An MDI console then
    // gives no line, where a top-level one gives x.
    type_during_read(window, "t 0 10", true);
    EXPECT_EQ(console_read_line(console, "> "), std::nullopt);
    EXPECT_EQ(console_window(console), nullptr);
    // The window must go first: a class that still has a window can't be unregistered.
    DestroyWindow(frame);
    UnregisterClassA("tavo_monwin_test_frame", GetModuleHandleA(nullptr));
}

bool greyed(HMENU menu, int id)
{
    return (GetMenuState(menu, UINT(id), MF_BYCOMMAND) & MF_GRAYED) != 0;
}
bool checked(HMENU menu, int id)
{
    return (GetMenuState(menu, UINT(id), MF_BYCOMMAND) & MF_CHECKED) != 0;
}

TEST_F(MonitorWindows, FrameGreysItemsWithoutFunctionAndPostsCommandLines)
{
    console_record *console = monwin_open();
    HWND frame = monwin_frame();
    ASSERT_NE(frame, nullptr);
    char title[64] = {};
    GetWindowTextA(frame, title, sizeof title);
    EXPECT_STREQ(title, "TAVO monitor");
    ASSERT_NE(console_window(console), nullptr) << "an empty key opens the console pane";
    EXPECT_TRUE(IsZoomed(console_window(console)));

    HMENU menu = GetMenu(frame);
    for (int id : {42000, 42001, 42002, 42004, 42005, 42009, 42010, 42011, 42013}) {
        EXPECT_TRUE(greyed(menu, id)) << id;
    }
    for (int id : {42003, 42006, 42007, 42008, 42012, 42014, 42015}) {
        EXPECT_FALSE(greyed(menu, id)) << id;
    }
    EXPECT_TRUE(checked(menu, 42015));

    const std::pair<int, const char *> commands[] = {
        {42006, "z"}, {42007, "n"}, {42008, "ret"}, {42003, "x"}, {40001, "x"}};
    for (const auto &[id, line] : commands) {
        // Cleared each time so that a line left by the command before can't pass for this one's;
        // two commands in a row post x.
        mon_posted_line().reset();
        SendMessageA(frame, WM_COMMAND, WPARAM(id), 0);
        EXPECT_EQ(mon_posted_line(), std::optional<std::string>(line)) << id;
    }
    mon_posted_line().reset();
    SendMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(mon_posted_line(), std::optional<std::string>("x"));
    EXPECT_NE(monwin_frame(), nullptr) << "closing posts x, the monitor closes the frame";

    // 42015 switches the console pane off; printing then still returns 0, but the text is dropped.
    SendMessageA(frame, WM_COMMAND, 42015, 0);
    EXPECT_FALSE(checked(menu, 42015));
    EXPECT_EQ(monwin_print("dropped"), 0);
    mon_posted_line().reset();
    // Posted, not sent, so the command is still queued when the read starts. Without a console the
    // read returns no line, and z stays in the posted line for the caller.
    PostMessageA(frame, WM_COMMAND, 42006, 0);
    EXPECT_EQ(monwin_read_line("> ", &mon_posted_line()), std::nullopt);
    EXPECT_EQ(mon_posted_line(), std::optional<std::string>("z"));
}

TEST_F(MonitorWindows, MemorySpaceItemsFollowTrueDriveEmulation)
{
    monwin_open();
    HMENU menu = GetMenu(monwin_frame());
    SendMessageA(monwin_frame(), WM_COMMAND, 42014, 0);
    HWND pane = FindWindowA("TAVO:Monitor:Dis", nullptr);
    ASSERT_NE(pane, nullptr);

    // With emulation off all three items are greyed and the check falls on 42016, though drive 8
    // was asked for.
    resource_set_value("DriveTrueEmulation", 0);
    monwin_update_memspace_menu(pane, MON_SPACE_DISK8);
    for (int id : {42016, 42017, 42018}) {
        EXPECT_TRUE(greyed(menu, id)) << id;
        EXPECT_EQ(checked(menu, id), id == 42016) << id;
    }
    resource_set_value("DriveTrueEmulation", 1);
    monwin_update_memspace_menu(pane, MON_SPACE_DISK8);
    for (int id : {42016, 42017, 42018}) {
        EXPECT_FALSE(greyed(menu, id)) << id;
        EXPECT_EQ(checked(menu, id), id == 42017) << id;
    }
    char title[64] = {};
    GetWindowTextA(pane, title, sizeof title);
    EXPECT_STREQ(title, "Disassembly:Drive 8");
}

// GetPixel gives CLR_INVALID for a point outside the visible area, so the window has to be in
// view.
COLORREF pixel(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
}

TEST_F(MonitorWindows, DisassemblyRowsShowBreakpointColours)
{
    breaks = {{0x1000, 2}, {0x1001, 2}, {0x1002, 1}};
    monwin_open();
    SendMessageA(monwin_frame(), WM_COMMAND, 42014, 0);
    HWND pane = FindWindowA("TAVO:Monitor:Dis", nullptr);
    ASSERT_NE(pane, nullptr);
    SetWindowPos(pane, HWND_TOP, 0, 0, 300, 300, SWP_SHOWWINDOW);
    InvalidateRect(pane, nullptr, FALSE);
    UpdateWindow(pane);
    RECT client;
    GetClientRect(pane, &client);
    HDC dc = GetDC(pane);
    TEXTMETRICA metrics = {};
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(pane, dc);
    // Near the right edge, past the end of the short text, so the pixel shows the row's
    // background.
    const int x = client.right - 3;
    // $1000 is both the PC and an enabled breakpoint and has a colour of its own; $1001 is
    // enabled, $1002 disabled and $1003 plain.
    const COLORREF expected[] = {RGB(0, 128, 128), RGB(255, 0, 0), RGB(255, 255, 0),
                                 RGB(255, 255, 255)};
    for (int row = 0; row < 4; row++) {
        // Samples the middle of each row: with a height of 16, row 2 is read at 2 x 16 + 8 = 40.
        EXPECT_EQ(pixel(pane, x, row * metrics.tmHeight + metrics.tmHeight / 2), expected[row])
            << "row " << row;
    }
}

// Counts the pixels of a colour in the rectangle.
int count_colour(HWND window, RECT r, COLORREF colour)
{
    int n = 0;
    HDC dc = GetDC(window);
    for (int y = r.top; y < r.bottom; y++) {
        for (int x = r.left; x < r.right; x++) {
            n += GetPixel(dc, x, y) == colour ? 1 : 0;
        }
    }
    ReleaseDC(window, dc);
    return n;
}

TEST_F(MonitorWindows, RegisterPaneMarksChangedValuesRed)
{
    // TearDown leaves this variable alone and the test ends with 0x13, so a repeated run needs it
    // set back.
    accumulator = 0x12;
    monwin_open();
    SendMessageA(monwin_frame(), WM_COMMAND, 42012, 0);
    HWND pane = FindWindowA("TAVO:Monitor:Reg", nullptr);
    ASSERT_NE(pane, nullptr);
    const auto repaint = [&] {
        InvalidateRect(pane, nullptr, FALSE);
        ui_dispatch_pending();
        UpdateWindow(pane);
    };
    repaint();
    RECT client;
    GetClientRect(pane, &client);
    const RECT values = {0, client.bottom / 2, client.right, client.bottom};
    const RECT first = {0, client.bottom / 2, client.right / 2, client.bottom};
    const RECT second = {client.right / 2, client.bottom / 2, client.right, client.bottom};
    const COLORREF red = RGB(255, 0, 0);
    EXPECT_GT(count_colour(pane, values, red), 0) << "all values show changed at first";

    monwin_remember_state();
    repaint();
    EXPECT_EQ(count_colour(pane, values, red), 0) << "black after remember-state";

    accumulator = 0x13;
    repaint();
    EXPECT_GT(count_colour(pane, first, red), 0) << "the changed accumulator";
    EXPECT_EQ(count_colour(pane, second, red), 0) << "the unchanged X register";
}

TEST_F(MonitorWindows, LayoutIsSavedAndRestored)
{
    monwin_open();
    SendMessageA(monwin_frame(), WM_COMMAND, 42014, 0);
    // A position and size to recognise later: monwin_close saves them in MonitorDimensions, and
    // the second monwin_open restores them.
    MoveWindow(monwin_frame(), 40, 30, 500, 380, TRUE);
    monwin_close();
    const std::vector<uint8_t> bytes = monwin_dimensions_decode(dimensions);
    const monwin_layout layout = monwin_layout_parse(bytes);
    ASSERT_TRUE(layout.usable) << dimensions;
    ASSERT_EQ(layout.panes.size(), 2u);
    // Checking the sum lets the two panes be saved in either order.
    EXPECT_EQ(layout.panes[0].kind + layout.panes[1].kind, 3) << "console and disassembly";

    monwin_open();
    RECT frame;
    GetWindowRect(monwin_frame(), &frame);
    EXPECT_EQ(frame.left, 40);
    EXPECT_EQ(frame.top, 30);
    EXPECT_EQ(frame.right - frame.left, 500);
    // No command opened this pane the second time; it comes from the saved layout.
    EXPECT_NE(FindWindowA("TAVO:Monitor:Dis", nullptr), nullptr);
}

}  // namespace

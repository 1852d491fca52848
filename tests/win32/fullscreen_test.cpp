// Full screen on the real window system: entering and leaving at the screen's
// own size, a failed mode switch, dialogs in large and small modes, nested
// suspensions, the refresh measure and the settings page.
#include <gtest/gtest.h>

#include <windows.h>

#include <prsht.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/resources.h"
#include "services/platform.h"
#include "video/canvas/canvas.h"
#include "win32/canvas.h"
#include "win32/fullscreen.h"
#include "win32/host.h"
#include "win32/statusbar.h"
#include "win32/ui.h"

namespace {

// The parts of a window that full screen changes, taken together so that the state before entering
// can be compared with the state after leaving.
struct window_state {
    LONG style;
    RECT rect;
    HMENU menu;
    bool topmost;
};

// Topmost is not a plain style bit: it is read from the extended style, while the caption is part
// of the ordinary one.
window_state state_of(HWND window)
{
    window_state s{};
    s.style = GetWindowLongA(window, GWL_STYLE);
    GetWindowRect(window, &s.rect);
    s.menu = GetMenu(window);
    s.topmost = (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    return s;
}

// RECT has no comparison operator of its own, so the four edges are compared one by one.
bool same_rect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The cursor's display counter: 0 shows it, below 0 hides it.
int cursor_count()
{
    // ShowCursor is the way to learn the counter, and it changes it. From -1, ShowCursor(TRUE)
    // returns 0, less 1 gives the old -1, and the second call puts the counter back.
    const int count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    return count;
}

// The odd start value remains when the lookup fails, so a key that is not registered cannot be
// mistaken for 0 or 1.
int key(const char *name)
{
    int value = -12345;
    resource_get_value(name, &value);
    return value;
}

// What the program looked like while a message box was up.
struct box_seen {
    std::string title;
    std::string text;
    // The state of the emulation window behind the box, not of the box itself.
    window_state window;
    int enabled;
    int suspensions;
    int cursor;
};

// These are globals because the timer and enumeration callbacks are plain functions with no way to
// reach the fixture. SetUp renews them for each test.
HWND emulation_window;
std::vector<box_seen> boxes;
// A box stays visible until its posted IDOK is handled, and the timer may tick again before that.
// Remembering the handle keeps one box from being recorded twice.
std::set<HWND> answered;

// Gathers the text of the box's children, one per line, skipping those without any. Button
// captions are gathered too, so tests search this text and do not compare it whole.
BOOL CALLBACK collect_text(HWND child, LPARAM out)
{
    char text[512];
    if (GetWindowTextA(child, text, sizeof text) > 0) {
        *reinterpret_cast<std::string *>(out) += text,
            *reinterpret_cast<std::string *>(out) += "\n";
    }
    return TRUE;
}

// Records the program's state as it is while the box is up, then presses OK. It returns TRUE in
// both cases so that the remaining windows of the thread are looked at as well.
BOOL CALLBACK answer_box(HWND window, LPARAM)
{
    char name[32];
    // "#32770" is the window class of dialogs, message boxes included. The settings page has the
    // same class, but it is created without WS_VISIBLE, so the visibility check passes over it.
    if (!IsWindowVisible(window) || GetClassNameA(window, name, sizeof name) == 0 ||
        std::strcmp(name, "#32770") != 0 || answered.count(window) != 0) {
        return TRUE;
    }
    answered.insert(window);
    box_seen seen{};
    char title[256];
    GetWindowTextA(window, title, sizeof title);
    seen.title = title;
    EnumChildWindows(window, collect_text, reinterpret_cast<LPARAM>(&seen.text));
    seen.window = state_of(emulation_window);
    seen.enabled = key("FullscreenEnabled");
    seen.suspensions = fullscreen_suspension_count();
    seen.cursor = cursor_count();
    boxes.push_back(seen);
    // Posted and not sent, so the box closes from its own loop after this callback has returned.
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

// Runs in the modal loop of every box the program opens.
void CALLBACK box_timer(HWND, UINT, UINT_PTR, DWORD)
{
    // Limited to the windows of this thread, so dialogs of other programs on the same screen are
    // neither recorded nor answered.
    EnumThreadWindows(GetCurrentThreadId(), answer_box, 0);
}

// Counting stand-ins for the DirectDraw calls; the display-mode switch can
// be made to fail, to succeed without switching, or be the real one.
enum class mode_switch { real, fail, pretend };
// Read at the moment of the switch, so a test has to set it before it toggles full screen.
mode_switch switch_behaviour;
int vblank_waits;
int refresh_measures;
int mode_switches;

HRESULT counted_set_display_mode(IDirectDraw2 *dd2, int width, int height, int bitdepth,
                                 int refresh_rate)
{
    // Counted before the behaviour is looked at, so refused and pretended switches count as well.
    mode_switches++;
    switch (switch_behaviour) {
    case mode_switch::fail:
        return DDERR_UNSUPPORTED;
    case mode_switch::pretend:
        return DD_OK;
    case mode_switch::real:
        break;
    }
    return dd2->SetDisplayMode(DWORD(width), DWORD(height), DWORD(bitdepth), DWORD(refresh_rate),
                               0);
}

// Returns at once, so the number of waits can be checked without spending the time of real screen
// refreshes.
HRESULT counted_wait_vblank(IDirectDraw *)
{
    vblank_waits++;
    return DD_OK;
}

// The fixed 72.5 is what the canvas must show in full screen, which tells a measured rate apart
// from the one it had on the desktop.
float counted_measure(video_canvas *)
{
    refresh_measures++;
    return 72.5f;
}

// Handed over by address in SetUp, so it has to live as long as the program may call through it.
// TearDown passes null to withdraw it.
constexpr fullscreen_ddraw_calls counted_calls{counted_set_display_mode, counted_wait_vblank,
                                               counted_measure};

class FullscreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a window system nothing here can be shown; the window
        // system tests run this program on a virtual screen.
        static const bool have_display = [] {
            // Creating a tiny hidden window is the test for a window system. The static
            // initialiser runs it once and the later tests reuse the answer.
            HWND probe = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
            if (probe == nullptr) {
                return false;
            }
            DestroyWindow(probe);
            return true;
        }();
        if (!have_display) {
            GTEST_SKIP() << "no window system here";
        }
        host_set_instance(GetModuleHandleA(nullptr), nullptr, SW_SHOWNORMAL);
        resource_init_registry("C64");
        // Settings have to be registered before the defaults can be given to them, and the
        // defaults are in place before the windows are set up.
        ASSERT_EQ(ui_register_settings(), 0);
        ASSERT_EQ(hostvideo_register_resources(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(ui_setup_windows(nullptr, nullptr), 0);
        boxes.clear();
        // Windows may give a new box the handle of one long closed. A handle left over from an
        // earlier test would make answer_box ignore that box, and its modal loop would not end.
        answered.clear();
        // A timer without a window is dispatched by whichever message loop the thread is running,
        // a message box's own included. It starts before the canvas is made, so an unexpected box
        // there is answered and then caught by the check at the end.
        timer = SetTimer(nullptr, 0, 20, box_timer);
        // Fills the list of modes that screen_mode searches. TearDown releases it.
        fullscreen_enumerate();
        // Taken while the desktop's own mode is in force, as the measure for all later comparisons
        // of size.
        screen_width = GetSystemMetrics(SM_CXSCREEN);
        screen_height = GetSystemMetrics(SM_CYSCREEN);
        HDC dc = GetDC(nullptr);
        desktop_depth = GetDeviceCaps(dc, BITSPIXEL);
        ReleaseDC(nullptr, dc);

        switch_behaviour = mode_switch::real;
        vblank_waits = refresh_measures = mode_switches = 0;
        fullscreen_set_ddraw_calls(&counted_calls);

        canvas = video_allocate_canvas();
        unsigned int width = 384, height = 272;
        ASSERT_NE(hostcanvas_create(canvas, &width, &height, 1), nullptr);
        window = emulation_window = ui_main_window();
        ASSERT_NE(hostcanvas_find_window(window, nullptr), nullptr);
        // The test program has no menu resource: give the window one.
        HMENU menu = CreateMenu();
        // With a menu present, a null menu can serve as a sign of full screen, and its return as a
        // sign that the window is back.
        AppendMenuA(menu, MF_STRING, IDM_TOGGLE_FULLSCREEN, "Fullscreen\tAlt+D");
        SetMenu(window, menu);
        pump();
        // The rate of the canvas in a window, which has to come back each time full screen is
        // left.
        desktop_refresh = canvas->refresh_rate;
        ASSERT_TRUE(boxes.empty()) << boxes[0].title << ": " << boxes[0].text;
    }

    void TearDown() override
    {
        // The framework calls TearDown after a skipped SetUp too, when there is nothing to take
        // down.
        if (IsSkipped()) {
            return;
        }
        // A test that stopped at a failed ASSERT may still be in full screen. Leaving it comes
        // first, while the window, the canvas and the counting calls are still there.
        if (key("FullscreenEnabled") != 0) {
            fullscreen_toggle(window);
        }
        fullscreen_set_ddraw_calls(nullptr);
        KillTimer(nullptr, timer);
        statusbar_destroy_all();
        hostcanvas_destroy(canvas);
        // The window's WM_DESTROY posted a quit message: it must not end the
        // next test's message boxes.
        MSG msg;
        // The messages are removed without being dispatched, since the window they were meant for
        // has been destroyed.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        fullscreen_free_modes();
        ui_free_settings();
        resource_free_registry();
    }

    // Handles what is waiting in the queue and returns without blocking. The tests call it after a
    // toggle so that they look at the window once its messages have been worked off. A quit
    // message is dropped and does not stop the loop.
    static void pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // Sets the keys and switches nothing by itself. The refresh rate returns to 0 each time, so a
    // test that wants another rate has to set it after this call.
    void set_mode(int width, int height, int bitdepth)
    {
        resource_set_value("FullscreenWidth", width);
        resource_set_value("FullscreenHeight", height);
        resource_set_value("FullscreenBitdepth", bitdepth);
        resource_set_value("FullscreenRefreshRate", 0);
    }

    // A listed mode of the screen's own size, the desktop's depth first.
    bool screen_mode(int *bitdepth)
    {
        int found = 0;
        for (const fullscreen_mode &m : fullscreen_modes()) {
            if (m.width != screen_width || m.height != screen_height) {
                continue;
            }
            // The first mode of the right size is taken, and a later one replaces it only if it
            // has the desktop's depth. With a desktop of 32 bits and modes of 16, 24 and 32, found
            // goes 16, 16, 32.
            if (found == 0 || m.bitdepth == desktop_depth) {
                found = m.bitdepth;
            }
        }
        *bitdepth = found;
        return found != 0;
    }

    // A failed ASSERT in here leaves only this function and not the test that called it. The
    // failure is still recorded.
    void enter_at_screen_size()
    {
        int bitdepth = 0;
        ASSERT_TRUE(screen_mode(&bitdepth))
            << "no mode of " << screen_width << "x" << screen_height;
        set_mode(screen_width, screen_height, bitdepth);
        fullscreen_toggle(window);
        pump();
        ASSERT_EQ(key("FullscreenEnabled"), 1);
    }

    // Checks the whole way back to a window. The cursor counter must be exactly 0: a higher or
    // lower value would mean that showing and hiding were not balanced.
    void expect_restored(const window_state &before, const char *what)
    {
        const window_state after = state_of(window);
        EXPECT_EQ(after.style, before.style) << what;
        EXPECT_TRUE(same_rect(after.rect, before.rect))
            << what << ": " << after.rect.left << "," << after.rect.top << " " << after.rect.right
            << "," << after.rect.bottom;
        EXPECT_EQ(after.menu, before.menu) << what;
        EXPECT_FALSE(after.topmost) << what;
        EXPECT_GT(statusbar_height(), 0) << what;
        EXPECT_EQ(cursor_count(), 0) << what;
    }

    // The right and bottom edges may lie beyond the screen but not short of it, so they are
    // compared with "at least", while the top left corner must be exact.
    void expect_full_screen(const char *what)
    {
        const window_state s = state_of(window);
        // Only the caption: some DirectDraw drivers give an exclusive window
        // a system menu of their own.
        EXPECT_EQ(s.style & WS_CAPTION, 0) << what;
        EXPECT_EQ(s.menu, nullptr) << what;
        EXPECT_TRUE(s.topmost) << what;
        EXPECT_EQ(s.rect.left, 0) << what;
        EXPECT_EQ(s.rect.top, 0) << what;
        EXPECT_GE(s.rect.right, screen_width) << what;
        EXPECT_GE(s.rect.bottom, screen_height) << what;
        EXPECT_EQ(statusbar_height(), 0) << what;
        EXPECT_LT(cursor_count(), 0) << what;
    }

    UINT_PTR timer = 0;
    video_canvas *canvas = nullptr;
    HWND window = nullptr;
    int screen_width = 0, screen_height = 0, desktop_depth = 0;
    float desktop_refresh = 0.0f;
};

TEST_F(FullscreenTest, ScreenModesAreListed)
{
    EXPECT_FALSE(fullscreen_device_names().empty());
    int bitdepth = 0;
    EXPECT_TRUE(screen_mode(&bitdepth)) << "no mode of " << screen_width << "x" << screen_height;
}

TEST_F(FullscreenTest, EnteringAndLeavingAtTheScreenSizeRestoresTheWindow)
{
    const window_state before = state_of(window);
    // These three make sure that there is a caption, a menu and a status bar to lose. Otherwise
    // the checks in full screen would pass without showing anything.
    ASSERT_NE(before.style & WS_CAPTION, 0);
    ASSERT_NE(before.menu, nullptr);
    ASSERT_GT(statusbar_height(), 0);

    // The second round enters the same mode again, which is what shows whether the first
    // measurement is kept.
    for (int round = 0; round < 2; round++) {
        enter_at_screen_size();
        expect_full_screen("entered");
        EXPECT_FLOAT_EQ(canvas->refresh_rate, 72.5f);
        fullscreen_toggle(window);
        pump();
        EXPECT_EQ(key("FullscreenEnabled"), 0);
        expect_restored(before, "left");
        EXPECT_FLOAT_EQ(canvas->refresh_rate, desktop_refresh);
    }
    // The mode settles and is measured once; the second entry reuses it.
    EXPECT_EQ(mode_switches, 2);
    // Both rounds switch the mode, but the 50 waits belong to the first alone. Had the second
    // waited too, this would be 100.
    EXPECT_EQ(vblank_waits, 50);
    EXPECT_EQ(refresh_measures, 1);
    EXPECT_TRUE(boxes.empty()) << boxes[0].title << ": " << boxes[0].text;
}

TEST_F(FullscreenTest, AFailedModeSwitchRestoresEverythingBeforeItReports)
{
    struct row {
        const char *what;
        mode_switch behaviour;
        bool other_size;  // a size the screen does not have fails for real
    };
    const row rows[] = {
        {"driver refuses", mode_switch::fail, false},
        {"size the screen lacks", mode_switch::real, true},
    };
    const window_state before = state_of(window);
    for (const row &r : rows) {
        boxes.clear();
        int bitdepth = 0;
        ASSERT_TRUE(screen_mode(&bitdepth));
        if (r.other_size) {
            // Each side is picked to differ from the screen's: a screen of 800x600 gets 640x480,
            // and one of 1024x768 gets 800x600.
            set_mode(screen_width == 800 ? 640 : 800, screen_height == 600 ? 480 : 600, bitdepth);
        } else {
            set_mode(screen_width, screen_height, bitdepth);
        }
        switch_behaviour = r.behaviour;
        resource_set_value("FullScreenEnabled", 0);
        fullscreen_toggle(window);
        pump();
        EXPECT_EQ(key("FullscreenEnabled"), 0) << r.what;
        expect_restored(before, r.what);
        // A refused switch must not get as far as measuring, or a rate would be kept for a mode
        // that was never shown.
        EXPECT_EQ(refresh_measures, 0) << r.what;
        EXPECT_FLOAT_EQ(canvas->refresh_rate, desktop_refresh) << r.what;
        // Exactly one box per failure, checked with ASSERT because the first entry is read next.
        ASSERT_EQ(boxes.size(), 1u) << r.what;
        const box_seen &box = boxes[0];
        EXPECT_EQ(box.title, "TAVO Error!") << r.what;
        EXPECT_NE(box.text.find("Cannot switch to full screen"), std::string::npos)
            << r.what << ": " << box.text;
        // Already a window again while the box is up.
        EXPECT_EQ(box.enabled, 0) << r.what;
        EXPECT_EQ(box.window.style & ~WS_DISABLED, before.style)
            << r.what;  // a box disables its owner
        EXPECT_EQ(box.window.menu, before.menu) << r.what;
        EXPECT_FALSE(box.window.topmost) << r.what;
        // A counter of 0 means that the cursor is back for the user to answer the box with.
        EXPECT_EQ(box.cursor, 0) << r.what;
    }
    // Nothing of the failures stays behind: a good switch measures afresh.
    switch_behaviour = mode_switch::real;
    // The box of the last failure is dropped here, so the check at the end speaks for the good
    // switch alone.
    boxes.clear();
    enter_at_screen_size();
    expect_full_screen("after the failures");
    EXPECT_EQ(refresh_measures, 1);
    EXPECT_TRUE(boxes.empty()) << boxes[0].title << ": " << boxes[0].text;
}

TEST_F(FullscreenTest, ABoxInALargeModeShowsInFullScreenWithTheCursor)
{
    ASSERT_GE(screen_width, 640);
    enter_at_screen_size();
    // The counter is compared with its own value in full screen, since the hidden state is any
    // number below 0. The box raises it by one, from -1 to 0 for example, and must lower it again.
    const int hidden = cursor_count();
    ui_message_box("Still in full screen?", "TAVO question", MB_OK);
    pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].window.style & WS_CAPTION, 0);
    EXPECT_TRUE(boxes[0].window.topmost);
    // No suspension: a mode this large has room for the box, so full screen is not left.
    EXPECT_EQ(boxes[0].suspensions, 0);
    EXPECT_EQ(boxes[0].cursor, hidden + 1);
    EXPECT_EQ(cursor_count(), hidden);
    expect_full_screen("after the box");
}

TEST_F(FullscreenTest, SmallModesLeaveForBoxesAndReturnAfterTheLastSuspension)
{
    // The screen cannot really switch to 320x240: the driver only pretends.
    switch_behaviour = mode_switch::pretend;
    set_mode(320, 240, desktop_depth);
    const window_state before = state_of(window);
    fullscreen_toggle(window);
    pump();
    ASSERT_EQ(key("FullscreenEnabled"), 1);
    // The screen keeps its real size in a pretended switch, so the missing menu is taken as the
    // mark of full screen here.
    EXPECT_EQ(state_of(window).menu, nullptr);

    ui_message_box("A box", "TAVO question", MB_OK);
    pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].window.style & ~WS_DISABLED, before.style);
    EXPECT_EQ(boxes[0].window.menu, before.menu);
    EXPECT_EQ(boxes[0].suspensions, 1);
    EXPECT_EQ(boxes[0].cursor, 0);
    EXPECT_EQ(state_of(window).menu, nullptr) << "full screen after the box";
    EXPECT_EQ(fullscreen_suspension_count(), 0);

    // A box while the monitor holds full screen off: back only when the
    // monitor closes too.
    fullscreen_suspend(window);
    ui_message_box("Another box", "TAVO question", MB_OK);
    pump();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].suspensions, 2);
    EXPECT_EQ(state_of(window).menu, before.menu) << "still suspended after the box";
    EXPECT_EQ(fullscreen_suspension_count(), 1);
    fullscreen_resume(window);
    pump();
    EXPECT_EQ(state_of(window).menu, nullptr) << "full screen after the last suspension";
    EXPECT_EQ(fullscreen_suspension_count(), 0);
    // One switch for entering, one for the return after the first box and one after the last
    // resume. The mode stays the same throughout, so it is measured once.
    EXPECT_EQ(mode_switches, 3);
    EXPECT_EQ(refresh_measures, 1);
}

TEST_F(FullscreenTest, ADialogUndoesWhatItDidEvenWhenTheModeChangesMeanwhile)
{
    switch_behaviour = mode_switch::pretend;
    struct row {
        const char *what;
        int width_at_begin, width_at_end;
    };
    // The height follows as three quarters of the width, which makes the two modes 320x240 and
    // 800x600.
    const row rows[] = {
        {"small to large", 320, 800},
        {"large to small", 800, 320},
    };
    for (const row &r : rows) {
        set_mode(r.width_at_begin, r.width_at_begin * 3 / 4, desktop_depth);
        fullscreen_toggle(window);
        pump();
        ASSERT_EQ(key("FullscreenEnabled"), 1) << r.what;
        const int hidden = cursor_count();
        fullscreen_dialog_begin(window);
        // Changes the mode keys between begin and end. Were the end to judge by the new size, the
        // first row would keep its suspension and the second would undo one that was never made.
        // The count and the cursor below show that neither happens.
        set_mode(r.width_at_end, r.width_at_end * 3 / 4, desktop_depth);
        fullscreen_dialog_end(window);
        pump();
        EXPECT_EQ(fullscreen_suspension_count(), 0) << r.what;
        EXPECT_EQ(cursor_count(), hidden) << r.what;
        EXPECT_EQ(state_of(window).menu, nullptr) << r.what;
        // Leaves full screen so that the next row's toggle enters it again.
        fullscreen_toggle(window);
        pump();
    }
}

// The settings page in a dialog of the test's own, with the controls of
// template IDD_FULLSCREEN_SETTINGS.
class dialog_template {
public:
    dialog_template()
    {
        DLGTEMPLATE header{};
        // DS_SETFONT promises a point size and a face name after the title, and the two calls at
        // the end of the constructor supply them.
        header.style = WS_POPUP | DS_SETFONT;
        header.cx = 220;
        header.cy = 130;
        add(&header, sizeof header);
        // A zero word in each of these three places means no menu, the standard dialog class and
        // an empty title.
        word(0);  // menu
        word(0);  // class
        word(0);  // title
        word(8);
        text("MS Sans Serif");
    }
    // Appends one control in the layout Windows expects: the fixed part, then class, text and
    // creation data. The class atoms are the predefined ones, 0x0080 for a button and 0x0085 for a
    // combo box.
    void control(WORD id, WORD class_atom, DWORD style, short y)
    {
        align();
        DLGITEMTEMPLATE item{};
        item.style = WS_CHILD | WS_VISIBLE | style;
        item.x = 72;
        item.y = y;
        item.cx = 140;
        // The height of a combo box includes its dropped list, so it gets 80 units where a check
        // box needs 10.
        item.cy = class_atom == 0x0085 ? 80 : 10;
        item.id = id;
        add(&item, sizeof item);
        // 0xFFFF announces that the class is given as an atom and not as a string.
        word(0xFFFF);
        word(class_atom);
        word(0);  // text
        word(0);  // creation data
        // The count of controls sits in the header at the front of the buffer. It is reached anew
        // each time, because appending may have moved the bytes.
        reinterpret_cast<DLGTEMPLATE *>(bytes.data())->cdit++;
    }
    // The pointer leads into the buffer, so it holds only until the next control is added or the
    // object goes away.
    const DLGTEMPLATE *get() { return reinterpret_cast<const DLGTEMPLATE *>(bytes.data()); }

private:
    void add(const void *data, size_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void word(WORD w) { add(&w, sizeof w); }
    // Strings in a dialog template are wide even when the ANSI call creates the dialog, so each
    // character is widened to one word. This works for plain ASCII such as the font name.
    void text(const char *s)
    {
        for (; *s != 0; s++) {
            word(WORD(*s));
        }
        word(0);
    }
    // Each control has to start at a multiple of 4. The header takes 18 bytes, the four words 8
    // and the font name 28, 54 in all, so two zero bytes bring the first control to 56.
    void align()
    {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(0);
        }
    }
    std::vector<unsigned char> bytes;
};

class FullscreenPageTest : public FullscreenTest {
protected:
    void open_page()
    {
        dialog_template t;
        t.control(IDC_FULLSCREEN_DEVICE, 0x0085, CBS_DROPDOWNLIST, 8);
        t.control(IDC_FULLSCREEN_BITDEPTH, 0x0085, CBS_DROPDOWNLIST, 26);
        t.control(IDC_FULLSCREEN_RESOLUTION, 0x0085, CBS_DROPDOWNLIST, 44);
        t.control(IDC_FULLSCREEN_REFRESHRATE, 0x0085, CBS_DROPDOWNLIST, 62);
        t.control(IDC_TOGGLE_VBLANK_SYNC, 0x0080, BS_AUTOCHECKBOX, 86);
        t.control(IDC_TOGGLE_DX_PRIMARY, 0x0080, BS_AUTOCHECKBOX, 102);
        // The page gets WM_INITDIALOG during this call, so its lists can be read as soon as it
        // returns. The template may go out of scope then, as Windows no longer needs it.
        page = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), t.get(), nullptr,
                                          fullscreen_page_proc, 0);
        ASSERT_NE(page, nullptr);
    }
    // The page is destroyed before the base class frees the modes and settings that it works with.
    void TearDown() override
    {
        if (page != nullptr) {
            DestroyWindow(page);
        }
        FullscreenTest::TearDown();
    }
    std::vector<std::string> entries(int control)
    {
        std::vector<std::string> out;
        HWND combo = GetDlgItem(page, control);
        const int count = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; i++) {
            char text[64] = {};
            SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }
    std::string selected(int control)
    {
        HWND combo = GetDlgItem(page, control);
        const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
        // A combo box without a selection answers with a negative index, which becomes an empty
        // string here.
        if (index < 0) {
            return "";
        }
        char text[64] = {};
        SendMessageA(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
        return text;
    }
    void choose(int control, const std::string &text)
    {
        HWND combo = GetDlgItem(page, control);
        // Starting at -1 searches the whole list, and the exact match keeps one entry from being
        // taken for another that merely begins with the same text.
        const LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1),
                                           reinterpret_cast<LPARAM>(text.c_str()));
        ASSERT_GE(index, 0) << text;
        // Selecting in code raises no notification, so the page would not learn of the choice
        // without the message that follows.
        SendMessageA(combo, CB_SETCURSEL, WPARAM(index), 0);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(control, CBN_SELENDOK),
                     reinterpret_cast<LPARAM>(combo));
    }
    void click(int control)
    {
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, control)));
    }
    // Plays the part of the property sheet, which would send this notification when the user
    // presses Apply. The page stands alone here, without a sheet around it.
    void apply()
    {
        NMHDR header{};
        header.hwndFrom = page;
        header.code = UINT(PSN_APPLY);
        SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    }
    HWND page = nullptr;
};

TEST_F(FullscreenPageTest, OpensOnAValidModeAndListsItsChoicesInOrder)
{
    const std::string screen = std::to_string(screen_width) + "x" + std::to_string(screen_height);
    int bitdepth = 0;
    ASSERT_TRUE(screen_mode(&bitdepth));
    // A size the screen lacks and a rate nothing has.
    set_mode(screen_width + 1, screen_height, bitdepth);
    resource_set_value("FullscreenRefreshRate", 1234);
    open_page();
    EXPECT_EQ(selected(IDC_FULLSCREEN_BITDEPTH), std::to_string(bitdepth));
    EXPECT_NE(selected(IDC_FULLSCREEN_RESOLUTION), "");
    EXPECT_EQ(selected(IDC_FULLSCREEN_REFRESHRATE), "Default");
    const std::vector<std::string> rates = entries(IDC_FULLSCREEN_REFRESHRATE);
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates[0], "Default");

    const std::vector<std::string> depths = entries(IDC_FULLSCREEN_BITDEPTH);
    // Compared as numbers, since as text "8" would come after "16". The strict comparison also
    // rules out a depth listed twice.
    for (size_t i = 1; i < depths.size(); i++) {
        EXPECT_LT(std::stoi(depths[i - 1]), std::stoi(depths[i]));
    }
    const std::vector<std::string> sizes = entries(IDC_FULLSCREEN_RESOLUTION);
    auto value = [](const std::string &s) {
        const size_t x = s.find('x');
        // Makes one number that sorts by width first and height second: 640x480 becomes 640 *
        // 65536 + 480 = 41943520, and 800x600 becomes 52429400.
        return std::stoi(s.substr(0, x)) * 65536 + std::stoi(s.substr(x + 1));
    };
    for (size_t i = 1; i < sizes.size(); i++) {
        EXPECT_LT(value(sizes[i - 1]), value(sizes[i])) << sizes[i - 1] << " " << sizes[i];
    }
    // Nothing is set before Apply.
    EXPECT_EQ(key("FullscreenWidth"), screen_width + 1);
    EXPECT_EQ(key("FullscreenRefreshRate"), 1234);
}

TEST_F(FullscreenPageTest, ApplySetsTheKeysAndMeasuresAgain)
{
    int bitdepth = 0;
    ASSERT_TRUE(screen_mode(&bitdepth));
    // Enters and leaves once so that a measurement of this mode is already held. The second one
    // after Apply then shows that Apply discards it, even though the mode is the same.
    enter_at_screen_size();
    fullscreen_toggle(window);
    ASSERT_EQ(refresh_measures, 1);

    // Clears the keys so that the values read after Apply must have come from the page.
    set_mode(0, 0, 0);
    open_page();
    choose(IDC_FULLSCREEN_BITDEPTH, std::to_string(bitdepth));
    choose(IDC_FULLSCREEN_RESOLUTION,
           std::to_string(screen_width) + "x" + std::to_string(screen_height));
    const int vblank_sync = key("VBLANKSync");
    const int primary = key("DXPrimarySurfaceRendering");
    click(IDC_TOGGLE_VBLANK_SYNC);
    click(IDC_TOGGLE_DX_PRIMARY);
    EXPECT_EQ(key("FullscreenWidth"), 0) << "set before Apply";
    apply();
    EXPECT_EQ(key("FullscreenWidth"), screen_width);
    EXPECT_EQ(key("FullscreenHeight"), screen_height);
    EXPECT_EQ(key("FullscreenBitdepth"), bitdepth);
    EXPECT_EQ(key("FullscreenRefreshRate"), 0);
    // The negation gives 0 or 1, so each click must have turned the switch over and Apply must
    // have stored it.
    EXPECT_EQ(key("VBLANKSync"), !vblank_sync);
    EXPECT_EQ(key("DXPrimarySurfaceRendering"), !primary);

    fullscreen_toggle(window);
    pump();
    expect_full_screen("after Apply");
    EXPECT_EQ(refresh_measures, 2);
    // Fifty waits for each of the two measured entries.
    EXPECT_EQ(vblank_waits, 100);
    resource_set_value("DXPrimarySurfaceRendering", 0);
}

TEST_F(FullscreenPageTest, CancelSetsNothing)
{
    int bitdepth = 0;
    ASSERT_TRUE(screen_mode(&bitdepth));
    set_mode(screen_width, screen_height, bitdepth);
    open_page();
    click(IDC_TOGGLE_VBLANK_SYNC);
    choose(IDC_FULLSCREEN_REFRESHRATE, "Default");
    const int vblank_sync = key("VBLANKSync");
    // Sent straight to the page, as the button's own command would be. The mode keys must still
    // hold what set_mode gave them.
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(key("VBLANKSync"), vblank_sync);
    EXPECT_EQ(key("FullscreenWidth"), screen_width);
}

}  // namespace

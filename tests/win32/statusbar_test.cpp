// The status bar of a window as the window system draws it: the bar is
// printed into a bitmap, its owner-drawn parts come back through the parent's
// WM_DRAWITEM, and the pixels are compared with what the parts must show.
// Windows need a display: without one (Wine with no X server) the tests are
// skipped here and run by the window system tests on a virtual screen.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/resources.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivesettings.h"
#include "services/drive.h"
#include "services/hostinput.h"
#include "services/statusbar.h"
#include "services/statusmath.h"
#include "win32/statusbar.h"
#include "support/drive_model.h"

namespace {

constexpr int status_id = 40145;
constexpr uint32_t green = 0x00FF00, red = 0xFF0000, black = 0x000000, grey = 0x808080;

// What the bar handed to its parent for each part during the last print.
std::map<int, RECT> drawn_rects;
HFONT drawn_font;

LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
        if (wparam == status_id) {
            drawn_rects[int(item->itemID)] = item->rcItem;
            drawn_font = static_cast<HFONT>(GetCurrentObject(item->hDC, OBJ_FONT));
        }
        statusbar_draw_item(wparam, lparam);
        return TRUE;
    }
    case WM_SIZE:
        statusbar_on_size(window, message, wparam, lparam, 0);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

// A 32-bit top-down bitmap with a memory DC on it; pixels as 0xRRGGBB.
class bitmap {
public:
    bitmap(int width, int height) : width_(width), height_(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        dib_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits_),
                                nullptr, 0);
        old_ = SelectObject(dc_, dib_);
    }
    ~bitmap()
    {
        SelectObject(dc_, old_);
        DeleteObject(dib_);
        DeleteDC(dc_);
    }
    bitmap(const bitmap &) = delete;
    bitmap &operator=(const bitmap &) = delete;

    HDC dc() const { return dc_; }
    uint32_t at(int x, int y) const
    {
        GdiFlush();
        return bits_[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF;
    }
    // The rectangle's pixels, row by row.
    std::vector<uint32_t> area(const RECT &r) const
    {
        std::vector<uint32_t> out;
        for (int y = int(r.top); y < int(r.bottom); y++) {
            for (int x = int(r.left); x < int(r.right); x++) {
                out.push_back(at(x, y));
            }
        }
        return out;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP dib_;
    HGDIOBJ old_;
    uint32_t *bits_ = nullptr;
};

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (HMODULE comctl = LoadLibraryA("comctl32.dll")) {
            if (auto init = reinterpret_cast<void (*)()>(
                    reinterpret_cast<void *>(GetProcAddress(comctl, "InitCommonControls")))) {
                init();
            }
        }
        static const ATOM window_class = [] {
            WNDCLASSA c{};
            c.lpfnWndProc = parent_proc;
            c.hInstance = GetModuleHandleA(nullptr);
            c.lpszClassName = "TavoStatusBarTest";
            return RegisterClassA(&c);
        }();
        ASSERT_NE(window_class, 0);
        // The bar paints only in a shown window. One window serves every
        // test: Wine takes seconds to show or destroy one without a window
        // manager.
        static const HWND shown =
            CreateWindowA("TavoStatusBarTest", "status bar test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                          0, 0, 640, 400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        parent = shown;
        if (parent == nullptr) {
            GTEST_SKIP()
                << "no window system here; the window system tests run this on a virtual screen";
        }
        // The values are the process's, not the bar's: every test starts from rest.
        status_message_reset();
        ui_set_drive_fields(0, nullptr);
        ui_show_recording(0);
        for (int i = 0; i < 4; i++) {
            ui_show_drive_led(i, 0);
            ui_show_drive_track(i, 8, 36);
        }
        static const bool brushes_made = (statusbar_init(), true);
        ASSERT_TRUE(brushes_made);
        statusbar_create(parent);
        bar = GetDlgItem(parent, status_id);
        ASSERT_NE(bar, nullptr);
        ASSERT_GE(statusbar_height(), 40);
    }

    void TearDown() override
    {
        if (parent == nullptr) {
            return;
        }
        statusbar_destroy_all();
    }

    int part_count() const { return int(SendMessageA(bar, SB_GETPARTS, 0, 0)); }

    // The bar as it paints itself; the parts' rectangles land in drawn_rects.
    std::unique_ptr<bitmap> print()
    {
        RECT client;
        GetClientRect(bar, &client);
        auto shot = std::make_unique<bitmap>(int(client.right), int(client.bottom));
        drawn_rects.clear();
        SendMessageA(bar, WM_PRINTCLIENT, WPARAM(shot->dc()), PRF_CLIENT);
        return shot;
    }

    RECT drawn(int part) const
    {
        auto it = drawn_rects.find(part);
        if (it == drawn_rects.end()) {
            ADD_FAILURE() << "part " << part << " was not drawn";
            return RECT{};
        }
        return it->second;
    }

    // A part's text as it must look: the face colour with the text drawn
    // in the same font at the same place.
    std::vector<uint32_t> rendered(const RECT &part, const RECT &text_box, const std::string &text,
                                   UINT format) const
    {
        RECT size;
        GetClientRect(bar, &size);
        bitmap want(int(size.right), int(size.bottom));
        FillRect(want.dc(), &part, GetSysColorBrush(COLOR_BTNFACE));
        SetBkColor(want.dc(), GetSysColor(COLOR_BTNFACE));
        SetTextColor(want.dc(), GetSysColor(COLOR_MENUTEXT));
        SelectObject(want.dc(), drawn_font);
        RECT box = text_box;
        DrawTextA(want.dc(), text.c_str(), int(text.size()), &box, format);
        return want.area(text_box);
    }

    std::vector<uint32_t> message_as(const std::string &text) const
    {
        const RECT r = drawn(0);
        const RECT box{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        return rendered(r, box, text, DT_WORDBREAK);
    }

    static std::vector<uint32_t> message_area(const std::unique_ptr<bitmap> &shot, const RECT &r)
    {
        return shot->area(RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2});
    }

    HWND parent = nullptr;
    HWND bar = nullptr;
};

TEST_F(StatusBarTest, AttachMessagesShowTheirText)
{
    struct row {
        void (*show)();
        const char *text;
    };
    const row rows[] = {
        {[] { ui_show_disk_attach(0, "C:\\disks\\game.d64"); }, "Attached game.d64 to device#8"},
        {[] { ui_show_disk_attach(3, "Z:\\a\\b\\demo.g64"); }, "Attached demo.g64 to device#11"},
        {[] { ui_show_disk_attach(1, nullptr); }, "Detached device 9"},
        {[] { ui_show_tape_attach("C:\\tapes\\music.tap"); }, "Attached tape music.tap"},
        {[] { ui_show_tape_attach(nullptr); }, "Detached tape"},
    };
    for (const row &r : rows) {
        r.show();
        auto shot = print();
        EXPECT_EQ(message_area(shot, drawn(0)), message_as(r.text)) << r.text;
    }
}

TEST_F(StatusBarTest, MessageIsGoneAtTheFifthSpeedUpdate)
{
    ui_show_status_text("Hello from the status bar");
    for (int update = 1; update <= 5; update++) {
        ui_show_speed(100.0f, 50.0f, 0);
        auto shot = print();
        const std::string want = update < 5 ? "Hello from the status bar" : "";
        EXPECT_EQ(message_area(shot, drawn(0)), message_as(want))
            << "after speed update " << update;
    }
}

TEST_F(StatusBarTest, DrivePartsFollowTheDriveMaskAndTheEventMode)
{
    struct row {
        unsigned int mask;
        int recording;
        int parts;
    };
    const row rows[] = {
        {0x0, 0, 2}, {0x1, 0, 3}, {0x3, 0, 3}, {0x4, 0, 3}, {0x5, 0, 3},
        {0x7, 0, 4}, {0xF, 0, 4}, {0x0, 1, 3}, {0x3, 1, 4}, {0xF, 1, 5},
    };
    const int colors[4] = {1, 1, 1, 1};
    for (const row &r : rows) {
        ui_set_drive_fields(r.mask, colors);
        ui_show_recording(r.recording);
        EXPECT_EQ(part_count(), r.parts) << "mask " << r.mask << ", recording " << r.recording;
        auto shot = print();
        EXPECT_EQ(int(drawn_rects.size()), r.parts) << "mask " << r.mask;
    }
}

TEST_F(StatusBarTest, DriveLinesShowUnitTrackAndLed)
{
    // Units 8 and 10 share the one drive part: 8 on the first line, 10 on
    // the second. Drive 8's LED is green, drive 10's red.
    const int colors[4] = {1, 1, 0, 1};
    ui_set_drive_fields(0x5, colors);
    ui_show_drive_track(0, 8, 35);
    ui_show_drive_track(2, 8, 2);
    ASSERT_EQ(part_count(), 3);

    struct row {
        int led8, led10;
        uint32_t color8, color10;
    };
    const row rows[] = {
        {1, 1, green, red},
        {0, 1, black, red},
        {1, 0, green, black},
        {0, 0, black, black},
    };
    for (const row &r : rows) {
        ui_show_drive_led(0, r.led8);
        ui_show_drive_led(2, r.led10);
        auto shot = print();
        const RECT part = drawn(2);
        const int l = int(part.left), t = int(part.top);
        EXPECT_EQ(shot->at(l + 55, t + 10), r.color8) << "unit 8, LED " << r.led8;
        EXPECT_EQ(shot->at(l + 55, t + 30), r.color10) << "unit 10, LED " << r.led10;
        const RECT line8{l + 2, t + 2, l + 45, t + 18};
        const RECT line10{l + 2, t + 22, l + 45, t + 38};
        EXPECT_EQ(shot->area(line8), rendered(part, line8, " 8: 17.5", 0));
        EXPECT_EQ(shot->area(line10), rendered(part, line10, "10: 1.0", 0));
    }
}

TEST_F(StatusBarTest, JoystickSquaresShowTheReportedPorts)
{
    // Port 1 up and fire, port 2 right; every other square grey.
    const uint8_t state[3] = {0, 0x01 | 0x10, 0x08};
    ui_show_joystick_state(state);
    auto shot = print();
    const RECT part = drawn(1);
    const int l = int(part.left), t = int(part.top);
    struct square {
        int x, y;
        uint32_t color;
        const char *name;
    };
    const square squares[] = {
        {l + 57, t + 23, green, "port 1 up"},    {l + 57, t + 33, grey, "port 1 down"},
        {l + 52, t + 28, grey, "port 1 left"},   {l + 62, t + 28, grey, "port 1 right"},
        {l + 57, t + 28, red, "port 1 fire"},    {l + 75, t + 23, grey, "port 2 up"},
        {l + 80, t + 28, green, "port 2 right"}, {l + 75, t + 28, grey, "port 2 fire"},
    };
    for (const square &s : squares) {
        EXPECT_EQ(shot->at(s.x, s.y), s.color) << s.name;
    }
    const uint8_t rest[3] = {0, 0, 0};
    ui_show_joystick_state(rest);
}

TEST_F(StatusBarTest, EventPartShowsTheRecordingTime)
{
    ui_show_recording(1);
    ui_show_event_time(75, 0);
    auto shot = print();
    const int event_part = part_count() - 1;
    const RECT r = drawn(event_part);
    const RECT box{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    EXPECT_EQ(shot->area(box), rendered(r, box, "Recording\n01:15", DT_WORDBREAK));
    ui_show_recording(0);
}

// The drive core reports an enabled unit 8 (a 1541, whose LED is red) to
// the bar: its LED lit and its head on half track 37.
TEST_F(StatusBarTest, TheDriveCoreShowsUnit8sLedAndTrack)
{
    maincpu_clk = 0;
    drive_model::install(drive_model::read_dos());
    ASSERT_EQ(resource_init_registry("C64"), 0);
    drive_create_contexts();
    ASSERT_EQ(drive_register_resources(), 0);
    ASSERT_EQ(resource_set_factory_defaults(), 0);
    drive_set_machine_clock_rate(985248);
    drive_early_init();
    ASSERT_EQ(drive_init(), 0);
    drive_state *unit8 = drive_contexts[0]->drive;
    ASSERT_EQ(unit8->enable, 1);
    unit8->led_status = 1;
    unit8->current_half_track = 37;
    drive_update_ui();
    ASSERT_EQ(part_count(), 3);
    auto shot = print();
    const RECT part = drawn(2);
    const int l = int(part.left), t = int(part.top);
    EXPECT_EQ(shot->at(l + 55, t + 10), red);
    const RECT line8{l + 2, t + 2, l + 45, t + 18};
    EXPECT_EQ(shot->area(line8), rendered(part, line8, " 8: 18.5", 0));
    drive_shutdown();
    resource_free_registry();
    drive_model::uninstall();
}

}  // namespace

// The menu and accelerator resources against the command tables, and the
// check marks a menu shows when it opens. The program's resources are linked
// into this test.
#include "win32/uicmd.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "core/resources.h"
#include "services/c64menus.h"
#include "services/menutables.h"
#include "win32/ui.h"

namespace {

// Every id of menu 101 that a table or the dispatcher names.
std::vector<int> menu_ids()
{
    // These ids are written out by hand, and the loops below add those found in the tables. An id
    // that turns up twice does no harm, since it is just looked up twice.
    std::vector<int> ids = {
        40001,
        40002,
        40003,
        40004,
        40005,
        40006,
        40007,
        40008,
        40009,
        40010,
        40011,
        40012,
        40013,
        40014,
        40015,
        40016,
        40018,
        40019,
        40020,
        40021,
        40022,
        40080,
        40081,
        40082,
        40083,
        40084,
        40085,
        40090,
        40091,
        40095,
        40096,
        40097,
        40098,
        40126,
        40143,
        40144,
        40146,
        40150,
        40151,
        40160,
        40161,
        40162,
        40163,
        40164,
        40165,
        40166,
        40170,
        40171,
        40172,
        40173,
        40174,
        40175,
        40184,
        40188,
        40194,
        40195,
        40196,
        40197,
        40200,
        40212,
        // The machine's cartridge and settings items.
        40058,
        40059,
        40066,
        40149,
        40030,
        40130,
        40180,
        40202,
        40210,
        40213,
        40226,
        40227,
    };
    // Both toggle tables end at an entry with a null name.
    for (const menu_toggle_table *tables : {ui_general_toggles, c64ui_toggles}) {
        for (const menu_toggle_table *t = tables; t->name; ++t) {
            // Commands from menu_accelerator_flag upwards are not looked for in the menu.
            if (t->command < menu_accelerator_flag) {
                ids.push_back(t->command);
            }
        }
    }
    // Two levels of end marks: the groups stop at a null name, the values within a group at
    // command 0.
    for (const menu_value_group *groups : {ui_general_value_groups, cartmenu_value_groups}) {
        for (const menu_value_group *g = groups; g->name; ++g) {
            for (const menu_value_entry *e = g->values; e->command; ++e) {
                ids.push_back(e->command);
            }
            // A custom_command of 0 means that the group has no such item.
            if (g->custom_command) {
                ids.push_back(g->custom_command);
            }
        }
    }
    for (const cartmenu_type *t = cartmenu_types; t->command; ++t) {
        ids.push_back(t->command);
    }
    return ids;
}

TEST(UiCommandResources, MenuHoldsEveryCommandOfTheTables)
{
    // A null module name stands for the running program, so the menu comes from the resources
    // linked into this test.
    const HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MENU_C64));
    ASSERT_NE(menu, nullptr);
    for (int id : menu_ids()) {
        // With MF_BYCOMMAND the search goes down into submenus, and UINT(-1) is the answer for an
        // id found nowhere.
        EXPECT_NE(GetMenuState(menu, UINT(id), MF_BYCOMMAND), UINT(-1)) << id;
    }
    // The form feeds exist only as accelerators.
    EXPECT_EQ(GetMenuState(menu, 40223, MF_BYCOMMAND), UINT(-1));
    // No window owns this menu, so it has to be destroyed by hand.
    DestroyMenu(menu);
}

TEST(UiCommandResources, AcceleratorTableHasTheTwentyEightKeys)
{
    const HACCEL table =
        LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_ACCELERATORS));
    ASSERT_NE(table, nullptr);
    // Room for more than the 28 rows expected; with exactly 28 places a longer table would be cut
    // short and still pass the count.
    ACCEL rows[64];
    const int count = CopyAcceleratorTableA(table, rows, 64);
    ASSERT_EQ(count, 28);
    struct key {
        int vk;
        bool control;
        int command;
    };
    // The 28 rows differ from one another in key or command. As the loaded table has 28 rows too,
    // finding all of these leaves no room for an unexpected one.
    const key expected[] = {
        {'Z', false, 40149}, {'X', false, 40001},      {'Q', false, 40187},
        {'W', false, 40129}, {'R', true, 40005},       {'I', false, 40170},
        {'R', false, 40006}, {'K', false, 40171},      {'4', false, 40223},
        {'N', false, 40172}, {'5', false, 40224},      {'B', false, 40173},
        {'8', false, 40011}, {'J', false, 40184},      {'9', false, 40012},
        {'C', false, 40082}, {'0', false, 40013},      {'G', false, 40090},
        {'1', false, 40014}, {'H', false, 40091},      {'A', false, 40022},
        {'D', false, 40200}, {'T', false, 40015},      {VK_RETURN, false, 40200},
        {'L', false, 40151}, {VK_PAUSE, false, 40003}, {'S', false, 40150},
        {'M', false, 40146},
    };
    for (const key &k : expected) {
        SCOPED_TRACE(k.command);
        bool found = false;
        for (int i = 0; i < count; ++i) {
            const ACCEL &a = rows[i];
            // The key alone is not enough to find a row: 'R' stands in the table twice, with
            // Control for 40005 and without it for 40006. The command alone is not enough either,
            // as 'D' and Return share 40200.
            if (a.key == k.vk && a.cmd == k.command) {
                found = true;
                // FVIRTKEY makes the key a virtual-key code, which for letters and digits equals
                // the capital letter or digit in ASCII. Without it the row would be matched as a
                // character, and the Alt and Control flags depend on it.
                EXPECT_TRUE(a.fVirt & FVIRTKEY);
                EXPECT_TRUE(a.fVirt & FALT);
                EXPECT_EQ((a.fVirt & FCONTROL) != 0, k.control);
                EXPECT_TRUE(a.fVirt & FNOINVERT);
            }
        }
        EXPECT_TRUE(found);
    }
    DestroyAcceleratorTable(table);
}

// Only WM_ENTERMENULOOP goes to the emulation windows' procedure.
LRESULT CALLBACK menu_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The window is of the test's own class, so its creation, painting and destruction go to the
    // default procedure and the user interface code sees nothing but the menu opening.
    if (message == WM_ENTERMENULOOP) {
        return ui_window_proc(window, message, wparam, lparam);
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int speed = 0;
int cartridge_mode = 0;
int warp = 0;
// One setter serves three keys. The parameter given in the table below picks the variable: 0 for
// speed, 1 for the cartridge mode, anything else for warp. Returning 0 accepts every value.
int store(int value, int which)
{
    (which == 0 ? speed : which == 1 ? cartridge_mode : warp) = value;
    return 0;
}
// The keys whose values the test below changes, each with the address it is read from and its
// number for the setter.
const resource_declaration keys[] = {
    resource_int("Speed", 100, &speed, store, 0),
    resource_int("CartridgeMode", 0, &cartridge_mode, store, 1),
    resource_int("WarpMode", 0, &warp, store, 2),
    RESOURCE_END,
};

// An id missing from the menu gives UINT(-1), in which the MF_CHECKED bit is set, so it would read
// as marked. Each watched id is expected unmarked in at least one row, so a missing item still
// fails the test.
bool checked(HMENU menu, int id) { return GetMenuState(menu, UINT(id), MF_BYCOMMAND) & MF_CHECKED; }

TEST(UiCommandResources, MarksFollowTheKeysWhenTheMenuOpens)
{
    // Without a window system no window opens; the window system tests run
    // this program on a virtual screen.
    const HWND probe = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr) {
        GTEST_SKIP() << "no window system here";
    }
    // The probe has answered whether windows can be made and is not used further.
    DestroyWindow(probe);
    ASSERT_EQ(resource_init_registry("C64"), 0);
    ASSERT_EQ(resource_register_table(keys), 0);
    // The machine's tables have to be in place before the menu opens, since the marks are worked
    // out at that moment.
    ui_set_machine_toggles(c64ui_toggles);
    ui_set_machine_value_groups(cartmenu_value_groups);

    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = menu_window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "tavo_uicmd_test";
    ASSERT_NE(RegisterClassA(&window_class), 0);
    const HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MENU_C64));
    // The menu is handed to the window, which from then on owns it; DestroyWindow frees both.
    const HWND window = CreateWindowA("tavo_uicmd_test", "marks", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                      100, nullptr, menu, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);

    struct row {
        int speed;
        int cartridge_mode;
        int warp;
        int paused;
        std::set<int> checked;
    };
    // Speed 75 marks 40126, 200 marks 40120 and 100 marks 40121. Cartridge mode 2 marks 40069 and
    // mode 0 marks 40067, while mode 7 marks none of the watched items. Warp adds 40129 and pause
    // adds 40003.
    const row rows[] = {
        {75, 2, 1, 0, {40126, 40069, 40129}},
        {200, 0, 0, 1, {40120, 40067, 40003}},
        {100, 7, 0, 0, {40121}},
    };
    // Includes 40122 to 40125 and 40068, which no row expects, so that a stray mark is noticed.
    // Marks left over from the row before are caught as well.
    const int watched[] = {40120, 40121, 40122, 40123, 40124, 40125,
                           40126, 40067, 40068, 40069, 40129, 40003};
    for (const row &r : rows) {
        SCOPED_TRACE(r.speed);
        resource_set_value("Speed", r.speed);
        resource_set_value("CartridgeMode", r.cartridge_mode);
        resource_set_value("WarpMode", r.warp);
        // Pause is not a key and has its own call.
        ui_set_paused(r.paused);
        // SendMessageA returns after the window procedure has run, so the marks are up to date
        // when the loop reads them.
        SendMessageA(window, WM_ENTERMENULOOP, FALSE, 0);
        for (int id : watched) {
            EXPECT_EQ(checked(menu, id), r.checked.count(id) == 1) << id;
        }
    }
    // The pause state and the machine tables outlive the window, so they are put back for later
    // tests. The window has to go before its class, which cannot be unregistered while a window of
    // it exists.
    ui_set_paused(0);
    DestroyWindow(window);
    UnregisterClassA("tavo_uicmd_test", GetModuleHandleA(nullptr));
    ui_machine_tables_reset();
    resource_free_registry();
}

}  // namespace

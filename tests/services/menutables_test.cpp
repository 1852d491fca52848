/*
 * Checks the lookup from a menu command number to a settings action, and the opposite direction,
 * the list of check marks computed from key values. Lookups go to menu_find_action either with a
 * fixed set of C64 tables or with the tables installed process-wide, which one test installs and
 * clears around its checks. The check-mark tests put values into a shared map that read_key
 * serves, and marks_for reduces the returned list to one final state per command. The cartridge
 * tests search and walk a table that ends at a row whose command is 0.
 */
#include "services/menutables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "services/c64menus.h"

namespace {

// The tables are grouped by hand here, so lookups through this set do not depend on what is
// installed process-wide.
const menu_tables c64_tables = {ui_general_toggles, c64ui_toggles, ui_general_value_groups,
                                cartmenu_value_groups};

TEST(MenuTables, CommandsFindTheirKeyInTableOrder)
{
    struct row {
        int command;
        menu_action_kind kind;
        const char *name;
        int value;
    };
    // WarpMode and Mouse each answer to two numbers 65536 apart, such as 40129 + 65536 = 105665
    // for the accelerator form. Both numbers have to lead to the same key.
    const row rows[] = {
        {40129, menu_action_kind::toggle, "WarpMode", 0},
        {105665, menu_action_kind::toggle, "WarpMode", 0},
        {40187, menu_action_kind::toggle, "Mouse", 0},
        {105723, menu_action_kind::toggle, "Mouse", 0},
        {40070, menu_action_kind::toggle, "CartridgeReset", 0},
        {40124, menu_action_kind::set_value, "Speed", 10},
        {40125, menu_action_kind::set_value, "Speed", 0},
        {40141, menu_action_kind::set_value, "MachineVideoStandard", -2},
        {40110, menu_action_kind::set_value, "RefreshRate", 10},
        {40089, menu_action_kind::set_value, "EventStartMode", 3},
        {40068, menu_action_kind::set_value, "CartridgeMode", 1},
        // The custom item opens a dialog; no group sets a value for it.
        {40126, menu_action_kind::none, nullptr, 0},
        {40999, menu_action_kind::none, nullptr, 0},
        // An end entry's command 0 matches nothing.
        {0, menu_action_kind::none, nullptr, 0},
        // Settings and cartridge ids belong to the machine handler only.
        {40043, menu_action_kind::none, nullptr, 0},
        {40226, menu_action_kind::none, nullptr, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        const menu_action action = menu_find_action(c64_tables, r.command);
        EXPECT_EQ(action.kind, r.kind);
        // Rows that expect no action carry a null name, so what such an action holds as name and
        // value is left open.
        if (r.name) {
            EXPECT_STREQ(action.name, r.name);
            EXPECT_EQ(action.value, r.value);
        }
    }
}

TEST(MenuTables, MachinePartsAreFoundOnlyOnceInstalled)
{
    // The installed tables outlive a test, so the check starts from a known state without machine
    // parts.
    ui_machine_tables_reset();
    // Before installation the general tables are searched alone: Mouse (105723) and the cartridge
    // mode (40069) are absent, while WarpMode (40129) is found already.
    EXPECT_EQ(menu_find_action(menu_installed_tables(), 105723).kind, menu_action_kind::none);
    EXPECT_EQ(menu_find_action(menu_installed_tables(), 40069).kind, menu_action_kind::none);
    EXPECT_EQ(menu_find_action(menu_installed_tables(), 40129).kind, menu_action_kind::toggle);
    ui_set_machine_toggles(c64ui_toggles);
    ui_set_machine_value_groups(cartmenu_value_groups);
    EXPECT_STREQ(menu_find_action(menu_installed_tables(), 105723).name, "Mouse");
    EXPECT_EQ(menu_find_action(menu_installed_tables(), 40069).value, 2);
    // Takes the C64 parts out again, so that a later test does not inherit them.
    ui_machine_tables_reset();
}

// Key values for the check marks; a key not listed cannot be read.
std::map<std::string, int> keys;
// The reader handed to menu_check_marks. Returning false says the key is unreadable and leaves
// *value untouched, which differs from a readable key that holds 0.
bool read_key(const char *name, int *value)
{
    const auto it = keys.find(name);
    if (it == keys.end()) {
        return false;
    }
    *value = it->second;
    return true;
}

// The final mark of each item (the last one set wins).
std::map<int, bool> marks_for(const std::map<std::string, int> &values, bool paused = false)
{
    // Replaces the whole map, so a key from an earlier call cannot leak in; whatever is missing
    // from values becomes unreadable.
    keys = values;
    std::map<int, bool> result;
    for (const menu_check_mark &mark : menu_check_marks(c64_tables, read_key, paused)) {
        result[mark.command] = mark.checked;
    }
    return result;
}

// The checked items among first..last that carry a mark.
std::vector<int> checked_in(const std::map<int, bool> &marks, int first, int last)
{
    // The map iterates in ascending command order, so the result compares directly with a sorted
    // list. A command marked false is left out just like one without a mark.
    std::vector<int> checked;
    for (const auto &[command, on] : marks) {
        if (command >= first && command <= last && on) {
            checked.push_back(command);
        }
    }
    return checked;
}

TEST(MenuCheckMarks, ValueGroupsMarkTheMatchingItemOrTheCustomOne)
{
    struct row {
        const char *key;
        int value;
        int first;
        int last;
        std::vector<int> checked;
    };
    // Speed 100 has its own item 40121, while 75 fits none and falls to the custom item 40126.
    // RefreshRate has no custom item in its range, so 11 leaves the range without a check.
    const row rows[] = {
        {"Speed", 100, 40120, 40126, {40121}},
        {"Speed", 200, 40120, 40126, {40120}},
        {"Speed", 75, 40120, 40126, {40126}},
        {"RefreshRate", 0, 40100, 40110, {40100}},
        {"RefreshRate", 11, 40100, 40110, {}},
        {"MachineVideoStandard", -3, 40140, 40142, {40142}},
        {"EventStartMode", 2, 40086, 40089, {40088}},
        {"CartridgeMode", 2, 40067, 40069, {40069}},
        {"CartridgeMode", 5, 40067, 40069, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.key) + "=" + std::to_string(r.value));
        const auto marks = marks_for({{r.key, r.value}});
        EXPECT_EQ(checked_in(marks, r.first, r.last), r.checked);
        // Every item of the group is set one way or the other.
        for (int command = r.first; command <= r.last; ++command) {
            if (command != 40126 || std::string(r.key) == "Speed") {
                // This tests for the presence of a mark, not its state: a false mark is needed to
                // clear the check left by an earlier value.
                EXPECT_TRUE(marks.count(command)) << command;
            }
        }
    }
}

TEST(MenuCheckMarks, TogglesFollowTheirKeysAndUnreadableKeysMarkNothing)
{
    // Mouse is readable with value 0, so it gets an explicit false mark rather than none.
    const auto marks = marks_for({{"WarpMode", 1}, {"Mouse", 0}, {"FullScreenEnabled", 1}});
    EXPECT_TRUE(marks.at(40129));
    EXPECT_FALSE(marks.at(40187));
    EXPECT_TRUE(marks.at(40200));
    // Accelerator-form rows address no item.
    EXPECT_FALSE(marks.count(105665));
    EXPECT_FALSE(marks.count(105723));
    // Keys that cannot be read leave their items as they are.
    for (int command : {40023, 40026, 40024, 40070, 40100, 40121, 40126, 40067}) {
        EXPECT_FALSE(marks.count(command)) << command;
    }
}

TEST(MenuCheckMarks, PauseItemCarriesThePauseFlag)
{
    // No key is readable here, so the mark has to come from the flag alone. at() throws when the
    // mark is absent, which fails the test for either state.
    EXPECT_TRUE(marks_for({}, true).at(40003));
    EXPECT_FALSE(marks_for({}, false).at(40003));
}

TEST(CartridgeMenu, AttachCommandsFindTheirRowOrTheEndRow)
{
    // A search without a match yields the end row and not a null pointer, so the misses below are
    // recognised by command 0.
    const cartmenu_type *row = cartmenu_find_type(cartmenu_types, 40043);
    EXPECT_EQ(row->type, 1);
    EXPECT_STREQ(row->title, "Attach Action Replay cartridge image");
    EXPECT_EQ(row->filter, 0x81u);
    EXPECT_EQ(cartmenu_find_type(cartmenu_types, 40040)->filter, 0x41u);
    EXPECT_EQ(cartmenu_find_type(cartmenu_types, 40050)->type, -7);
    EXPECT_EQ(cartmenu_find_type(cartmenu_types, 40048)->type, -4);
    EXPECT_EQ(cartmenu_find_type(cartmenu_types, 40051)->command, 0);

    // Command 40043 exists in the full table but not in this one, so the search has to stop at
    // this table's own end row.
    const cartmenu_type without_row[] = {{40040, 0, "x", 0x41}, {0, 0, nullptr, 0}};
    EXPECT_EQ(cartmenu_find_type(without_row, 40043)->command, 0);
}

TEST(CartridgeMenu, EveryAttachCommandHasOneRow)
{
    for (int command = 40040; command <= 40050; ++command) {
        int rows = 0;
        // Each match adds 1, so a missing row (0) fails the check as well as a duplicated one (2).
        for (const cartmenu_type *t = cartmenu_types; t->command != 0; ++t) {
            rows += t->command == command;
        }
        EXPECT_EQ(rows, 1) << command;
    }
}

}  // namespace

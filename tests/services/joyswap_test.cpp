/*
 * Checks that joydlg_swap exchanges the settings of the two joystick ports and that a second swap
 * undoes the first. The keys are registered as integer resources backed by a local array, set to
 * distinct values, and read back by name after each swap.
 */
#include "services/joyswap.h"

#include <gtest/gtest.h>

#include <string>

#include "core/resources.h"

namespace {

// The 26 port keys, each with its own variable and a distinct start value.
constexpr const char *key_names[] = {
    "JoyDevice1",       "JoyDevice2",       "JoyAutofire1Speed",  "JoyAutofire2Speed",
    "JoyAutofire1Axis", "JoyAutofire2Axis", "JoyAutofire1Button", "JoyAutofire2Button",
    "KeySet1NorthWest", "KeySet2NorthWest", "KeySet1North",       "KeySet2North",
    "KeySet1NorthEast", "KeySet2NorthEast", "KeySet1East",        "KeySet2East",
    "KeySet1SouthEast", "KeySet2SouthEast", "KeySet1South",       "KeySet2South",
    "KeySet1SouthWest", "KeySet2SouthWest", "KeySet1West",        "KeySet2West",
    "KeySet1Fire",      "KeySet2Fire",
};
constexpr int key_count = sizeof key_names / sizeof key_names[0];
// Backing store of the resources, indexed like key_names: even entries belong to port 1 and the
// odd one after each to port 2.
int values[key_count];

// Setter shared by all keys; the index given at registration picks the variable, and 0 accepts the
// value.
int store(int value, int index)
{
    values[index] = value;
    return 0;
}

class JoystickSwap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(resource_init_registry("C64"), 0);
        for (int i = 0; i < key_count; ++i) {
            table[i] = resource_int(key_names[i], 0, &values[i], store, i);
        }
        // Ends the table, which is why it has one slot more than there are keys.
        table[key_count] = RESOURCE_END;
        ASSERT_EQ(resource_register_table(table), 0);
        // Port 1 uses Numpad (1), port 2 nothing (0); the others 100 + index.
        for (int i = 0; i < key_count; ++i) {
            // KeySet1NorthWest, at index 8, gets 108 and its partner 109, so a value that lands in
            // the wrong key is recognisable.
            resource_set_value(key_names[i], i < 2 ? 1 - i : 100 + i);
        }
    }
    void TearDown() override { resource_free_registry(); }
    int get(const char *name)
    {
        // No key holds -1, so a failed lookup shows.
        int value = -1;
        resource_get_value(name, &value);
        return value;
    }
    resource_declaration table[key_count + 1];
};

TEST_F(JoystickSwap, OnceExchangesThePortsAndTwiceRestoresEveryKey)
{
    joydlg_swap();
    EXPECT_EQ(get("JoyDevice1"), 0);
    EXPECT_EQ(get("JoyDevice2"), 1);
    // Steps by pairs: after one swap each key holds its partner's start value.
    for (int i = 2; i < key_count; i += 2) {
        SCOPED_TRACE(key_names[i]);
        EXPECT_EQ(get(key_names[i]), 100 + i + 1);
        EXPECT_EQ(get(key_names[i + 1]), 100 + i);
    }
    joydlg_swap();
    for (int i = 0; i < key_count; ++i) {
        EXPECT_EQ(get(key_names[i]), i < 2 ? 1 - i : 100 + i) << key_names[i];
    }
}

}  // namespace

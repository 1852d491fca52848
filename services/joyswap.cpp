/*
 * Exchanges paired integer settings through the resource store, one pair at a time, so a pair that
 * cannot be read does not keep the later pairs from trading.
 */
#include "services/joyswap.h"

#include "core/resources.h"

namespace {

constexpr const char *port_pairs[][2] = {
    {"JoyDevice1", "JoyDevice2"},
    {"JoyAutofire1Speed", "JoyAutofire2Speed"},
    {"JoyAutofire1Axis", "JoyAutofire2Axis"},
    {"JoyAutofire1Button", "JoyAutofire2Button"},
    {"KeySet1NorthWest", "KeySet2NorthWest"},
    {"KeySet1North", "KeySet2North"},
    {"KeySet1NorthEast", "KeySet2NorthEast"},
    {"KeySet1East", "KeySet2East"},
    {"KeySet1SouthEast", "KeySet2SouthEast"},
    {"KeySet1South", "KeySet2South"},
    {"KeySet1SouthWest", "KeySet2SouthWest"},
    {"KeySet1West", "KeySet2West"},
    {"KeySet1Fire", "KeySet2Fire"},
};

}  // namespace

void joydlg_swap()
{
    for (const auto &pair : port_pairs) {
        int first = 0;
        int second = 0;
        // Both values are read before either is written, since the first store overwrites the only
        // other copy of that value.
        if (resource_get_value(pair[0], &first) < 0 || resource_get_value(pair[1], &second) < 0) {
            continue;
        }
        resource_set_value(pair[0], second);
        resource_set_value(pair[1], first);
    }
}

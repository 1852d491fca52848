/*
 * Registers the debug resources in a fresh registry and checks that DoCoreDump keeps the integer
 * it is given, 7 included, and goes back to 0 with the factory defaults.
 */
#include "core/debug.h"

#include <gtest/gtest.h>

#include "core/resources.h"

namespace {

TEST(DebugTest, DoCoreDumpIsRegisteredAndStoresAnyValue)
{
    ASSERT_EQ(resource_init_registry("C64"), 0);
    ASSERT_EQ(debug_register_resources(), 0);
    int value = -1;
    for (int v : {1, 0, 7}) {
        EXPECT_EQ(resource_set_value("DoCoreDump", v), 0);
        ASSERT_EQ(resource_get_value("DoCoreDump", &value), 0);
        EXPECT_EQ(value, v);
    }
    ASSERT_EQ(resource_set_factory_defaults(), 0);
    ASSERT_EQ(resource_get_value("DoCoreDump", &value), 0);
    EXPECT_EQ(value, 0);
    resource_free_registry();
}

}  // namespace

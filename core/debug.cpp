#include "core/debug.h"

#include "core/resources.h"

namespace {

int do_core_dump = 0;

int set_do_core_dump(int value, int)
{
    do_core_dump = value;
    return 0;
}

const resource_declaration debug_resources[] = {
    resource_int("DoCoreDump", 0, &do_core_dump, set_do_core_dump),
    RESOURCE_END,
};

}  // namespace

int debug_register_resources() { return resource_register_table(debug_resources); }

// Only "DoCoreDump" has an effect: the raster geometry is taken and unused.
void debug_set_machine_parameter(int, int) {}

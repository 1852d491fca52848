/*
 * Sends library loading through one replaceable table, consulted anew at each call, so a
 * replacement also handles libraries opened before it.
 */
#include "services/dynlib.h"

namespace {

const dynlib_calls *replaced_calls = nullptr;

const dynlib_calls &calls()
{
    return replaced_calls != nullptr ? *replaced_calls : dynlib_host_calls();
}

}  // namespace

void dynlib_set_calls(const dynlib_calls *replacement) { replaced_calls = replacement; }

dynlib *dynlib_open(const char *name) { return calls().open(name); }

dynlib_entry dynlib_symbol(dynlib *library, const char *name)
{
    return library != nullptr ? calls().symbol(library, name) : nullptr;
}

// A null library counts as closed and reaches no table.
int dynlib_close(dynlib *library) { return library != nullptr ? calls().close(library) : 0; }

// The cable library for real drives, loaded at run time into the real-device
// path's table. Every lookup is logged, and a missing entry only leaves its
// slot empty: the path tests each slot before it calls.

#include "services/cbmlib.h"

#include "core/log.h"
#include "services/dynlib.h"

namespace {

constexpr const char *library_name = "opencbm.dll";

// A non-null library marks the loaded state. The table is remembered because cbmlib_unload takes
// no argument and still has to empty it.
struct cbmlib_state {
    dynlib *library = nullptr;
    cbmlib_table *table = nullptr;
};

cbmlib_state cl;

// The slot's own type gives F, so one helper serves entry points of different signatures.
template <typename F>
void look_up(dynlib *library, const char *name, F *slot)
{
    if (dynlib_bind(library, name, slot)) {
        log_print_message(LOG_DEFAULT, "GetProcAddress %s success!", name);
    } else {
        log_print_message(LOG_DEFAULT, "GetProcAddress %s failed!", name);
    }
}

}  // namespace

const char *cbmlib_name() { return "OpenCBM"; }

int cbmlib_open(cbmlib_table *table)
{
    // Returns before looking at the argument: the table from the first successful open stays the
    // one in use.
    if (cl.library != nullptr) {
        return 0;
    }
    dynlib *library = dynlib_open(library_name);
    if (library == nullptr) {
        log_print_message(LOG_DEFAULT, "LoadLibrary %s failed!", library_name);
        return -1;
    }
    look_up(library, "cbm_driver_open", &table->p_cbm_driver_open);
    look_up(library, "cbm_driver_close", &table->p_cbm_driver_close);
    look_up(library, "cbm_listen", &table->p_cbm_listen);
    look_up(library, "cbm_talk", &table->p_cbm_talk);
    look_up(library, "cbm_open", &table->p_cbm_open);
    look_up(library, "cbm_close", &table->p_cbm_close);
    look_up(library, "cbm_raw_read", &table->p_cbm_raw_read);
    look_up(library, "cbm_raw_write", &table->p_cbm_raw_write);
    look_up(library, "cbm_unlisten", &table->p_cbm_unlisten);
    look_up(library, "cbm_untalk", &table->p_cbm_untalk);
    look_up(library, "cbm_get_eoi", &table->p_cbm_get_eoi);
    look_up(library, "cbm_reset", &table->p_cbm_reset);
    // Points at a function of this program, so the slot is filled whatever the library exports.
    table->p_driver_name = cbmlib_name;
    // Recorded once the lookups are done. A missing entry point does not make the open fail, so 0
    // means only that the library loaded.
    cl.library = library;
    cl.table = table;
    return 0;
}

void cbmlib_unload()
{
    // Also keeps the null table pointer below from being dereferenced when nothing was loaded.
    if (cl.library == nullptr) {
        return;
    }
    // A refused free is only logged; the table and the state are still reset, so a later open
    // loads the library again.
    if (dynlib_close(cl.library) < 0) {
        log_print_message(LOG_DEFAULT, "FreeLibrary %s failed!", library_name);
    }
    *cl.table = cbmlib_table{};
    cl = {};
}

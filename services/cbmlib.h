// The cable library for real drives, loaded at run time into a table of its
// entry points. Absent on hosts without it. The real-device path owns the
// table; an entry the library lacks stays empty.
#pragma once

#include <cstddef>
#include <cstdint>

using CBM_FILE = intptr_t;

struct cbmlib_table {
    int (*p_cbm_driver_open)(CBM_FILE *f, int port);
    void (*p_cbm_driver_close)(CBM_FILE f);
    // Filled by the loader, not the library.
    const char *(*p_driver_name)();
    int (*p_cbm_listen)(CBM_FILE f, uint8_t device, uint8_t secondary);
    int (*p_cbm_talk)(CBM_FILE f, uint8_t device, uint8_t secondary);
    int (*p_cbm_open)(CBM_FILE f, uint8_t device, uint8_t secondary, const void *name,
                      size_t length);
    int (*p_cbm_close)(CBM_FILE f, uint8_t device, uint8_t secondary);
    int (*p_cbm_raw_read)(CBM_FILE f, void *buffer, size_t count);
    int (*p_cbm_raw_write)(CBM_FILE f, const void *buffer, size_t count);
    int (*p_cbm_unlisten)(CBM_FILE f);
    int (*p_cbm_untalk)(CBM_FILE f);
    int (*p_cbm_get_eoi)(CBM_FILE f);
    int (*p_cbm_reset)(CBM_FILE f);
};

// Loads the library once and fills the table: 0, or -1 when the library is
// missing. While loaded, later calls return 0 at once.
int cbmlib_open(cbmlib_table *table);
// Frees the library and empties the table it filled, so no entry points
// into a library that is gone.
void cbmlib_unload();
// The driver name of the table's third slot: "OpenCBM".
const char *cbmlib_name();

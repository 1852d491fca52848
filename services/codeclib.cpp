/*
 * Loads the five codec libraries one after another and fills the caller's table with their entry
 * points. A record for each library holds its base name, its major version and a generated pair of
 * functions that bind and clear its slots. Opening walks the records, keeps each handle in shared
 * state and skips libraries that already have one. A missing entry point sends control to
 * codeclib_close, which goes through all the records again, so a half-bound library does not stay
 * loaded.
 */
#include "services/codeclib.h"

#include "core/log.h"
#include "services/dynlib.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

namespace {

// The records are indexed by codeclib_library, so their order has to follow that enum.
struct library_record {
    // Joined with major to make the file name. The major comes from the headers compiled against,
    // because the slots take their types from those same headers.
    const char *base;
    int major;
    // Looks the library's entry points up into their slots, logging the
    // first one missing.
    bool (*bind)(dynlib *library, codeclib_table *table);
    // Empties the library's slots.
    void (*clear)(codeclib_table *table);
};

template <typename F>
bool look_up(dynlib *library, const char *name, F *slot)
{
    if (dynlib_bind(library, name, slot)) {
        return true;
    }
    log_print_message(LOG_DEFAULT, "GetProcAddress %s failed!", name);
    return false;
}

// Returns from the function it expands in, so binding stops at the first missing name with the
// earlier slots already filled; codeclib_close clears them.
#define CODECLIB_BIND(name)                                                                        \
    if (!look_up(library, #name, &table->name)) {                                                  \
        return false;                                                                              \
    }
#define CODECLIB_CLEAR(name) table->name = nullptr;
// Takes an entry list from the header and expands it twice, once to bind and once to clear. A name
// added to the list therefore reaches the slot, the lookup and the reset together.
#define CODECLIB_GROUP(group, ENTRIES)                                                             \
    bool bind_##group(dynlib *library, codeclib_table *table)                                      \
    {                                                                                              \
        ENTRIES(CODECLIB_BIND)                                                                     \
        return true;                                                                               \
    }                                                                                              \
    void clear_##group(codeclib_table *table) { ENTRIES(CODECLIB_CLEAR) }

CODECLIB_GROUP(avcodec, CODECLIB_AVCODEC_ENTRIES)
CODECLIB_GROUP(avformat, CODECLIB_AVFORMAT_ENTRIES)
CODECLIB_GROUP(avutil, CODECLIB_AVUTIL_ENTRIES)
CODECLIB_GROUP(swscale, CODECLIB_SWSCALE_ENTRIES)
CODECLIB_GROUP(swresample, CODECLIB_SWRESAMPLE_ENTRIES)

#undef CODECLIB_GROUP
#undef CODECLIB_CLEAR
#undef CODECLIB_BIND

const library_record libraries[CODECLIB_LIBRARIES] = {
    {"avcodec", LIBAVCODEC_VERSION_MAJOR, bind_avcodec, clear_avcodec},
    {"avformat", LIBAVFORMAT_VERSION_MAJOR, bind_avformat, clear_avformat},
    {"avutil", LIBAVUTIL_VERSION_MAJOR, bind_avutil, clear_avutil},
    {"swscale", LIBSWSCALE_VERSION_MAJOR, bind_swscale, clear_swscale},
    {"swresample", LIBSWRESAMPLE_VERSION_MAJOR, bind_swresample, clear_swresample},
};

struct codeclib_state {
    // Null means not loaded; codeclib_open and codeclib_close both go by this.
    dynlib *handle[CODECLIB_LIBRARIES];
    // One buffer per library, so building one name does not overwrite another's.
    char name[CODECLIB_LIBRARIES][64];
};

codeclib_state cl = {};

}  // namespace

const char *codeclib_library_name(codeclib_library library)
{
    const library_record &r = libraries[library];
    return dynlib_versioned_name(cl.name[library], sizeof cl.name[library], r.base, r.major);
}

int codeclib_open(codeclib_table *table)
{
    for (int i = 0; i < CODECLIB_LIBRARIES; i++) {
        // Skips a library kept from an earlier call, for example one that loaded before a later
        // library failed to. Its slots are not looked up again, so the same table has to be
        // passed.
        if (cl.handle[i] != nullptr) {
            continue;
        }
        const char *name = codeclib_library_name(static_cast<codeclib_library>(i));
        dynlib *library = dynlib_open(name);
        if (library == nullptr) {
            log_print_message(LOG_DEFAULT, "LoadLibrary %s failed!", name);
            return -1;
        }
        // Stored before binding, so that codeclib_close finds and frees this library too when an
        // entry point is missing.
        cl.handle[i] = library;
        if (!libraries[i].bind(library, table)) {
            // Unloads everything, including libraries that earlier calls had loaded.
            codeclib_close(table);
            return -1;
        }
    }
    return 0;
}

void codeclib_close(codeclib_table *table)
{
    for (int i = 0; i < CODECLIB_LIBRARIES; i++) {
        // The null test comes first, so closing with some or none of the libraries loaded works as
        // well.
        if (cl.handle[i] != nullptr && dynlib_close(cl.handle[i]) < 0) {
            log_print_message(LOG_DEFAULT, "FreeLibrary %s failed!",
                              codeclib_library_name(static_cast<codeclib_library>(i)));
        }
        cl.handle[i] = nullptr;
        // Runs even for a library that was not loaded, which leaves the whole table empty.
        libraries[i].clear(table);
    }
}

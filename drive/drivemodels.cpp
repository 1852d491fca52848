/*
 * Passes each request of the drive core on to the family records in `current`, skipping entries
 * that are null. Results are combined in one of four ways: everyone is called and errors are ORed,
 * the first family to answer wins, the first failure stops the round, or two families are both
 * asked and either may succeed. The VIA2 record takes no part in ROM queries or in attaching and
 * detaching images, so those entries of it are never called here. A change made by
 * drive_models_set_families takes effect with the next request.
 */
#include "drive/drivemodels.h"

#include "drive/drive.h"
#include "drive/driveimage.h"
#include "drive/drivesettings.h"
#include "services/drive.h"

namespace {

// None of these pointers is ever null: they start at the build's own records, and
// drive_models_set_families replaces NULL with those. The dispatch relies on this and tests only
// the entries inside a record.
struct families {
    const drive_family *iec = &drive_family_iec;
    const drive_family *via2 = &drive_family_via2;
    const drive_family *ieee = &drive_family_ieee;
};

families current;

// Calls the entry of every family that has one, in dispatch order.
template <class F>
void each(F f)
{
    // The order shows in the result: when two families map the same memory page, the later one's
    // handlers stay.
    f(*current.iec);
    f(*current.via2);
    f(*current.ieee);
}

// The entries where the IEC family answers first and the IEEE family only
// when the IEC family did not: 0 when either holds it.
template <class F>
int first_of(F f)
{
    // Once the IEC family returns 0 the IEEE family is not called, so it cannot overwrite what the
    // first one stored for the caller. Any other pair of results becomes -1.
    if (f(*current.iec) == 0) {
        return 0;
    }
    return f(*current.ieee) == 0 ? 0 : -1;
}

// Snapshots stop at the first family that fails.
template <class F>
int until_failure(F f)
{
    for (const drive_family *family : {current.iec, current.via2, current.ieee}) {
        // Only a negative result counts as failure. Families called before the failing one have
        // already done their part, and nothing is undone here.
        if (f(*family) < 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

void drive_models_set_families(const drive_family *iec, const drive_family *via2,
                               const drive_family *ieee)
{
    // Each argument is handled by itself, so one family can be replaced while the other two go
    // back to the build's own.
    current.iec = iec != nullptr ? iec : &drive_family_iec;
    current.via2 = via2 != nullptr ? via2 : &drive_family_via2;
    current.ieee = ieee != nullptr ? ieee : &drive_family_ieee;
}

int drive_models_register_resources()
{
    int result = drive_register_type_resources();
    each([&](const drive_family &f) {
        if (f.register_resources != nullptr) {
            // A failure does not end the round: 0 | -1 | 0 stays -1, and the families after the
            // failing one still register their resources.
            result |= f.register_resources();
        }
    });
    return result;
}

void drive_models_free_resources()
{
    each([](const drive_family &f) {
        if (f.free_resources != nullptr) {
            f.free_resources();
        }
    });
}

int drive_models_register_options()
{
    int result = 0;
    each([&](const drive_family &f) {
        if (f.register_options != nullptr) {
            result |= f.register_options();
        }
    });
    return result;
}

// A macro is used because `entry` is the name of a record field, which a function could not take
// as an argument. The arguments are evaluated once for every family that has the entry, so they
// should be free of side effects.
#define TAVO_DRIVE_EACH(entry, ...)                                                                \
    each([&](const drive_family &f) {                                                              \
        if (f.entry != nullptr) {                                                                  \
            f.entry(__VA_ARGS__);                                                                  \
        }                                                                                          \
    })

void drive_models_init(drive_context *ctx) { TAVO_DRIVE_EACH(init, ctx); }
void drive_models_shutdown(drive_context *ctx) { TAVO_DRIVE_EACH(shutdown, ctx); }
void drive_models_reset(drive_context *ctx) { TAVO_DRIVE_EACH(reset, ctx); }
void drive_models_map_memory(drive_context *ctx, int type)
{
    TAVO_DRIVE_EACH(map_memory, ctx, type);
}
void drive_models_setup_context(drive_context *ctx) { TAVO_DRIVE_EACH(setup_context, ctx); }
void drive_models_reapply_idle_method(int unit_index)
{
    TAVO_DRIVE_EACH(reapply_idle_method, unit_index);
}
void drive_models_on_vsync() { TAVO_DRIVE_EACH(on_vsync); }
void drive_models_load_roms() { TAVO_DRIVE_EACH(load_roms); }
void drive_models_copy_rom(int unit_index) { TAVO_DRIVE_EACH(copy_rom, unit_index); }
void drive_models_checksum_rom(int unit_index) { TAVO_DRIVE_EACH(checksum_rom, unit_index); }
void drive_models_reset_port(drive_context *ctx) { TAVO_DRIVE_EACH(reset_port, ctx); }

#undef TAVO_DRIVE_EACH

int drive_models_read_rom_byte(int type, unsigned int address, uint8_t *value)
{
    return first_of([&](const drive_family &f) {
        // A missing entry counts as -1, "not held here", so the search moves on. In the snapshot
        // functions below a missing entry counts as 0 instead, since a family without state must
        // not stop the round.
        return f.read_rom_byte != nullptr ? f.read_rom_byte(type, address, value) : -1;
    });
}

int drive_models_check_rom(int type)
{
    return first_of(
        [&](const drive_family &f) { return f.check_rom != nullptr ? f.check_rom(type) : -1; });
}

int drive_models_read_snapshot(drive_context *ctx, snapshot *s)
{
    return until_failure([&](const drive_family &f) {
        return f.read_snapshot != nullptr ? f.read_snapshot(ctx, s) : 0;
    });
}

int drive_models_write_snapshot(drive_context *ctx, snapshot *s)
{
    // The families write in the same order in which drive_models_read_snapshot reads them.
    return until_failure([&](const drive_family &f) {
        return f.write_snapshot != nullptr ? f.write_snapshot(ctx, s) : 0;
    });
}

// Either family taking the image is success: the results are ANDed.
int drive_models_attach_image(disk_image *image, unsigned int unit)
{
    const drive_family *both[] = {current.iec, current.ieee};
    // -1 has all bits set and so leaves the first AND unchanged: -1 & -1 & 0 is 0, while two
    // refusals stay -1. Both families are asked even when the first has taken the image.
    int result = -1;
    for (const drive_family *f : both) {
        result &= f->attach_image != nullptr ? f->attach_image(image, unit) : -1;
    }
    return result;
}

int drive_models_detach_image(disk_image *image, unsigned int unit)
{
    const drive_family *both[] = {current.iec, current.ieee};
    int result = -1;
    for (const drive_family *f : both) {
        // As with attaching, a 0 from either family makes the whole result 0, and the second is
        // called whatever the first returned.
        result &= f->detach_image != nullptr ? f->detach_image(image, unit) : -1;
    }
    return result;
}

// This goes straight to the image code, which handles all units, and asks no family.
void drive_models_flush_tracks() { drive_write_back_all(); }

void drive_models_nop() {}

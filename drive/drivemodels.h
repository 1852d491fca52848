// The drive families behind the core: the serial-bus ("IEC") family, the
// disk-controller VIA2 shared by the 1541 family and the 2031, and the
// IEEE-488 family. Each family fills a record of the operations it takes
// part in (an empty entry takes no part); the dispatch calls the IEC family,
// then the VIA2 code, then the IEEE family.
#pragma once

#include <cstdint>

struct disk_image;
struct drive_context;
struct snapshot;

struct drive_family {
    int (*register_resources)();
    void (*free_resources)();
    int (*register_options)();
    void (*init)(drive_context *ctx);
    void (*shutdown)(drive_context *ctx);
    void (*reset)(drive_context *ctx);
    void (*map_memory)(drive_context *ctx, int type);
    void (*setup_context)(drive_context *ctx);
    void (*reapply_idle_method)(int unit_index);
    void (*on_vsync)();
    void (*load_roms)();
    void (*copy_rom)(int unit_index);
    // 0 when the family holds that byte of the type's ROM.
    int (*read_rom_byte)(int type, unsigned int address, uint8_t *value);
    // 0 when a ROM image of the type is loaded; type 9999 asks for any.
    int (*check_rom)(int type);
    void (*checksum_rom)(int unit_index);
    int (*read_snapshot)(drive_context *ctx, snapshot *s);
    int (*write_snapshot)(drive_context *ctx, snapshot *s);
    int (*attach_image)(disk_image *image, unsigned int unit);
    int (*detach_image)(disk_image *image, unsigned int unit);
    void (*reset_port)(drive_context *ctx);
};

// The families of this build.
extern const drive_family drive_family_iec;
extern const drive_family drive_family_via2;
extern const drive_family drive_family_ieee;

// The check-ROM type that asks whether any drive ROM is loaded.
constexpr int DRIVE_ROM_ANY = 9999;

// Puts other families in place (NULL: the build's own); a test's model of
// a drive stands in for them this way.
void drive_models_set_families(const drive_family *iec, const drive_family *via2,
                               const drive_family *ieee);

// The dispatch. Registering the resources registers the four "Drive%iType"
// keys first; results are ORed.
int drive_models_register_resources();
void drive_models_free_resources();
int drive_models_register_options();
void drive_models_init(drive_context *ctx);
void drive_models_shutdown(drive_context *ctx);
void drive_models_reset(drive_context *ctx);
void drive_models_map_memory(drive_context *ctx, int type);
void drive_models_setup_context(drive_context *ctx);
void drive_models_reapply_idle_method(int unit_index);
void drive_models_on_vsync();
void drive_models_load_roms();
void drive_models_copy_rom(int unit_index);
int drive_models_check_rom(int type);
void drive_models_checksum_rom(int unit_index);
int drive_models_read_snapshot(drive_context *ctx, snapshot *s);
int drive_models_write_snapshot(drive_context *ctx, snapshot *s);
void drive_models_reset_port(drive_context *ctx);
void drive_models_nop();

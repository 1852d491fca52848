/*
 * Loads a SID tune and prepares the emulated RAM so that the KERNAL's own reset starts it.
 * psid_load_file parses the file into player.tune; psid_init_driver copies the relocated driver
 * and the tune's data into mem_ram and fills in the driver's parameters; psid_init_tune then picks
 * the song and plants the cartridge signature that leads the reset into the driver. The order
 * matters, because psid_init_tune writes into the driver's text. They share the one player object,
 * and without a tune in it both init functions return at once.
 */
#include "c64/psid.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "c64/c64machine.h"
#include "c64/memory.h"
#include "c64/o65.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "services/machine_control.h"
#include "core/runmode.h"
#include "core/resources.h"
#include "core/vsync.h"
#include "core/zfile.h"
#include "psiddrv.h"
#include "services/zsidui.h"

namespace {

constexpr size_t HEADER_V1 = 118;
constexpr size_t HEADER_V2 = 124;

constexpr uint16_t FLAG_PLAYER_FORMAT = 0x0001;
constexpr uint16_t FLAG_PLAYSID_SPECIFIC = 0x0002;

// Offsets in the driver's text.
constexpr uint16_t DRIVER_SAVE_AREA = 3;
constexpr uint16_t DRIVER_TUNE = 12;
constexpr uint16_t DRIVER_SONGS = 13;
constexpr uint16_t DRIVER_LOAD = 14;
constexpr uint16_t DRIVER_INIT = 16;
constexpr uint16_t DRIVER_PLAY = 18;
constexpr uint16_t DRIVER_SPEED = 20;
constexpr uint16_t DRIVER_PAL = 24;

// The KERNAL's reset looks for the cartridge signature at $8004 and then
// jumps through the vector at $8000.
constexpr uint16_t SIGNATURE_ADDRESS = 0x8000;
// Two vectors of two bytes and five signature bytes. The driver's save area holds exactly as many:
// it starts at offset 3 and the tune number follows at 12.
constexpr size_t SIGNATURE_SIZE = 9;

struct player_state {
    // On the heap, with its 64 KB data buffer. A failed load empties it, so outside psid_load_file
    // a non-null pointer means a tune that passed the checks there.
    std::unique_ptr<psid_tune> tune;
    int tune_number;       // "PSIDTune"; 0 the start song
    int keep_environment;  // "PSIDKeepEnv"
    log_channel log = LOG_DEFAULT;
    bool log_open;
};

player_state player;

log_channel zsid_log()
{
    // Opened on first use and then kept, so each message after that goes to the same channel.
    if (!player.log_open) {
        player.log = log_open_channel("Zsid");
        player.log_open = true;
    }
    return player.log;
}

int set_keep_environment(int value, int)
{
    // Takes effect at the next psid_init_driver, which tests it before applying the tune's own
    // settings.
    player.keep_environment = value;
    return 0;
}

int set_tune_number(int value, int)
{
    // Stored without a range check, since the number of songs depends on the tune; chosen_song
    // checks it at the next psid_init_tune.
    player.tune_number = value == -1 ? 0 : value;
    vsync_restart_speed_measure();
    machine_request_reset(MACHINE_RESET_SOFT);
    return 0;
}

constexpr resource_declaration resources[] = {
    resource_int("PSIDKeepEnv", 0, &player.keep_environment, set_keep_environment),
    resource_int("PSIDTune", 0, &player.tune_number, set_tune_number),
    RESOURCE_END,
};

int enter_player_mode(const char *, int)
{
    main_set_player_mode(1);
    return 0;
}

constexpr cmdline_option options[] = {
    cmdline_call("-zsid", enter_player_mode, 0, "SID player mode"),
    cmdline_set("-keepenv", "PSIDKeepEnv", 1,
                "Override PSID settings for Video standard and SID model"),
    cmdline_set_arg("-tune", "PSIDTune", "<number>", "Specify PSID tune <number>"),
    cmdline_set("-pal", "MachineVideoStandard", MACHINE_SYNC_PAL, "Use PAL sync factor"),
    cmdline_set("-ntsc", "MachineVideoStandard", MACHINE_SYNC_NTSC, "Use NTSC sync factor"),
    cmdline_set("-ntscold", "MachineVideoStandard", MACHINE_SYNC_NTSCOLD,
                "Use old NTSC sync factor"),
    CMDLINE_END,
};

uint16_t big_endian_word(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void copy_text(char (&to)[33], const uint8_t *from)
{
    // The file's 32-byte fields need not end in a zero, so one is added behind them and a text of
    // 32 characters stays whole.
    std::memcpy(to, from, 32);
    to[32] = '\0';
}

// Ends a load: the error (none for a file that is no tune), no tune.
int load_failure(FILE *file, const char *error)
{
    if (error != nullptr) {
        log_print_error(zsid_log(), "%s", error);
    }
    zfile_close(file);
    // Frees the tune, so a reference the caller still holds must not be used after this.
    player.tune.reset();
    return -1;
}

// The longest run of pages that neither the tune, the ROMs and I/O, the
// system pages nor the cartridge signature at $8000 use; the first run wins
// a tie. Start page 0xFF when there is none.
void find_driver_space(psid_tune &t)
{
    bool used[256] = {};
    // Both ends are included, so the last page may be 255 at most; psid_load_file checks that the
    // tune ends within 64 KB before it searches.
    auto mark = [&used](unsigned first, unsigned last) {
        for (unsigned page = first; page <= last; ++page) {
            used[page] = true;
        }
    };
    mark(0x00, 0x03);
    mark(0xA0, 0xBF);
    mark(0xD0, 0xFF);
    // The signature would overwrite a driver there at every tune start.
    mark(SIGNATURE_ADDRESS >> 8, SIGNATURE_ADDRESS >> 8);
    // With no data the last address would fall before the load address, and for address 0 it would
    // wrap to a page far beyond the table.
    if (t.data_size > 0) {
        mark(t.load_address >> 8, (t.load_address + t.data_size - 1u) >> 8);
    }
    t.start_page = 0xFF;
    t.page_length = 0;
    // A tune at $1000-$2FFF leaves the page runs $04-$0F, $30-$7F, $81-$9F and $C0-$CF; the second
    // wins with 80 pages, so the driver goes to $3000. The fixed marks allow no run above 124
    // pages, which fits the length's byte.
    for (unsigned page = 0; page < 256;) {
        if (used[page]) {
            ++page;
            continue;
        }
        unsigned end = page;
        while (end < 256 && !used[end]) {
            ++end;
        }
        if (end - page > t.page_length) {
            t.start_page = static_cast<uint8_t>(page);
            t.page_length = static_cast<uint8_t>(end - page);
        }
        page = end;
    }
}

void store_block(uint16_t address, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        mem_ram[static_cast<uint16_t>(address + i)] = bytes[i];
    }
}

// Low byte first, the order in which the 6502 reads words; the words of the file's header are the
// other way round.
void store_word(uint16_t address, uint16_t value)
{
    mem_ram[address] = static_cast<uint8_t>(value);
    mem_ram[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

int key_value(const char *name)
{
    int value = 0;
    resource_get_value(name, &value);
    return value;
}

// The song the driver starts; an unknown one falls back to the start song.
int chosen_song(const psid_tune &t)
{
    if (player.tune_number == 0) {
        return t.start_song;
    }
    // Only this start falls back: the setting keeps its number, which may still suit a tune loaded
    // later.
    if (player.tune_number < 1 || player.tune_number > t.songs) {
        log_print_warning(zsid_log(), "Tune out of range.");
        return t.start_song;
    }
    return player.tune_number;
}

void show_tune(const psid_tune &t, int song, const char *interrupt)
{
    // Read back from the settings, not from the tune's flags, so the display shows what is in
    // force even when the flags were ignored.
    const int video_standard = key_value("MachineVideoStandard");
    const int sid_model = key_value("SidModel");
    if (!main_is_console_mode()) {
        zsidui_show_name(t.name);
        zsidui_show_author(t.author);
        zsidui_show_copyright(t.copyright);
        zsidui_show_sync(video_standard);
        zsidui_show_sid_model(sid_model);
        zsidui_show_irq_source(interrupt);
        zsidui_show_current_tune(song);
        zsidui_show_default_tune(t.start_song);
        zsidui_show_tune_count(t.songs);
        zsidui_show_play_time(0);
        return;
    }
    const log_channel log = zsid_log();
    log_print_message(log, "Name: %s", t.name);
    log_print_message(log, "Author: %s", t.author);
    log_print_message(log, "Copyright: %s", t.copyright);
    log_print_message(log, "Using %s sync", video_standard == MACHINE_SYNC_PAL ? "PAL" : "NTSC");
    log_print_message(log, "Using %s emulation", sid_model == 0 ? "MOS6581" : "MOS8580");
    log_print_message(log, "Using %s interrupt", interrupt);
    log_print_message(log, "Playing tune %d out of %d (default=%d)", song, t.songs, t.start_song);
}

}  // namespace

int psid_resources_init() { return resource_register_table(resources); }

int psid_cmdline_options_init() { return cmdline_register_table(options); }

int psid_load_file(const char *name)
{
    // The old tune goes first, so a file that cannot be opened leaves none loaded either.
    player.tune.reset();
    FILE *file = zfile_open(name, "rb");
    if (file == nullptr) {
        return -1;
    }
    // All fields start at zero, and version 1 files rely on it: their header has no flags and no
    // driver pages, so the flags count as unset and the start page 0 asks for a search below.
    player.tune = std::make_unique<psid_tune>();
    psid_tune &t = *player.tune;

    uint8_t header[HEADER_V2];
    // The first six bytes, magic and version, decide how much header is left: 112 bytes for
    // version 1, 118 for version 2.
    if (std::fread(header, 1, 6, file) != 6 ||
        (std::memcmp(header, "PSID", 4) != 0 && std::memcmp(header, "RSID", 4) != 0)) {
        return load_failure(file, nullptr);
    }
    t.version = big_endian_word(header + 4);
    if (t.version != 1 && t.version != 2) {
        const std::string error = str_format("Unknown PSID version number: %d.", t.version);
        return load_failure(file, error.c_str());
    }
    const size_t header_size = t.version == 1 ? HEADER_V1 : HEADER_V2;
    if (std::fread(header + 6, 1, header_size - 6, file) != header_size - 6) {
        return load_failure(file, "Reading PSID header.");
    }
    t.data_offset = big_endian_word(header + 6);
    t.load_address = big_endian_word(header + 8);
    t.init_address = big_endian_word(header + 10);
    t.play_address = big_endian_word(header + 12);
    t.songs = big_endian_word(header + 14);
    t.start_song = big_endian_word(header + 16);
    t.speed =
        static_cast<uint32_t>(big_endian_word(header + 18)) << 16 | big_endian_word(header + 20);
    // The three texts lie end to end from 22 and stop at 118, the length of a version 1 header.
    copy_text(t.name, header + 22);
    copy_text(t.author, header + 54);
    copy_text(t.copyright, header + 86);
    if (t.version == 2) {
        t.flags = big_endian_word(header + 118);
        t.start_page = header[120];
        t.page_length = header[121];
        t.reserved = big_endian_word(header + 122);
    }
    if (t.flags & FLAG_PLAYER_FORMAT) {
        return load_failure(file, "SIDPLAYER MUS files not supported.");
    }

    // Zero means that the data begins with its own load address, low byte first unlike the header:
    // $00 $10 gives $1000. These two bytes are consumed here and do not count as data.
    if (t.load_address == 0) {
        uint8_t address[2];
        if (std::fread(address, 1, 2, file) != 2) {
            return load_failure(file, "Reading PSID load address.");
        }
        t.load_address = static_cast<uint16_t>(address[0] | address[1] << 8);
    }
    // Must come after the step above, which may only just have found the load address.
    if (t.init_address == 0) {
        t.init_address = t.load_address;
    }

    // A full buffer means 64 KB or more; the data must also end within the
    // address space, or its stores would run past the RAM.
    const size_t size = std::fread(t.data, 1, sizeof t.data, file);
    if (std::ferror(file)) {
        return load_failure(file, "Reading PSID data.");
    }
    // Data may end exactly at the top: $4000 bytes at $C000 pass, one more fails. A full buffer is
    // refused at any address, because data_size cannot hold 65536.
    if (size == sizeof t.data || t.load_address + size > 0x10000) {
        return load_failure(file, "More than 64K PSID data.");
    }
    t.data_size = static_cast<uint16_t>(size);

    // Done after the data is read, as the search needs its size. A start page given by the file is
    // kept; found or given, the space must pass the test for two pages below.
    if (t.start_page == 0) {
        find_driver_space(t);
    }
    if (t.start_page == 0xFF || t.page_length < 2) {
        return load_failure(file, "No space for driver.");
    }

    // A start song the tune does not have would be shown and timed as
    // that song; the driver plays the first one then, and so do we.
    if (t.start_song < 1 || t.start_song > t.songs) {
        t.start_song = 1;
    }
    zfile_close(file);
    return 0;
}

const psid_tune *psid_current_tune() { return player.tune.get(); }

int psid_relocate_driver(const uint8_t *object, size_t size, uint16_t address,
                         std::vector<uint8_t> *text)
{
    // o65_relocate patches in place, so it gets a copy: the caller's object keeps its assembled
    // address, and a failure halfway spoils nothing else. The text it returns lies inside this
    // copy and is therefore copied out before the function ends.
    std::vector<uint8_t> copy(object, object + size);
    uint8_t *relocated;
    size_t length;
    if (o65_relocate(copy.data(), copy.size(), address, &relocated, &length) < 0) {
        log_print_error(zsid_log(), "Relocation.");
        return -1;
    }
    text->assign(relocated, relocated + length);
    return 0;
}

void psid_init_driver()
{
    if (!player.tune) {
        return;
    }
    const psid_tune &t = *player.tune;
    // Two-bit fields of the flags choose the video standard and the SID model; 0 and 3 leave the
    // setting alone. Flags of $0014 hold 1 in both, so PAL and the MOS6581. This must precede the
    // driver's PAL byte at the end, which is taken from the setting.
    if (!player.keep_environment) {
        switch ((t.flags >> 2) & 3) {
        case 1:
            resource_set_value("MachineVideoStandard", MACHINE_SYNC_PAL);
            break;
        case 2:
            resource_set_value("MachineVideoStandard", MACHINE_SYNC_NTSC);
            break;
        default:
            break;
        }
        switch ((t.flags >> 4) & 3) {
        case 1:
            resource_set_value("SidModel", 0);
            break;
        case 2:
            resource_set_value("SidModel", 1);
            break;
        default:
            break;
        }
    }
    // Cleared before the copies are made, since the driver may sit from page $04 on and a tune may
    // load below $0800.
    std::memset(mem_ram, 0, 0x0800);

    const auto driver = static_cast<uint16_t>(t.start_page << 8);
    std::vector<uint8_t> text;
    if (psid_relocate_driver(psid_driver_o65, sizeof psid_driver_o65, driver, &text) < 0) {
        // Frees the tune that t refers to, so only the return may follow.
        psid_set_tune(-1);
        return;
    }
    store_block(driver, text.data(), text.size());
    store_block(t.load_address, t.data, t.data_size);

    // No song is chosen yet; psid_init_tune fills this in at each start.
    mem_ram[static_cast<uint16_t>(driver + DRIVER_TUNE)] = 0;
    mem_ram[static_cast<uint16_t>(driver + DRIVER_SONGS)] = static_cast<uint8_t>(t.songs);
    store_word(static_cast<uint16_t>(driver + DRIVER_LOAD), t.load_address);
    store_word(static_cast<uint16_t>(driver + DRIVER_INIT), t.init_address);
    store_word(static_cast<uint16_t>(driver + DRIVER_PLAY), t.play_address);
    // The 32 speed bits go in as two words, the low one first, so the byte at offset 20 holds
    // songs 1 to 8 and the last, at 23, ends just before the PAL byte.
    store_word(static_cast<uint16_t>(driver + DRIVER_SPEED), static_cast<uint16_t>(t.speed));
    store_word(static_cast<uint16_t>(driver + DRIVER_SPEED + 2),
               static_cast<uint16_t>(t.speed >> 16));
    mem_ram[static_cast<uint16_t>(driver + DRIVER_PAL)] =
        key_value("MachineVideoStandard") == MACHINE_SYNC_PAL ? 1 : 0;
}

void psid_init_tune()
{
    if (!player.tune) {
        return;
    }
    psid_tune &t = *player.tune;
    // Counting begins anew with each start, so the next psid_increment_frames returns 1.
    t.frames = 0;
    const auto driver = static_cast<uint16_t>(t.start_page << 8);
    log_print_message(zsid_log(), "driver=$%04X, image=$%04X-$%04X, init=$%04X, play=$%04X", driver,
                      t.load_address, (t.load_address + t.data_size - 1u) & 0xFFFF, t.init_address,
                      t.play_address);

    const int song = chosen_song(t);
    if (t.flags & FLAG_PLAYSID_SPECIFIC) {
        log_print_warning(zsid_log(), "Image is PlaySID specific - trying anyway.");
    }

    // Songs past the 32nd share the last speed bit.
    const int speed_bit = song > 32 ? 31 : song - 1;
    const char *source = (t.speed >> speed_bit) & 1 ? "CIA 1" : "VICII";
    // A tune without a play address sets up its own interrupt; the speed bit is then only a hint
    // and is shown with a question mark.
    const std::string interrupt =
        t.play_address == 0 ? str_format("custom (%s ?)", source) : source;
    show_tune(t, song, interrupt.c_str());

    // The first word is the reset vector, low byte first, and points to the driver's start: a
    // driver on page $30 gives $00 $30. The five bytes from $8004 on are what the KERNAL compares.
    const uint8_t signature[SIGNATURE_SIZE] = {static_cast<uint8_t>(driver),
                                               static_cast<uint8_t>(driver >> 8),
                                               0,
                                               0,
                                               0xC3,
                                               0xC2,
                                               0xCD,
                                               0x38,
                                               0x30};
    // Each byte is saved in the driver's text before it is replaced, because the tune's own data
    // may lie at $8000; the other way round the signature itself would be saved.
    for (size_t i = 0; i < SIGNATURE_SIZE; ++i) {
        mem_ram[static_cast<uint16_t>(driver + DRIVER_SAVE_AREA + i)] =
            mem_ram[SIGNATURE_ADDRESS + i];
        mem_ram[SIGNATURE_ADDRESS + i] = signature[i];
    }
    mem_ram[static_cast<uint16_t>(driver + DRIVER_TUNE)] = static_cast<uint8_t>(song);
}

int psid_set_tune(int tune)
{
    if (tune == -1) {
        player.tune_number = 0;
        player.tune.reset();
        return 0;
    }
    // Unlike the setter of "PSIDTune" this requests no reset, so the number waits for the next
    // psid_init_tune, where chosen_song checks it.
    player.tune_number = tune;
    return 0;
}

int psid_get_tune_info(int *start_song)
{
    *start_song = player.tune ? player.tune->start_song : 0;
    return player.tune ? player.tune->songs : 0;
}

unsigned int psid_increment_frames() { return player.tune ? ++player.tune->frames : 0; }

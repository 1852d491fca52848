/*
 * Keeps one tape image record and answers the KERNAL's tape calls for a T64 image by writing
 * headers and file bytes into emulated RAM and setting CPU registers. A header search moves the
 * image to its next entry and stores that entry's addresses; a receive reads addresses back from
 * RAM and copies the current entry's bytes there, so the search comes first. Attaching and
 * detaching end in attach_now and detach_now, while the playback refusal sits in the public
 * wrappers. The traps depend on tape_init, which supplies the descriptor with the RAM addresses
 * they use.
 */
#include "storage/tape/tape.h"

#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/event.h"
#include "core/log.h"
#include "core/traps.h"
#include "services/statusbar.h"
#include "storage/tape/t64.h"
#include "storage/tape/tap.h"
#include "storage/tape/tapeimage.h"

namespace {

constexpr int TAPE_UNIT = 1;
constexpr int EVENT_TAPE_DETACH = 7;
constexpr uint8_t HEADER_END_OF_TAPE = 5;
constexpr uint8_t KERNAL_LOAD = 14;
constexpr uint8_t STOP_KEY = 3;
constexpr uint8_t STATUS_SHORT_BLOCK = 0x10;
constexpr uint8_t STATUS_END_OF_FILE = 0x40;
// Where the KERNAL variant keeps its header search result and its tape
// routine's state.
constexpr uint16_t VARIANT_HEADER_STATUS = 0xF8;
constexpr uint16_t VARIANT_STATE_LOW = 0xB6;
constexpr uint16_t VARIANT_STATE_HIGH = 0xB7;
constexpr uint8_t VARIANT_HEADER_FOUND = 3;

log_channel tape_log = LOG_DEFAULT;

struct tape_state {
    // Owned here; from tape_init to tape_shutdown it points to a record, attached or not.
    tape_image *image = nullptr;
    // A copy, but its trap list is still the caller's array, which has to outlive its use here.
    tape_descriptor descriptor = {};
    bool traps_installed = false;
};
tape_state state;

// The traps reach RAM as the CPU would: every address wraps at 16 bits.
uint8_t &ram(uint32_t address) { return mem_ram[address & 0xFFFF]; }
uint16_t ram_word(uint32_t address)
{
    return static_cast<uint16_t>(ram(address) | ram(address + 1) << 8);
}
void ram_store_word(uint32_t address, uint32_t value)
{
    ram(address) = static_cast<uint8_t>(value);
    ram(address + 1) = static_cast<uint8_t>(value >> 8);
}

// Closing an image clears its name and leaves the record allocated, so the name, not the pointer,
// tells whether a tape is attached.
bool image_attached() { return state.image != nullptr && !state.image->name.empty(); }

t64_image *attached_t64()
{
    return image_attached() && state.image->kind == TAPE_IMAGE_T64 ? state.image->t64 : nullptr;
}

// The next file entry of the T64 image, starting over once after the last.
const t64_file_record *next_t64_entry()
{
    t64_image *t64 = attached_t64();
    if (t64 == nullptr || t64_seek_next(t64, 1) < 0) {
        return nullptr;
    }
    return t64_current_record(t64);
}

// Start, end and the 16 name bytes of an entry at the buffer address.
void store_header(uint32_t address, const t64_file_record &entry)
{
    // Words go in low byte first: a start of $0801 becomes $01, $08. The two words take offsets 0
    // to 3, and the name follows from 4.
    ram_store_word(address, entry.start_address);
    ram_store_word(address + 2, entry.end_address);
    for (uint32_t i = 0; i < sizeof entry.name; ++i) {
        ram(address + 4 + i) = entry.name[i];
    }
}

void store_irq_value()
{
    const tape_descriptor &d = state.descriptor;
    // A zero address means the descriptor has no place for the IRQ word, and RAM stays untouched.
    if (d.irq_save != 0) {
        ram_store_word(d.irq_save, d.irq_value);
    }
}

// What every header search ends with: status and verify flag cleared, the
// IRQ word set, carry for a stop key in the keyboard buffer, zero set.
void finish_header_search()
{
    const tape_descriptor &d = state.descriptor;
    ram(d.status) = 0;
    ram(d.verify_flag) = 0;
    store_irq_value();
    const int keys = ram(d.keyboard_count);
    bool stop = false;
    for (int i = 0; i < keys; ++i) {
        stop = stop || ram(d.keyboard_buffer + static_cast<uint32_t>(i)) == STOP_KEY;
    }
    // Carry is cleared before the result is merged in, so a carry left from earlier cannot pass
    // for a stop key.
    maincpu_registers.p =
        static_cast<uint8_t>((maincpu_registers.p & ~P_CARRY) | (stop ? P_CARRY : 0));
    maincpu_registers.z = 0;
}

// Loads end - start bytes (16-bit difference) of the current T64 file from
// start on: the status bits the load ends with.
uint8_t load_current_file()
{
    const tape_descriptor &d = state.descriptor;
    // Both addresses come from RAM, not from the entry, so a change made there after the header
    // search decides where the file lands.
    const uint16_t start = ram_word(d.start_address);
    const uint16_t end = ram_word(d.end_address);
    // The cast keeps the difference in 16 bits: $0801 to $0A00 gives 511 bytes, and $C000 to $0000
    // gives 16384. Equal addresses give 0, which skips the loop and counts as a complete load.
    const int wanted = static_cast<uint16_t>(end - start);
    std::vector<uint8_t> bytes(static_cast<size_t>(wanted));
    int got = 0;
    t64_image *t64 = attached_t64();
    while (got < wanted) {
        // A read may return less than asked, so the loop goes on from what has arrived; zero or a
        // negative result ends it.
        const int n = t64_read(t64, bytes.data() + got, wanted - got);
        if (n <= 0) {
            break;
        }
        got += n;
    }
    // Whatever arrived is stored even when the file turns out short; only the status tells the two
    // cases apart.
    for (int i = 0; i < got; ++i) {
        ram(start + static_cast<uint32_t>(i)) = bytes[static_cast<size_t>(i)];
    }
    if (got < wanted) {
        log_print_warning(tape_log, "Unexpected end of tape: file may be truncated.");
        return STATUS_SHORT_BLOCK;
    }
    return STATUS_END_OF_FILE;
}

void or_status(uint8_t bits)
{
    // Bits are added to those already set; finish_header_search is what clears the status.
    uint8_t &status = ram(state.descriptor.status);
    status = static_cast<uint8_t>(status | bits);
}

int detach_now(int unit)
{
    if (unit != TAPE_UNIT) {
        return -1;
    }
    // Detaching with nothing attached succeeds, and no event is recorded for it.
    if (!image_attached()) {
        return 0;
    }
    tape_image *image = state.image;
    switch (image->kind) {
    case TAPE_IMAGE_T64:
        log_print_message(tape_log, "Detaching T64 image `%s'.", image->name.c_str());
        c64_tape_set_sense(0);
        break;
    case TAPE_IMAGE_TAP:
        log_print_message(tape_log, "Detaching TAP image `%s'.", image->name.c_str());
        // The datasette has to let go of the TAP image before tape_image_close below closes it.
        datasette_set_tape_image(nullptr);
        tape_install_traps();
        break;
    default:
        log_print_error(tape_log, "Unknown tape type %i.", image->kind);
        break;
    }
    const int result = tape_image_close(image);
    ui_show_tape_attach("");
    // The unit is followed by a zero byte, which reads as an empty name, the form
    // tape_attach_from_event takes for a detach.
    const uint8_t data[2] = {TAPE_UNIT, 0};
    event_record(EVENT_TAPE_DETACH, data, sizeof data);
    return result;
}

int attach_now(int unit, const char *name)
{
    if (unit != TAPE_UNIT || name == nullptr || *name == '\0') {
        return -1;
    }
    auto *image = new tape_image;
    image->name = name;
    image->read_only = 0;
    // The new image is opened before the old one is touched, so a failed open leaves the current
    // tape attached.
    if (tape_image_open(image) < 0) {
        log_print_error(tape_log, "Cannot open file `%s'", name);
        delete image;
        return -1;
    }
    // This must precede the switch below: detaching a TAP image reinstalls the traps and detaching
    // a T64 image resets the sense line, which would undo the new image's setup. It also puts the
    // old tape's detach event ahead of the attach event.
    detach_now(TAPE_UNIT);
    tape_image_free(state.image);
    state.image = image;
    ui_show_tape_attach(name);
    switch (image->kind) {
    case TAPE_IMAGE_T64:
        log_print_message(tape_log, "T64 image '%s' attached.", name);
        c64_tape_set_sense(1);
        break;
    case TAPE_IMAGE_TAP:
        datasette_set_tape_image(image->tap);
        log_print_message(tape_log, "TAP image '%s' attached.", name);
        log_print_message(tape_log, "TAP image version: %i, system: %i.", image->tap->version,
                          image->tap->system);
        tape_remove_traps();
        break;
    default:
        log_print_error(tape_log, "Unknown tape type %i.", image->kind);
        return -1;
    }
    event_record_attach_image(TAPE_UNIT, name, image->read_only);
    return 0;
}

}  // namespace

int tape_init(const tape_descriptor *descriptor)
{
    if (tape_log == LOG_DEFAULT) {
        tape_log = log_open_channel("Tape");
    }
    t64_init();
    tap_init();
    // Frees the record of an earlier tape_init; on the first call the pointer is null, which
    // tape_image_free accepts.
    tape_image_free(state.image);
    state.image = new tape_image;
    tap_set_pulse_limits(descriptor->pulse_limits);
    state.descriptor = *descriptor;
    // The list ends at the entry without a function; a null list installs nothing.
    for (const trap_definition *t = descriptor->traps; t != nullptr && t->func != nullptr; ++t) {
        trap_install(t);
    }
    state.traps_installed = true;
    return 0;
}

void tape_shutdown()
{
    // Asked while the image still exists, because the datasette must drop its pointer before the
    // image is freed below.
    if (tape_image_is_tap()) {
        datasette_set_tape_image(nullptr);
    }
    tape_remove_traps();
    tape_image_free(state.image);
    state = {};
}

int tape_image_is_tap() { return image_attached() && state.image->kind == TAPE_IMAGE_TAP; }

int tape_attach_image(int unit, const char *name)
{
    // During playback the recorded events decide which tape is attached, so a request from outside
    // them is refused.
    if (event_is_playing_back()) {
        return -1;
    }
    return attach_now(unit, name);
}

int tape_attach_from_event(int unit, const char *name)
{
    if (name == nullptr || *name == '\0') {
        return detach_now(unit);
    }
    return attach_now(unit, name);
}

int tape_detach_image(int unit) { return detach_now(unit); }

int tape_detach_image_by_user(int unit)
{
    if (event_is_playing_back()) {
        return -1;
    }
    return detach_now(unit);
}

int tape_install_traps()
{
    // The flag makes a repeated call harmless, and after tape_deinstall the null list leaves
    // nothing to install.
    if (!state.traps_installed && state.descriptor.traps != nullptr) {
        for (const trap_definition *t = state.descriptor.traps; t->func != nullptr; ++t) {
            trap_install(t);
        }
        state.traps_installed = true;
    }
    return 0;
}

int tape_remove_traps()
{
    if (state.traps_installed && state.descriptor.traps != nullptr) {
        for (const trap_definition *t = state.descriptor.traps; t->func != nullptr; ++t) {
            trap_uninstall(t);
        }
    }
    state.traps_installed = false;
    return 0;
}

int tape_deinstall()
{
    if (!state.traps_installed) {
        return -1;
    }
    // Without traps nothing would serve a T64 image, so it is detached; an image of another kind
    // stays.
    if (attached_t64() != nullptr) {
        detach_now(TAPE_UNIT);
    }
    tape_remove_traps();
    // With the list forgotten, the tape_install_traps call in a later TAP detach cannot bring the
    // traps back.
    state.descriptor.traps = nullptr;
    return 0;
}

tape_image *tape_get_image() { return state.image; }

log_channel tape_get_log() { return tape_log; }

const char *tape_get_file_name() { return image_attached() ? state.image->name.c_str() : nullptr; }

int tape_trap_find_header()
{
    const uint16_t buffer = ram_word(state.descriptor.buffer_pointer);
    const t64_file_record *entry = next_t64_entry();
    if (entry != nullptr) {
        // The type byte comes first, so start, end and name begin one byte further on. With no
        // entry, the end-of-tape type alone is written and the rest of the buffer keeps its old
        // contents.
        ram(buffer) = static_cast<uint8_t>(c64_tape_header_type());
        store_header(buffer + 1u, *entry);
    } else {
        ram(buffer) = HEADER_END_OF_TAPE;
    }
    finish_header_search();
    return 1;
}

int tape_trap_receive()
{
    uint8_t status_bits;
    // Loading is the only command served. Any other is logged and ends with the end-of-file
    // status, leaving the file's memory range unwritten.
    if (maincpu_registers.x == KERNAL_LOAD) {
        status_bits = load_current_file();
    } else {
        log_print_error(tape_log, "Kernal command %x not supported.", maincpu_registers.x);
        status_bits = STATUS_END_OF_FILE;
    }
    store_irq_value();
    or_status(status_bits);
    maincpu_registers.p &= static_cast<uint8_t>(~(P_CARRY | P_INTERRUPT));
    return 1;
}

int tape_trap_find_header_variant()
{
    const uint16_t buffer = ram_word(state.descriptor.buffer_pointer);
    const t64_file_record *entry = next_t64_entry();
    if (entry != nullptr) {
        // Here the result goes to a fixed address instead of a type byte, so the header starts at
        // the buffer's first byte.
        ram(VARIANT_HEADER_STATUS) = VARIANT_HEADER_FOUND;
        store_header(buffer, *entry);
    } else {
        ram(VARIANT_HEADER_STATUS) = HEADER_END_OF_TAPE;
    }
    ram(VARIANT_STATE_LOW) = 0x33;
    ram(VARIANT_STATE_HIGH) = 3;
    finish_header_search();
    return 1;
}

int tape_trap_receive_variant()
{
    // Unlike tape_trap_receive, this checks no command in X and leaves the IRQ word and the
    // processor flags alone.
    or_status(load_current_file());
    return 1;
}

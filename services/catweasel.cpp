// CatWeasel MK3 cards play the SID's register traffic through their driver.
// The card's registers are write-only except the paddles and the third
// voice's read-backs, so reads of the others come from a copy of the last
// stores.

#include "services/catweasel.h"

#include <cstring>
#include <string>

#include "core/lib.h"
#include "core/log.h"
#include "services/platform.h"

namespace {

constexpr int DEVICE_SLOTS = 4;
// Device I/O control codes of the driver.
constexpr uint32_t CONTROL_REGISTERS = 0x1D2004;  // {register, value} pairs; {0x20, r} reads r
constexpr uint32_t CONTROL_CLOCK = 0x1D2010;      // 1 byte: 1 above 1 MHz (PAL)
// As the first byte of a pair this asks for a read, where a store has its register number. Stores
// use only 0-24, so the two cannot be confused.
constexpr uint8_t READ_REQUEST = 0x20;
constexpr unsigned int WRITABLE_REGISTERS = 25;  // 0-24
constexpr unsigned int LAST_READABLE_REGISTER = 28;

struct catweasel_devices {
    catweasel_handle handle[DEVICE_SLOTS] = {CATWEASEL_NO_DEVICE, CATWEASEL_NO_DEVICE,
                                             CATWEASEL_NO_DEVICE, CATWEASEL_NO_DEVICE};
    // Last byte stored per card and register. Indices 0-24 are the ones used.
    uint8_t shadow[DEVICE_SLOTS][32] = {};
    uint8_t clock_flag = 0;
};

catweasel_devices cw;
// Null means the platform's own calls.
const catweasel_host *replaced_host = nullptr;
bool exit_hook_registered = false;

const catweasel_host &host()
{
    return replaced_host != nullptr ? *replaced_host : catweasel_host_calls();
}

bool is_open(int index) { return cw.handle[index] != CATWEASEL_NO_DEVICE; }

void send(int index, uint32_t code, const void *input, uint32_t size)
{
    host().control(cw.handle[index], code, input, size, nullptr, 0);
}

// Silences a card: every writable register to 0.
void write_zero_pairs(int index)
{
    uint8_t pairs[WRITABLE_REGISTERS * 2];
    for (unsigned int r = 0; r < WRITABLE_REGISTERS; r++) {
        pairs[2 * r] = static_cast<uint8_t>(r);
        pairs[2 * r + 1] = 0;
    }
    send(index, CONTROL_REGISTERS, pairs, sizeof pairs);
}

// Only releases the handles. Silencing has to happen before this, while a handle can still take
// the zero pairs.
void close_handles()
{
    for (catweasel_handle &h : cw.handle) {
        if (h != CATWEASEL_NO_DEVICE) {
            host().close(h);
            h = CATWEASEL_NO_DEVICE;
        }
    }
}

bool valid_index(int index) { return index >= 0 && index < DEVICE_SLOTS; }

}  // namespace

// Clearing the flag makes the next successful open register the exit hook again, through the new
// calls.
void catweasel_set_host(const catweasel_host *calls)
{
    replaced_host = calls;
    exit_hook_registered = false;
}

int catweasel_open()
{
    // Drops handles from an earlier open, so a repeated open starts from empty slots.
    close_handles();
    int found = 0;
    for (unsigned int n = 1; n <= DEVICE_SLOTS; n++) {
        const std::string name = str_format("\\\\.\\SID6581_%u", n);
        const catweasel_handle h = host().open(name.c_str());
        if (h != CATWEASEL_NO_DEVICE) {
            // Cards are packed in the order found, so the slot need not match the device number:
            // with only SID6581_1 and SID6581_3 present they become chips 0 and 1.
            cw.handle[found++] = h;
            log_print_message(LOG_DEFAULT, "Found CatWeasel MK3 PCI #%i", found);
        }
    }
    if (found == 0) {
        return -1;
    }
    log_print_message(LOG_DEFAULT, "Found and opened a CatWeasel MK3 PCI SID");
    for (int i = 0; i < found; i++) {
        write_zero_pairs(i);
    }
    // Matches the zeros just sent, so reads of registers 0-24 agree with the silenced cards.
    std::memset(cw.shadow, 0, sizeof cw.shadow);
    for (int i = 0; i < found; i++) {
        // Passes on the flag kept from catweasel_set_clock, which may have been called before a
        // card was open.
        send(i, CONTROL_CLOCK, &cw.clock_flag, 1);
    }
    // Keeps repeated opens from registering the hook again.
    if (!exit_hook_registered) {
        host().at_exit(catweasel_close);
        exit_hook_registered = true;
    }
    return 0;
}

void catweasel_close()
{
    for (int i = 0; i < DEVICE_SLOTS; i++) {
        if (is_open(i)) {
            write_zero_pairs(i);
        }
    }
    std::memset(cw.shadow, 0, sizeof cw.shadow);
    close_handles();
    log_print_message(LOG_DEFAULT, "Closed CatWeasel MK3 PCI SID");
}

void catweasel_set_clock(int cycles_per_second)
{
    // The comparison is strict: 1022730 gives 1, while 985248 and exactly 1000000 give 0. The flag
    // is kept even with no card open.
    cw.clock_flag = cycles_per_second > 1000000 ? 1 : 0;
    for (int i = 0; i < DEVICE_SLOTS; i++) {
        if (is_open(i)) {
            send(i, CONTROL_CLOCK, &cw.clock_flag, 1);
        }
    }
}

int catweasel_read_register(unsigned int reg, int chip)
{
    // Has to come first, since chip and reg index the arrays below. A refused read gives 0.
    if (!valid_index(chip) || reg > LAST_READABLE_REGISTER) {
        log_print_message(LOG_DISCARD, "CatWeasel MK3 PCI does not support SID #%i", chip);
        return 0;
    }
    // Registers 0-24 are answered from the copy, even for a slot with no card; only 25-28 go on to
    // the device.
    if (reg < WRITABLE_REGISTERS) {
        return cw.shadow[chip][reg];
    }
    if (!is_open(chip)) {
        return 0;
    }
    const uint8_t request[2] = {READ_REQUEST, static_cast<uint8_t>(reg)};
    // Starts at 0, so a request that fills in nothing reads as 0.
    uint8_t value = 0;
    host().control(cw.handle[chip], CONTROL_REGISTERS, request, sizeof request, &value, 1);
    return value;
}

void catweasel_write_register(unsigned int reg, unsigned int value, int chip)
{
    if (!valid_index(chip)) {
        log_print_message(LOG_DISCARD, "CatWeasel MK3 PCI does not support SID #%i", chip);
        return;
    }
    if (reg >= WRITABLE_REGISTERS) {
        log_print_message(LOG_DISCARD, "CatWeasel MK3 PCI store at address %04x", reg);
        return;
    }
    // Keeps the low byte only, so 0x1FF is stored as 0xFF. The copy is updated whether or not a
    // card is open.
    cw.shadow[chip][reg] = static_cast<uint8_t>(value);
    if (is_open(chip)) {
        const uint8_t pair[2] = {static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
        send(chip, CONTROL_REGISTERS, pair, sizeof pair);
    }
}

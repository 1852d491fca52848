// The RAM expansion unit: 128 KB to 16 MB behind a DMA controller at
// $DF00-$DF0F, its image file and its snapshot module.
#include "c64/cart/reu.h"

#include <cstdio>
#include <cstring>

#include "c64/c64.h"
#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"

namespace {

// Register numbers double as indexes into the register array. The count is 16 because the page
// decodes four address bits; numbers 11 to 15 have no name and read back as 0xFF.
enum : int {
    REG_STATUS = 0,
    REG_COMMAND = 1,
    REG_BASE_LOW = 2,
    REG_BASE_HIGH = 3,
    REG_REU_LOW = 4,
    REG_REU_HIGH = 5,
    REG_BANK = 6,
    REG_LENGTH_LOW = 7,
    REG_LENGTH_HIGH = 8,
    REG_IRQ_MASK = 9,
    REG_CONTROL = 10,
    REG_COUNT = 16,
};

// Bit masks for three different registers, told apart by prefix: status, command and control.
enum : uint8_t {
    STATUS_IRQ = 0x80,
    STATUS_END_OF_BLOCK = 0x40,
    STATUS_FAULT = 0x20,
    COMMAND_EXECUTE = 0x80,
    COMMAND_AUTOLOAD = 0x20,
    COMMAND_NO_WAIT = 0x10,
    CONTROL_FIX_COMPUTER = 0x80,
    CONTROL_FIX_REU = 0x40,
};

constexpr int SNAPSHOT_MAJOR = 0;
constexpr int SNAPSHOT_MINOR = 0;
constexpr int MAX_SIZE_KB = 16384;

const cartridge_export claim = {"REU", 0, 1, 0, 0};

// One unit exists, so all state lives here. While the unit is on, `memory` holds a block of
// exactly `size` bytes, and `size` is `size_kb` times 1024; the setters change them together.
struct reu_state {
    int enabled = 0;            // "REU"
    int size_kb = 0;            // "REUsize"
    char *file_name = nullptr;  // "REUfilename"
    uint8_t *memory = nullptr;
    unsigned size = 0;  // bytes of `memory`
    uint8_t reg[REG_COUNT] = {};
    // The low bytes as the program last stored them. A transfer moves the registers on but leaves
    // these alone, so a later store to the matching high register can bring the low byte back.
    uint8_t latch_base = 0;
    uint8_t latch_reu = 0;
    uint8_t latch_length = 0;
    // An execute command was stored without the no-wait bit; the transfer runs when reu_dma is
    // next called with -1.
    bool pending = false;
    // A transfer is running: a store it makes to the registers starts none.
    bool in_dma = false;
    bool log_open = false;
    log_channel log = LOG_DEFAULT;
    int irq_source = -1;
};
reu_state reu;

// Opens the log on first use, so a setter can log whether or not reu_init has run.
log_channel channel()
{
    if (!reu.log_open) {
        reu.log = log_open_channel("REU");
        reu.log_open = true;
    }
    return reu.log;
}

// Accepts 128 KB doubled up to 16384 KB. The sizes must be powers of two because transfer() turns
// the bank count into a bit mask.
bool valid_size(long kb)
{
    for (long s = 128; s <= MAX_SIZE_KB; s *= 2) {
        if (kb == s) {
            return true;
        }
    }
    return false;
}

bool has_name() { return reu.file_name != nullptr && reu.file_name[0] != '\0'; }

bool file_exists(const char *name)
{
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

// Does nothing while there is no CPU interrupt status to signal.
void set_irq(int asserted)
{
    if (maincpu_int_status != nullptr) {
        interrupt_set_irq(maincpu_int_status, reu.irq_source, asserted, maincpu_clk);
    }
}

// Restores the power-on register values and drops a waiting transfer. The interrupt line is not
// touched here; reu_reset lowers it separately.
void reset_registers()
{
    std::memset(reu.reg, 0, sizeof reu.reg);
    reu.latch_base = reu.latch_reu = reu.latch_length = 0;
    // Bit 4 reports 256 KB or more, so a 512 KB unit starts at 0x50 and a 128 KB one at 0x40.
    reu.reg[REG_STATUS] = reu.size_kb >= 256 ? 0x50 : 0x40;
    reu.reg[REG_COMMAND] = 0x4A;
    reu.pending = false;
}

// A cleared block of the current size, filled from the image when a name is
// set. A missing image is created from the cleared block; an image that
// exists but does not load is left as it is and gives NULL, unless
// `recreate` (a size change, after the old contents were just written).
uint8_t *prepare_block(const char *name, bool recreate)
{
    auto *block = static_cast<uint8_t *>(mem_alloc_zeroed(reu.size, 1));
    log_print_message(channel(), "%dKB unit installed.", reu.size_kb);
    if (name == nullptr || name[0] == '\0') {
        return block;
    }
    if (load_file(name, block, reu.size, 0) == 0) {
        log_print_message(channel(), "Reading REU image %s.", name);
        return block;
    }
    log_print_warning(channel(), "Reading REU image %s failed.", name);
    if (file_exists(name) && !recreate) {
        mem_free(block);
        return nullptr;
    }
    std::memset(block, 0, reu.size);
    if (save_file(name, block, reu.size) < 0) {
        log_print_error(channel(), "Creating REU image %s failed.", name);
        mem_free(block);
        return nullptr;
    }
    log_print_message(channel(), "Creating REU image %s.", name);
    return block;
}

int activate(bool recreate)
{
    uint8_t *block = prepare_block(reu.file_name, recreate);
    if (block == nullptr) {
        return -1;
    }
    reu.memory = block;
    reset_registers();
    return 0;
}

// Writes the memory to the image: 0, or -1 (the memory is kept).
int save_image()
{
    if (reu.memory == nullptr || !has_name()) {
        return 0;
    }
    if (save_file(reu.file_name, reu.memory, reu.size) < 0) {
        log_print_error(channel(), "Writing REU image %s failed.", reu.file_name);
        return -1;
    }
    log_print_message(channel(), "Writing REU image %s.", reu.file_name);
    return 0;
}

// The block is freed only after its contents reached the image, so a failed write leaves the unit
// on with its data intact.
int deactivate()
{
    if (save_image() < 0) {
        return -1;
    }
    mem_free(reu.memory);
    reu.memory = nullptr;
    return 0;
}

int set_enabled(int value, int)
{
    const int on = value != 0;
    if (on == reu.enabled) {
        return 0;
    }
    if (on) {
        // The claim comes first and is given back if the memory cannot be set up, so a failed
        // switch-on leaves no trace in the export list.
        if (cartridge_export_add(&claim) < 0) {
            return -1;
        }
        if (activate(false) < 0) {
            cartridge_export_remove(&claim);
            return -1;
        }
        reu.enabled = 1;
        return 0;
    }
    if (deactivate() < 0) {
        return -1;
    }
    cartridge_export_remove(&claim);
    reu.enabled = 0;
    // The line could still be raised by an interrupt the program never acknowledged; with the unit
    // off, nothing would read the status register to lower it.
    set_irq(0);
    return 0;
}

int set_size(int value, int)
{
    if (!valid_size(value)) {
        log_print_error(channel(), "Unknown REU size %ld.", static_cast<long>(value));
        return -1;
    }
    if (value == reu.size_kb) {
        return 0;
    }
    // With the unit off only the numbers change; the block is allocated when it is switched on.
    if (!reu.enabled) {
        reu.size_kb = value;
        reu.size = static_cast<unsigned>(value) * 1024u;
        return 0;
    }
    // The current contents go to the image under the old size, before `size` changes, since
    // save_image writes `size` bytes.
    if (save_image() < 0) {
        return -1;
    }
    const int old_kb = reu.size_kb;
    reu.size_kb = value;
    reu.size = static_cast<unsigned>(value) * 1024u;
    // The new size must already be in place, as prepare_block allocates by it. On failure the old
    // size is put back, matching the old block that is still installed.
    uint8_t *block = prepare_block(reu.file_name, true);
    if (block == nullptr) {
        reu.size_kb = old_kb;
        reu.size = static_cast<unsigned>(old_kb) * 1024u;
        return -1;
    }
    mem_free(reu.memory);
    reu.memory = block;
    reset_registers();
    return 0;
}

// NULL is taken as the empty name, which means no image. On a running unit the old contents are
// saved under the old name, then memory is replaced by what the new image holds; the name changes
// last, so a failure keeps the old pair.
int set_file_name(const char *value, int)
{
    const char *name = value != nullptr ? value : "";
    if (reu.file_name != nullptr && std::strcmp(reu.file_name, name) == 0) {
        return 0;
    }
    if (reu.enabled) {
        if (save_image() < 0) {
            return -1;
        }
        uint8_t *block = prepare_block(name, false);
        if (block == nullptr) {
            return -1;
        }
        mem_free(reu.memory);
        reu.memory = block;
        reset_registers();
    }
    str_assign_copy(&reu.file_name, name);
    return 0;
}

const resource_declaration keys[] = {
    resource_int("REU", 0, &reu.enabled, set_enabled),
    resource_int("REUsize", 512, &reu.size_kb, set_size),
    resource_string("REUfilename", "", &reu.file_name, set_file_name),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set("-reu", "REU", 1, "Enable the RAM expansion unit"),
    cmdline_set("+reu", "REU", 0, "Disable the RAM expansion unit"),
    cmdline_set_arg("-reuimage", "REUfilename", "<name>", "Specify name of REU image"),
    cmdline_set_arg("-reusize", "REUsize", "<size in KB>", "Size of the RAM expansion unit"),
    CMDLINE_END,
};

// Addresses wrap at the end of the memory: with 512 KB, 0x80000 lands on byte 0. The memory must
// be allocated, which reu_dma checks before a transfer.
uint8_t &reu_byte(unsigned address) { return reu.memory[address % reu.size]; }

// One byte's bus cycle: the clock moves on and the VIC-II catches up.
void dma_cycle()
{
    maincpu_clk++;
    c64_handle_pending_alarms(0);
}

// Runs the whole transfer in one call, advancing the CPU clock itself. Addresses and length are
// copied from the registers at the start and written back at the end.
void transfer()
{
    uint16_t host = static_cast<uint16_t>(reu.reg[REG_BASE_LOW] | reu.reg[REG_BASE_HIGH] << 8);
    // Bank bits beyond the installed memory are dropped: 128 KB has two banks, so the mask is 1
    // and bank 3 becomes bank 1.
    const unsigned bank = reu.reg[REG_BANK] & (reu.size / 0x10000u - 1u);
    unsigned target = bank << 16 | reu.reg[REG_REU_HIGH] << 8 | reu.reg[REG_REU_LOW];
    unsigned length = reu.reg[REG_LENGTH_LOW] | reu.reg[REG_LENGTH_HIGH] << 8;
    // A length of zero stands for the full 64 KB, which 16 bits cannot hold.
    if (length == 0) {
        length = 0x10000;
    }
    const unsigned host_step = (reu.reg[REG_CONTROL] & CONTROL_FIX_COMPUTER) ? 0 : 1;
    const unsigned reu_step = (reu.reg[REG_CONTROL] & CONTROL_FIX_REU) ? 0 : 1;
    // The length registers end at 1, not 0, after a transfer that runs to its end.
    unsigned remaining = 1;

    // The low two command bits choose the direction: 0 computer to REU, 1 REU to computer, 2 swap,
    // 3 compare.
    switch (reu.reg[REG_COMMAND] & 3) {
    case 0:
        for (unsigned i = 0; i < length; i++) {
            dma_cycle();
            reu_byte(target) = mem_read(host);
            host = static_cast<uint16_t>(host + host_step);
            target += reu_step;
        }
        reu.reg[REG_STATUS] |= STATUS_END_OF_BLOCK;
        break;
    case 1:
        for (unsigned i = 0; i < length; i++) {
            maincpu_clk++;
            mem_store(host, reu_byte(target));
            c64_handle_pending_alarms(0);
            host = static_cast<uint16_t>(host + host_step);
            target += reu_step;
        }
        reu.reg[REG_STATUS] |= STATUS_END_OF_BLOCK;
        break;
    case 2:
        // A swap costs two cycles per byte, and both bytes are read before either is written.
        for (unsigned i = 0; i < length; i++) {
            dma_cycle();
            const uint8_t from_host = mem_read(host);
            const uint8_t from_reu = reu_byte(target);
            dma_cycle();
            mem_store(host, from_reu);
            reu_byte(target) = from_host;
            host = static_cast<uint16_t>(host + host_step);
            target += reu_step;
        }
        reu.reg[REG_STATUS] |= STATUS_END_OF_BLOCK;
        break;
    default: {
        // Results of an earlier transfer are cleared, so the flags afterwards describe this
        // comparison.
        reu.reg[REG_STATUS] &= static_cast<uint8_t>(~(STATUS_END_OF_BLOCK | STATUS_FAULT));
        bool matched = true;
        unsigned left = length;
        while (left > 0) {
            dma_cycle();
            const bool same = mem_read(host) == reu_byte(target);
            // The addresses move on before the result is tested, so they end one past the
            // differing byte. If the third of 10 bytes differs, 7 are left and the length
            // registers receive 7.
            host = static_cast<uint16_t>(host + host_step);
            target += reu_step;
            left--;
            if (!same) {
                matched = false;
                reu.reg[REG_STATUS] |= STATUS_FAULT;
                if (reu.reg[REG_IRQ_MASK] & 0xA0) {
                    reu.reg[REG_STATUS] |= STATUS_IRQ | STATUS_FAULT;
                    set_irq(1);
                }
                break;
            }
        }
        if (matched) {
            reu.reg[REG_STATUS] |= STATUS_END_OF_BLOCK;
            remaining = 1;
        } else {
            remaining = left;
        }
        break;
    }
    }

    // Without autoload the registers show where the transfer stopped: 0x100 bytes from $1000 leave
    // the base at $1100. With autoload they keep their values, ready for a repeat. A fixed address
    // is not written back.
    if (!(reu.reg[REG_COMMAND] & COMMAND_AUTOLOAD)) {
        if (!(reu.reg[REG_CONTROL] & CONTROL_FIX_COMPUTER)) {
            reu.reg[REG_BASE_LOW] = static_cast<uint8_t>(host);
            reu.reg[REG_BASE_HIGH] = static_cast<uint8_t>(host >> 8);
        }
        if (!(reu.reg[REG_CONTROL] & CONTROL_FIX_REU)) {
            target %= reu.size;
            reu.reg[REG_REU_LOW] = static_cast<uint8_t>(target);
            reu.reg[REG_REU_HIGH] = static_cast<uint8_t>(target >> 8);
            reu.reg[REG_BANK] = static_cast<uint8_t>(target >> 16);
        }
        reu.reg[REG_LENGTH_LOW] = static_cast<uint8_t>(remaining);
        reu.reg[REG_LENGTH_HIGH] = static_cast<uint8_t>(remaining >> 8);
    }

    reu.reg[REG_COMMAND] &= static_cast<uint8_t>(~COMMAND_EXECUTE);
    // True exactly when bits 7 and 6 of the mask are both set.
    if (reu.reg[REG_IRQ_MASK] >= 0xC0) {
        reu.reg[REG_STATUS] |= STATUS_IRQ;
        set_irq(1);
    }
}

}  // namespace

// A trigger of 0 arms the transfer, -1 runs it only if armed, and any other value runs it at once.
// reu_store passes 0 or 0x10, depending on the no-wait bit.
void reu_dma(int trigger)
{
    // A transfer storing into $DF01 or $FF00 starts no second one.
    if (!reu.enabled || reu.memory == nullptr || reu.in_dma) {
        return;
    }
    if (trigger == 0) {
        reu.pending = true;
        return;
    }
    if (trigger == -1 && !reu.pending) {
        return;
    }
    reu.pending = false;
    reu.in_dma = true;
    transfer();
    reu.in_dma = false;
}

int reu_is_enabled() { return reu.enabled; }

uint8_t reu_read(uint16_t reg)
{
    reg &= 15;
    switch (reg) {
    case REG_STATUS: {
        const uint8_t value = reu.reg[REG_STATUS];
        // Reading acknowledges: the top three flags are cleared and the interrupt line drops,
        // while the size bit stays. A status of 0xD0 is returned once, and the next read gives
        // 0x10.
        reu.reg[REG_STATUS] &= 0x1F;
        set_irq(0);
        return value;
    }
    case REG_BANK:
        // Unused bits read as ones here and in the two registers below, so bank 2 reads as 0xFA.
        return reu.reg[REG_BANK] | 0xF8;
    case REG_IRQ_MASK:
        return reu.reg[REG_IRQ_MASK] | 0x1F;
    case REG_CONTROL:
        return reu.reg[REG_CONTROL] | 0x3F;
    default:
        return reg > REG_CONTROL ? 0xFF : reu.reg[reg];
    }
}

void reu_store(uint16_t reg, uint8_t value)
{
    reg &= 15;
    switch (reg) {
    case REG_STATUS:
        return;
    case REG_BASE_LOW:
        reu.latch_base = value;
        break;
    case REG_REU_LOW:
        reu.latch_reu = value;
        break;
    case REG_LENGTH_LOW:
        reu.latch_length = value;
        break;
    // Storing a high byte reloads its low byte from the latch. After a transfer moved the base
    // from $1000 to $1010, storing 0x20 here gives $2000, not $2010.
    case REG_BASE_HIGH:
        reu.reg[REG_BASE_LOW] = reu.latch_base;
        break;
    case REG_REU_HIGH:
        reu.reg[REG_REU_LOW] = reu.latch_reu;
        break;
    case REG_LENGTH_HIGH:
        reu.reg[REG_LENGTH_LOW] = reu.latch_length;
        break;
    default:
        break;
    }
    reu.reg[reg] = value;
    // The command is already in its register at this point, because transfer() reads it from
    // there.
    if (reg == REG_COMMAND && (value & COMMAND_EXECUTE)) {
        reu_dma(value & COMMAND_NO_WAIT);
    }
}

// Writes the size, the 16 registers and then the memory; reu_read_snapshot depends on this order.
int reu_write_snapshot(snapshot *s)
{
    auto io = snapshot_io::create(s, "REU1764", SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    uint32_t size_kb = static_cast<uint32_t>(reu.size_kb);
    io.dword(size_kb).bytes(reu.reg);
    if (reu.memory != nullptr) {
        io.bytes(reu.memory, reu.size);
    }
    return io.close();
}

int reu_read_snapshot(snapshot *s)
{
    auto io = snapshot_io::open(s, "REU1764");
    if (io.missing()) {
        return -1;
    }
    if (io.major() != SNAPSHOT_MAJOR) {
        log_print_error(channel(), "Major version %d not valid; should be %d.", io.major(),
                        SNAPSHOT_MAJOR);
        io.fail();
        return -1;
    }
    uint32_t size_kb = 0;
    io.dword(size_kb);
    if (!io.ok()) {
        return -1;
    }
    // Only a size the unit can have is taken, and the unit must be on with a
    // block of that size before any memory is read into it.
    if (size_kb > MAX_SIZE_KB || !valid_size(static_cast<long>(size_kb))) {
        log_print_error(channel(), "Size %ld in snapshot not supported.",
                        static_cast<long>(size_kb));
        io.fail();
        return -1;
    }
    // Going through the resources lets the setters save the old image, allocate the block and make
    // the claim. The size is set first, so a unit that was off is allocated only once.
    if (resource_set_value("REUsize", static_cast<int>(size_kb)) < 0 ||
        (!reu.enabled && resource_set_value("REU", 1) < 0) || reu.memory == nullptr ||
        reu.size != size_kb * 1024u) {
        log_print_error(channel(), "Size %ld in snapshot not supported.",
                        static_cast<long>(size_kb));
        io.fail();
        return -1;
    }
    // The registers wait in a local copy until the module closes without error, since setting the
    // resources may have reset the live ones.
    uint8_t regs[REG_COUNT];
    io.bytes(regs).bytes(reu.memory, reu.size);
    if (io.close() < 0) {
        return -1;
    }
    std::memcpy(reu.reg, regs, sizeof regs);
    // The interrupt line is not stored itself; it is rebuilt from the status flag.
    set_irq((reu.reg[REG_STATUS] & STATUS_IRQ) != 0);
    return 0;
}

int reu_resources_init()
{
    // The name and memory are released before the state is overwritten, or their pointers would be
    // lost. The log channel is carried over, so it is not opened twice.
    str_assign_copy(&reu.file_name, nullptr);
    mem_free(reu.memory);
    const bool log_open = reu.log_open;
    const log_channel log = reu.log;
    reu = {};
    reu.log_open = log_open;
    reu.log = log;
    return resource_register_table(keys);
}

int reu_cmdline_options_init() { return cmdline_register_table(options); }

void reu_resources_shutdown()
{
    // What a failed write at shutdown kept is given up here.
    mem_free(reu.memory);
    reu.memory = nullptr;
    reu.enabled = 0;
    str_assign_copy(&reu.file_name, nullptr);
}

// Must follow reu_resources_init, which resets the interrupt source to -1.
void reu_init()
{
    channel();
    reu.irq_source =
        maincpu_int_status != nullptr ? interrupt_add_source(maincpu_int_status, "REU") : -1;
}

void reu_reset()
{
    reset_registers();
    set_irq(0);
}

// Must run before reu_resources_shutdown, which frees the name and memory needed to write the
// image. If the write fails, the unit stays enabled and its block is left for that function.
void reu_shutdown()
{
    if (reu.enabled && deactivate() == 0) {
        cartridge_export_remove(&claim);
        reu.enabled = 0;
    }
    reu.irq_source = -1;
}

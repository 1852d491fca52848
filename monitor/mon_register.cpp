// The 6502 registers as the monitor sees them: the register record of each
// CPU's interface, N and Z kept as result bytes as the CPUs keep them.
#include "monitor/mon_register.h"

#include "c64/cpu/cpu6502core.h"
#include "monitor/monitor.h"

namespace {

// The register record of a usable memory space, else NULL.
cpu_registers *registers_of(int memspace)
{
    // For a drive space without an interface this check also prints a message, so callers need
    // only return when they get NULL.
    if (!mon_memspace_usable(memspace)) {
        return nullptr;
    }
    return mon_interface_of(memspace)->cpu_regs;
}

uint8_t status_byte(const cpu_registers &r)
{
    return static_cast<uint8_t>((r.n & P_SIGN) | r.p | (r.z == 0 ? P_ZERO : 0));
}

bool shows_raster(int memspace)
{
    const mon_interface *iface = mon_interface_of(memspace);
    // The space is compared first, so the interface is dereferenced for the computer alone;
    // mon_register_print has checked by then that it exists.
    return memspace == MON_SPACE_COMPUTER && iface->get_line_cycle != nullptr;
}

int bit(uint8_t status, uint8_t flag) { return (status & flag) != 0 ? 1 : 0; }

}  // namespace

unsigned int mon_register_get_val(int memspace, int id)
{
    const cpu_registers *r = registers_of(mon_concrete_space(memspace));
    if (r == nullptr) {
        return 0;
    }
    switch (id) {
    case MON_REG_A:
        return r->a;
    case MON_REG_X:
        return r->x;
    case MON_REG_Y:
        return r->y;
    case MON_REG_PC:
        return r->pc & 0xFFFF;
    case MON_REG_SP:
        return r->sp;
    case MON_REG_STATUS:
        return status_byte(*r);
    default:
        return 0;
    }
}

int mon_register_set_val(int memspace, int id, unsigned int value)
{
    memspace = mon_concrete_space(memspace);
    cpu_registers *r = registers_of(memspace);
    if (r == nullptr) {
        return -1;
    }
    // The 8-bit registers keep the low byte only: $1FF written to A leaves $FF.
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (id) {
    case MON_REG_A:
        r->a = byte;
        break;
    case MON_REG_X:
        r->x = byte;
        break;
    case MON_REG_Y:
        r->y = byte;
        break;
    case MON_REG_SP:
        r->sp = byte;
        break;
    case MON_REG_PC: {
        r->pc = value & 0xFFFF;
        mon_interface *iface = mon_interface_of(memspace);
        // The hook is optional and runs after the record holds the new PC, so it can read the PC
        // from there.
        if (iface->pc_changed != nullptr) {
            iface->pc_changed(iface->context);
        }
        break;
    }
    default:
        return -1;
    }
    // Reached only after a register was written. The mark makes the CPU reload its registers from
    // the record; without it the CPU could go on with its own copies.
    mon_note_register_change(memspace);
    return 0;
}

void mon_register_print(int memspace)
{
    memspace = mon_concrete_space(memspace);
    const cpu_registers *r = registers_of(memspace);
    if (r == nullptr) {
        return;
    }
    const bool raster = shows_raster(memspace);
    mon_out("  ADDR AC XR YR SP 00 01 NV-BDIZC%s", raster ? " LIN CYC\n" : "\n");
    const uint8_t s = status_byte(*r);
    // The column of the unused flag is a fixed '1', so the digits line up under NV-BDIZC.
    // Locations 0 and 1 are read through the current bank, like other monitor reads.
    mon_out(".;%04x %02x %02x %02x %02x %02x %02x %d%d%c%d%d%d%d%d", r->pc & 0xFFFF, r->a, r->x,
            r->y, r->sp, mon_get_mem_val(memspace, 0), mon_get_mem_val(memspace, 1), bit(s, P_SIGN),
            bit(s, P_OVERFLOW), '1', bit(s, P_BREAK), bit(s, P_DECIMAL), bit(s, P_INTERRUPT),
            bit(s, P_ZERO), bit(s, P_CARRY));
    // The row above was printed without a newline so that the raster position can still join it;
    // each branch has to end the line.
    if (raster) {
        unsigned int line;
        int cycle;
        mon_interface_of(memspace)->get_line_cycle(&line, &cycle);
        mon_out(" %03i %03i\n", static_cast<int>(line), cycle);
    } else {
        mon_out("\n");
    }
}

std::vector<mon_register_entry> mon_register_list_get(int memspace)
{
    memspace = mon_concrete_space(memspace);
    const cpu_registers *r = registers_of(memspace);
    if (r == nullptr) {
        return {};
    }
    std::vector<mon_register_entry> list = {
        {"PC", r->pc & 0xFFFF, 16, 0}, {"AC", r->a, 8, 0}, {"XR", r->x, 8, 0}, {"YR", r->y, 8, 0},
        {"SP", r->sp, 8, 0},
    };
    if (memspace == MON_SPACE_COMPUTER) {
        list.push_back({"00", mon_get_mem_val(memspace, 0), 8, 0});
        list.push_back({"01", mon_get_mem_val(memspace, 1), 8, 0});
    }
    // The unused bit is set to agree with the fixed '1' of mon_register_print; status_byte does
    // not add it.
    const unsigned int flags = status_byte(*r) | P_UNUSED;
    list.push_back({"FL", flags, 8, 0});
    list.push_back({"NV-BDIZC", flags, 8, 1});
    return list;
}

// Entries are matched by name, so their order is free and a partial list changes only what it
// names. A name found in neither place is passed over.
void mon_register_list_set(const std::vector<mon_register_entry> &list, int memspace)
{
    static const struct {
        const char *name;
        int id;
    } registers[] = {{"PC", MON_REG_PC}, {"AC", MON_REG_A},  {"XR", MON_REG_X},
                     {"YR", MON_REG_Y},  {"SP", MON_REG_SP}, {"NV-BDIZC", MON_REG_STATUS}};
    for (const mon_register_entry &entry : list) {
        // These two are memory locations and not CPU registers, so they are stored through the
        // memory interface and mark no register change.
        if (entry.name == "00" || entry.name == "01") {
            mon_set_mem_val(memspace, entry.name == "00" ? 0 : 1,
                            static_cast<uint8_t>(entry.value));
            continue;
        }
        for (const auto &reg : registers) {
            if (entry.name == reg.name) {
                mon_register_set_val(memspace, reg.id, entry.value);
            }
        }
    }
}

void mon_register6502_init(mon_cpu_type *type)
{
    // Stepping, the dot addresses and the window's view call these slots with a bare 3 for the PC,
    // so MON_REG_PC has to keep that value.
    type->get_register = mon_register_get_val;
    type->set_register = mon_register_set_val;
    type->print_registers = mon_register_print;
    type->get_register_list = mon_register_list_get;
    type->set_register_list = mon_register_list_set;
}

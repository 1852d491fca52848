// The NMOS 6502/6510 instruction core: every documented and undocumented
// opcode with the cycle on which each bus access happens.
//
// The core is a template over its bus, so the main 6510 (page tables, fetch
// window, traps) and a plain 6502 over any other memory map share it without
// an indirect call per access. The bus supplies:
//   CLOCK &clk();                          the CPU clock, advanced as cycles pass
//   uint8_t read(uint16_t), void write(uint16_t, uint8_t)      table path
//   void rmw_write(uint16_t, uint8_t)      the one store of a read-modify-write
//   uint8_t zp_read(uint8_t), void zp_write(uint8_t, uint8_t)  zero page
//   uint8_t stack_read(uint8_t), void stack_write(uint8_t, uint8_t)  $0100+SP
//   uint8_t vector_read(uint16_t)          interrupt and reset vectors
//   uint32_t &opcode_info();               the last-opcode word
//   void jumped(uint16_t pc);              PC changed other than by falling through
//   void jam(cpu6502<Bus> &cpu, uint8_t opcode);   a JAM opcode was met
//   void overflow_read(cpu6502<Bus> &cpu);  PHP, BVC or BVS is about to read V
//   void overflow_cleared();               an instruction left V clear (CLV,
//                                          ADC, SBC, BIT and their relatives)
// The two V hooks let a drive's byte-ready line act on the flag; a bus
// without such a line leaves them empty.
//
// Clock placement: with T the clock at the opcode fetch, a read in cycle k is
// made at T + k and a write in cycle k at T + k + 1; the instruction ends at
// T + n. The clock only ever moves forward by differences, so cycles a bus
// master steals during an instruction stay counted.
#pragma once

#include <cstdint>

#include "core/types.h"

// Bits of the last-opcode word above the opcode itself.
constexpr uint32_t OPINFO_DELAYS_INTERRUPT = 0x100;  // taken branch within its page
constexpr uint32_t OPINFO_DISABLES_IRQ = 0x200;      // I went 0 -> 1: a due IRQ is still taken
constexpr uint32_t OPINFO_ENABLES_IRQ = 0x400;       // I went 1 -> 0: no IRQ before the next opcode

// Flags kept as stored bits of P; N and Z live in the result bytes.
constexpr uint8_t P_CARRY = 0x01;
constexpr uint8_t P_ZERO = 0x02;
constexpr uint8_t P_INTERRUPT = 0x04;
constexpr uint8_t P_DECIMAL = 0x08;
constexpr uint8_t P_BREAK = 0x10;
constexpr uint8_t P_UNUSED = 0x20;
constexpr uint8_t P_OVERFLOW = 0x40;
constexpr uint8_t P_SIGN = 0x80;

// The register record traps, the monitor and snapshots see between
// instructions.
struct cpu_registers {
    uint32_t pc;
    uint8_t a;
    uint8_t x;
    uint8_t y;
    uint8_t sp;
    uint8_t p;  // C, I, D, B, bit 5, V
    uint8_t n;  // N is bit 7
    uint8_t z;  // Z is set when this is 0
};

// Opcodes whose second operand byte the fetch reads: every absolute,
// absolute-indexed and indirect opcode, but not JSR, which reads its high
// byte itself after pushing.
constexpr bool cpu6502_fetches_operand2(uint8_t op)
{
    const int lo = op & 0x0F;
    const bool odd_row = (op & 0x10) != 0;
    return lo >= 0x0C || (odd_row && (lo == 0x09 || lo == 0x0B));
}

template <class Bus>
class cpu6502 {
public:
    Bus bus;

    uint16_t pc = 0;
    uint8_t a = 0, x = 0, y = 0, sp = 0;
    uint8_t p = 0;
    uint8_t n_result = 0;
    uint8_t z_result = 1;

    void get_registers(cpu_registers &r) const
    {
        r.pc = pc;
        r.a = a;
        r.x = x;
        r.y = y;
        r.sp = sp;
        r.p = p;
        r.n = n_result;
        r.z = z_result;
    }
    void set_registers(const cpu_registers &r)
    {
        pc = static_cast<uint16_t>(r.pc);
        a = r.a;
        x = r.x;
        y = r.y;
        sp = r.sp;
        p = r.p;
        n_result = r.n;
        z_result = r.z;
    }

    // The status byte as pushed: P with N and Z composed in, bit 5 set.
    uint8_t status_byte() const
    {
        return static_cast<uint8_t>(p | (n_result & P_SIGN) | P_UNUSED |
                                    (z_result == 0 ? P_ZERO : 0));
    }
    // What PLP and RTI do with a pulled byte: B and bit 5 come from it, N
    // and Z go to the result bytes.
    void set_status_byte(uint8_t v)
    {
        p = v & 0x7D;
        n_result = v;
        z_result = (v & P_ZERO) ? 0 : 1;
    }

    // The interrupt entry: 7 cycles, B pushed clear, vector high byte read
    // first.
    void interrupt(uint16_t vector)
    {
        p &= static_cast<uint8_t>(~P_BREAK);
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        push(status_byte());
        p |= P_INTERRUPT;
        const uint8_t hi = bus.vector_read(static_cast<uint16_t>(vector + 1));
        const uint8_t lo = bus.vector_read(vector);
        pc = static_cast<uint16_t>(lo | hi << 8);
        bus.jumped(pc);
        bus.clk() += 7;
        bus.opcode_info() = 0;
    }

    // BRK: 7 cycles, B set in P and in the pushed byte.
    void brk()
    {
        bus.clk() += 7;
        pc = static_cast<uint16_t>(pc + 2);
        p |= P_BREAK;
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        push(status_byte());
        p |= P_INTERRUPT;
        const uint8_t hi = bus.vector_read(0xFFFF);
        const uint8_t lo = bus.vector_read(0xFFFE);
        pc = static_cast<uint16_t>(lo | hi << 8);
        bus.jumped(pc);
    }

    // Executes one instruction whose opcode and operand bytes the caller has
    // fetched; the clock stands at T.
    void execute(uint8_t op, uint8_t o1, uint8_t o2);

private:
    enum class mode { imm, zp, zpx, zpy, abs, absx, absy, indx, indy };

    CLOCK &clk() { return bus.clk(); }
    void tick(CLOCK n) { bus.clk() += n; }

    void push(uint8_t v) { bus.stack_write(sp--, v); }
    uint8_t pull() { return bus.stack_read(++sp); }

    void set_nz(uint8_t v) { n_result = z_result = v; }
    bool carry() const { return (p & P_CARRY) != 0; }
    void set_carry(bool c) { p = static_cast<uint8_t>((p & ~P_CARRY) | (c ? P_CARRY : 0)); }
    void set_overflow(bool v)
    {
        if (!v) {
            bus.overflow_cleared();
        }
        p = static_cast<uint8_t>((p & ~P_OVERFLOW) | (v ? P_OVERFLOW : 0));
    }

    static uint16_t word(uint8_t lo, uint8_t hi) { return static_cast<uint16_t>(lo | hi << 8); }
    static constexpr int length_of(mode m)
    {
        return (m == mode::abs || m == mode::absx || m == mode::absy) ? 3 : 2;
    }

    // Loads, ALU and compares: the read in the last cycle, an extra cycle
    // with a dummy read of the un-carried address on a page crossing.
    template <mode M>
    uint8_t load(uint8_t o1, uint8_t o2)
    {
        uint8_t v;
        if constexpr (M == mode::imm) {
            v = o1;
            tick(2);
        } else if constexpr (M == mode::zp) {
            tick(2);
            v = bus.zp_read(o1);
            tick(1);
        } else if constexpr (M == mode::zpx || M == mode::zpy) {
            tick(3);
            v = bus.zp_read(static_cast<uint8_t>(o1 + (M == mode::zpx ? x : y)));
            tick(1);
        } else if constexpr (M == mode::abs) {
            tick(3);
            v = bus.read(word(o1, o2));
            tick(1);
        } else if constexpr (M == mode::absx || M == mode::absy) {
            const uint16_t base = word(o1, o2);
            const uint16_t ea = static_cast<uint16_t>(base + (M == mode::absx ? x : y));
            tick(3);
            if ((base ^ ea) & 0xFF00) {
                bus.read(static_cast<uint16_t>((base & 0xFF00) | (ea & 0xFF)));
                tick(1);
            }
            v = bus.read(ea);
            tick(1);
        } else if constexpr (M == mode::indx) {
            v = bus.read(indexed_indirect(o1));
            tick(1);
        } else {
            uint16_t base;
            const uint16_t ea = indirect_indexed(o1, base);
            if ((base ^ ea) & 0xFF00) {
                bus.read(static_cast<uint16_t>((base & 0xFF00) | (ea & 0xFF)));
                tick(1);
            }
            v = bus.read(ea);
            tick(1);
        }
        pc = static_cast<uint16_t>(pc + length_of(M));
        return v;
    }

    // (zp,X): pointer bytes at T+3 and T+4; leaves the clock at T+5.
    uint16_t indexed_indirect(uint8_t o1)
    {
        const uint8_t ptr = static_cast<uint8_t>(o1 + x);
        tick(3);
        const uint8_t lo = bus.zp_read(ptr);
        tick(1);
        const uint8_t hi = bus.zp_read(static_cast<uint8_t>(ptr + 1));
        tick(1);
        return word(lo, hi);
    }
    // (zp),Y: pointer bytes at T+2 and T+3; leaves the clock at T+4.
    uint16_t indirect_indexed(uint8_t o1, uint16_t &base)
    {
        tick(2);
        const uint8_t lo = bus.zp_read(o1);
        tick(1);
        const uint8_t hi = bus.zp_read(static_cast<uint8_t>(o1 + 1));
        tick(1);
        base = word(lo, hi);
        return static_cast<uint16_t>(base + y);
    }

    // The effective address of an indexed store or read-modify-write, with
    // the dummy read of the un-carried address these always make. Leaves the
    // clock at the cycle of the real access.
    template <mode M>
    uint16_t indexed_address_always_dummy(uint8_t o1, uint8_t o2, uint16_t &base)
    {
        uint16_t ea;
        if constexpr (M == mode::indy) {
            ea = indirect_indexed(o1, base);
        } else {
            base = word(o1, o2);
            ea = static_cast<uint16_t>(base + (M == mode::absx ? x : y));
            tick(3);
        }
        bus.read(static_cast<uint16_t>((base & 0xFF00) | (ea & 0xFF)));
        tick(1);
        return ea;
    }

    // Stores: the write in the last cycle.
    template <mode M>
    void store(uint8_t o1, uint8_t o2, uint8_t v)
    {
        if constexpr (M == mode::zp) {
            tick(3);
            bus.zp_write(o1, v);
        } else if constexpr (M == mode::zpx || M == mode::zpy) {
            tick(4);
            bus.zp_write(static_cast<uint8_t>(o1 + (M == mode::zpx ? x : y)), v);
        } else if constexpr (M == mode::abs) {
            tick(4);
            bus.write(word(o1, o2), v);
        } else if constexpr (M == mode::indx) {
            const uint16_t ea = indexed_indirect(o1);
            tick(1);
            bus.write(ea, v);
        } else {
            uint16_t base;
            const uint16_t ea = indexed_address_always_dummy<M>(o1, o2, base);
            tick(1);
            bus.write(ea, v);
        }
        pc = static_cast<uint16_t>(pc + length_of(M));
    }

    // SHA, SHX, SHY, SHS: value & (H + 1) with H the high byte of the
    // effective address.
    template <mode M>
    void store_and_high(uint8_t o1, uint8_t o2, uint8_t v)
    {
        uint16_t base;
        const uint16_t ea = indexed_address_always_dummy<M>(o1, o2, base);
        tick(1);
        bus.write(ea, static_cast<uint8_t>(v & ((ea >> 8) + 1)));
        pc = static_cast<uint16_t>(pc + length_of(M));
    }

    // Read-modify-write: one store of the new value in the last cycle.
    template <mode M, class F>
    void rmw(uint8_t o1, uint8_t o2, F f)
    {
        uint16_t ea;
        int rest;
        if constexpr (M == mode::zp) {
            ea = o1;
            tick(2);
            rest = 3;
        } else if constexpr (M == mode::zpx) {
            ea = static_cast<uint8_t>(o1 + x);
            tick(3);
            rest = 3;
        } else if constexpr (M == mode::abs) {
            ea = word(o1, o2);
            tick(3);
            rest = 3;
        } else if constexpr (M == mode::indx) {
            ea = indexed_indirect(o1);
            rest = 3;
        } else {
            uint16_t base;
            ea = indexed_address_always_dummy<M>(o1, o2, base);
            rest = 3;
        }
        uint8_t v;
        if constexpr (M == mode::zp || M == mode::zpx) {
            v = bus.zp_read(static_cast<uint8_t>(ea));
        } else {
            v = bus.read(ea);
        }
        v = f(v);
        tick(static_cast<CLOCK>(rest));
        bus.rmw_write(ea, v);
        pc = static_cast<uint16_t>(pc + length_of(M));
    }

    void branch(bool taken, uint8_t o1)
    {
        pc = static_cast<uint16_t>(pc + 2);
        if (!taken) {
            tick(2);
            return;
        }
        tick(2);
        bus.read(pc);
        const uint16_t target = static_cast<uint16_t>(pc + static_cast<int8_t>(o1));
        if (((target ^ pc) & 0xFF00) == 0) {
            bus.opcode_info() |= OPINFO_DELAYS_INTERRUPT;
            tick(1);
        } else {
            tick(1);
            bus.read(static_cast<uint16_t>((pc & 0xFF00) | (target & 0xFF)));
            tick(1);
        }
        pc = target;
        bus.jumped(pc);
    }

    // Arithmetic.
    void adc(uint8_t m)
    {
        const unsigned c = carry() ? 1 : 0;
        if (!(p & P_DECIMAL)) {
            const unsigned s = a + m + c;
            set_overflow(!((a ^ m) & 0x80) && ((a ^ s) & 0x80));
            set_carry(s > 0xFF);
            a = static_cast<uint8_t>(s);
            set_nz(a);
            return;
        }
        unsigned lo = (a & 0x0F) + (m & 0x0F) + c;
        if (lo > 9) {
            lo += 6;
        }
        unsigned t = (a & 0xF0) + (m & 0xF0) + (lo & 0x0F);
        if (lo > 0x0F) {
            t += 0x10;
        }
        z_result = static_cast<uint8_t>(a + m + c);
        n_result = static_cast<uint8_t>(t);
        set_overflow(((a ^ t) & 0x80) && !((a ^ m) & 0x80));
        if ((t & 0x1F0) > 0x90) {
            t += 0x60;
        }
        set_carry((t & 0xFF0) > 0xF0);
        a = static_cast<uint8_t>(t);
    }
    void sbc(uint8_t m)
    {
        const unsigned borrow = carry() ? 0 : 1;
        const unsigned d = (a - m - borrow) & 0xFFFF;
        set_overflow(((a ^ d) & 0x80) && ((a ^ m) & 0x80));
        set_carry(d <= 0xFF);
        set_nz(static_cast<uint8_t>(d));
        if (!(p & P_DECIMAL)) {
            a = static_cast<uint8_t>(d);
            return;
        }
        const unsigned lo = (a & 0x0F) - (m & 0x0F) - borrow;
        unsigned r;
        if (lo & 0x10) {
            r = ((lo - 6) & 0x0F) | ((a & 0xF0) - (m & 0xF0) - 0x10);
        } else {
            r = (lo & 0x0F) | ((a & 0xF0) - (m & 0xF0));
        }
        if (r & 0x100) {
            r -= 0x60;
        }
        a = static_cast<uint8_t>(r);
    }
    void compare(uint8_t reg, uint8_t m)
    {
        set_carry(reg >= m);
        set_nz(static_cast<uint8_t>(reg - m));
    }
    void bit(uint8_t m)
    {
        n_result = m;
        set_overflow(m & 0x40);
        z_result = a & m;
    }
    uint8_t asl(uint8_t v)
    {
        set_carry(v & 0x80);
        v = static_cast<uint8_t>(v << 1);
        set_nz(v);
        return v;
    }
    uint8_t lsr(uint8_t v)
    {
        set_carry(v & 0x01);
        v = static_cast<uint8_t>(v >> 1);
        set_nz(v);
        return v;
    }
    uint8_t rol(uint8_t v)
    {
        const uint8_t r = static_cast<uint8_t>(v << 1 | (carry() ? 1 : 0));
        set_carry(v & 0x80);
        set_nz(r);
        return r;
    }
    uint8_t ror(uint8_t v)
    {
        const uint8_t r = static_cast<uint8_t>((carry() ? 0x80 : 0) | v >> 1);
        set_carry(v & 0x01);
        set_nz(r);
        return r;
    }
    void arr(uint8_t imm)
    {
        const uint8_t t = a & imm;
        uint8_t r = static_cast<uint8_t>((carry() ? 0x80 : 0) | t >> 1);
        if (!(p & P_DECIMAL)) {
            set_nz(r);
            set_carry(r & 0x40);
            set_overflow(((r >> 6) ^ (r >> 5)) & 1);
            a = r;
            return;
        }
        n_result = carry() ? 0x80 : 0;
        z_result = r;
        set_overflow((r ^ t) & 0x40);
        if ((t & 0x0F) + (t & 0x01) > 5) {
            r = static_cast<uint8_t>((r & 0xF0) | ((r + 6) & 0x0F));
        }
        if ((t & 0xF0) + (t & 0x10) > 0x50) {
            r = static_cast<uint8_t>((r & 0x0F) | ((r + 0x60) & 0xF0));
            set_carry(true);
        } else {
            set_carry(false);
        }
        a = r;
    }

    void implied(int cycles)
    {
        tick(static_cast<CLOCK>(cycles));
        pc = static_cast<uint16_t>(pc + 1);
    }
    void set_i(bool on)
    {
        const bool was = (p & P_INTERRUPT) != 0;
        if (on && !was) {
            bus.opcode_info() |= OPINFO_DISABLES_IRQ;
        } else if (!on && was) {
            bus.opcode_info() |= OPINFO_ENABLES_IRQ;
        }
        p = static_cast<uint8_t>((p & ~P_INTERRUPT) | (on ? P_INTERRUPT : 0));
    }
};

template <class Bus>
void cpu6502<Bus>::execute(uint8_t op, uint8_t o1, uint8_t o2)
{
    using M = mode;
    // The read-modify-write operations, shared by the documented and the
    // combined undocumented opcodes.
    // The opcode table is laid out by hand, a row of the data sheet a line.
    // clang-format off
    auto op_asl = [this](uint8_t v) { return asl(v); };
    auto op_rol = [this](uint8_t v) { return rol(v); };
    auto op_lsr = [this](uint8_t v) { return lsr(v); };
    auto op_ror = [this](uint8_t v) { return ror(v); };
    auto op_inc = [this](uint8_t v) { v = static_cast<uint8_t>(v + 1); set_nz(v); return v; };
    auto op_dec = [this](uint8_t v) { v = static_cast<uint8_t>(v - 1); set_nz(v); return v; };
    auto op_slo = [this](uint8_t v) { v = asl(v); a |= v; set_nz(a); return v; };
    auto op_rla = [this](uint8_t v) { v = rol(v); a &= v; set_nz(a); return v; };
    auto op_sre = [this](uint8_t v) { v = lsr(v); a ^= v; set_nz(a); return v; };
    auto op_rra = [this](uint8_t v) { v = ror(v); adc(v); return v; };
    auto op_dcp = [this](uint8_t v) { v = static_cast<uint8_t>(v - 1); compare(a, v); return v; };
    auto op_isb = [this](uint8_t v) { v = static_cast<uint8_t>(v + 1); sbc(v); return v; };

#define TAVO_ALU_COLUMN(base, OPER)                                          \
    case base + 0x01: OPER(load<M::indx>(o1, o2)); break;                   \
    case base + 0x05: OPER(load<M::zp>(o1, o2)); break;                     \
    case base + 0x09: OPER(load<M::imm>(o1, o2)); break;                    \
    case base + 0x0D: OPER(load<M::abs>(o1, o2)); break;                    \
    case base + 0x11: OPER(load<M::indy>(o1, o2)); break;                   \
    case base + 0x15: OPER(load<M::zpx>(o1, o2)); break;                    \
    case base + 0x19: OPER(load<M::absy>(o1, o2)); break;                   \
    case base + 0x1D: OPER(load<M::absx>(o1, o2)); break;

#define TAVO_SHIFT_COLUMN(base, F)                                           \
    case base + 0x06: rmw<M::zp>(o1, o2, F); break;                         \
    case base + 0x0E: rmw<M::abs>(o1, o2, F); break;                        \
    case base + 0x16: rmw<M::zpx>(o1, o2, F); break;                        \
    case base + 0x1E: rmw<M::absx>(o1, o2, F); break;

#define TAVO_COMBINED_COLUMN(base, F)                                        \
    case base + 0x03: rmw<M::indx>(o1, o2, F); break;                       \
    case base + 0x07: rmw<M::zp>(o1, o2, F); break;                         \
    case base + 0x0F: rmw<M::abs>(o1, o2, F); break;                        \
    case base + 0x13: rmw<M::indy>(o1, o2, F); break;                       \
    case base + 0x17: rmw<M::zpx>(o1, o2, F); break;                        \
    case base + 0x1B: rmw<M::absy>(o1, o2, F); break;                       \
    case base + 0x1F: rmw<M::absx>(o1, o2, F); break;

    auto ora = [this](uint8_t m) { a |= m; set_nz(a); };
    auto and_ = [this](uint8_t m) { a &= m; set_nz(a); };
    auto eor = [this](uint8_t m) { a ^= m; set_nz(a); };
    auto adc_ = [this](uint8_t m) { adc(m); };
    auto lda = [this](uint8_t m) { a = m; set_nz(a); };
    auto cmp = [this](uint8_t m) { compare(a, m); };
    auto sbc_ = [this](uint8_t m) { sbc(m); };

    switch (op) {
    TAVO_ALU_COLUMN(0x00, ora)
    TAVO_ALU_COLUMN(0x20, and_)
    TAVO_ALU_COLUMN(0x40, eor)
    TAVO_ALU_COLUMN(0x60, adc_)
    TAVO_ALU_COLUMN(0xA0, lda)
    TAVO_ALU_COLUMN(0xC0, cmp)
    TAVO_ALU_COLUMN(0xE0, sbc_)
    case 0xEB: sbc(load<M::imm>(o1, o2)); break;

    TAVO_SHIFT_COLUMN(0x00, op_asl)
    TAVO_SHIFT_COLUMN(0x20, op_rol)
    TAVO_SHIFT_COLUMN(0x40, op_lsr)
    TAVO_SHIFT_COLUMN(0x60, op_ror)
    TAVO_SHIFT_COLUMN(0xC0, op_dec)
    TAVO_SHIFT_COLUMN(0xE0, op_inc)

    TAVO_COMBINED_COLUMN(0x00, op_slo)
    TAVO_COMBINED_COLUMN(0x20, op_rla)
    TAVO_COMBINED_COLUMN(0x40, op_sre)
    TAVO_COMBINED_COLUMN(0x60, op_rra)
    TAVO_COMBINED_COLUMN(0xC0, op_dcp)
    TAVO_COMBINED_COLUMN(0xE0, op_isb)

#undef TAVO_ALU_COLUMN
#undef TAVO_SHIFT_COLUMN
#undef TAVO_COMBINED_COLUMN

    case 0x0A: a = asl(a); implied(2); break;
    case 0x2A: a = rol(a); implied(2); break;
    case 0x4A: a = lsr(a); implied(2); break;
    case 0x6A: a = ror(a); implied(2); break;

    // Stores.
    case 0x81: store<M::indx>(o1, o2, a); break;
    case 0x85: store<M::zp>(o1, o2, a); break;
    case 0x8D: store<M::abs>(o1, o2, a); break;
    case 0x91: store<M::indy>(o1, o2, a); break;
    case 0x95: store<M::zpx>(o1, o2, a); break;
    case 0x99: store<M::absy>(o1, o2, a); break;
    case 0x9D: store<M::absx>(o1, o2, a); break;
    case 0x84: store<M::zp>(o1, o2, y); break;
    case 0x8C: store<M::abs>(o1, o2, y); break;
    case 0x94: store<M::zpx>(o1, o2, y); break;
    case 0x86: store<M::zp>(o1, o2, x); break;
    case 0x8E: store<M::abs>(o1, o2, x); break;
    case 0x96: store<M::zpy>(o1, o2, x); break;
    case 0x83: store<M::indx>(o1, o2, a & x); break;
    case 0x87: store<M::zp>(o1, o2, a & x); break;
    case 0x8F: store<M::abs>(o1, o2, a & x); break;
    case 0x97: tick(4); bus.write(static_cast<uint8_t>(o1 + y), a & x); pc = static_cast<uint16_t>(pc + 2); break;

    case 0x93: store_and_high<M::indy>(o1, o2, a & x); break;
    case 0x9F: store_and_high<M::absy>(o1, o2, a & x); break;
    case 0x9E: store_and_high<M::absy>(o1, o2, x); break;
    case 0x9C: store_and_high<M::absx>(o1, o2, y); break;
    case 0x9B: sp = a & x; store_and_high<M::absy>(o1, o2, sp); break;

    // Loads of X and Y, LAX, LAS.
    case 0xA2: x = load<M::imm>(o1, o2); set_nz(x); break;
    case 0xA6: x = load<M::zp>(o1, o2); set_nz(x); break;
    case 0xAE: x = load<M::abs>(o1, o2); set_nz(x); break;
    case 0xB6: x = load<M::zpy>(o1, o2); set_nz(x); break;
    case 0xBE: x = load<M::absy>(o1, o2); set_nz(x); break;
    case 0xA0: y = load<M::imm>(o1, o2); set_nz(y); break;
    case 0xA4: y = load<M::zp>(o1, o2); set_nz(y); break;
    case 0xAC: y = load<M::abs>(o1, o2); set_nz(y); break;
    case 0xB4: y = load<M::zpx>(o1, o2); set_nz(y); break;
    case 0xBC: y = load<M::absx>(o1, o2); set_nz(y); break;
    case 0xA3: a = x = load<M::indx>(o1, o2); set_nz(a); break;
    case 0xA7: a = x = load<M::zp>(o1, o2); set_nz(a); break;
    case 0xAF: a = x = load<M::abs>(o1, o2); set_nz(a); break;
    case 0xB3: a = x = load<M::indy>(o1, o2); set_nz(a); break;
    case 0xB7: a = x = load<M::zpy>(o1, o2); set_nz(a); break;
    case 0xBF: a = x = load<M::absy>(o1, o2); set_nz(a); break;
    case 0xBB: a = x = sp = load<M::absy>(o1, o2) & sp; set_nz(a); break;

    // Compares of X and Y, BIT.
    case 0xE0: compare(x, load<M::imm>(o1, o2)); break;
    case 0xE4: compare(x, load<M::zp>(o1, o2)); break;
    case 0xEC: compare(x, load<M::abs>(o1, o2)); break;
    case 0xC0: compare(y, load<M::imm>(o1, o2)); break;
    case 0xC4: compare(y, load<M::zp>(o1, o2)); break;
    case 0xCC: compare(y, load<M::abs>(o1, o2)); break;
    case 0x24: bit(load<M::zp>(o1, o2)); break;
    case 0x2C: bit(load<M::abs>(o1, o2)); break;

    // Immediate-only undocumented operations.
    case 0x0B:
    case 0x2B: a &= load<M::imm>(o1, o2); set_nz(a); set_carry(a & 0x80); break;
    case 0x4B: {
        const uint8_t t = a & load<M::imm>(o1, o2);
        set_carry(t & 1);
        a = t >> 1;
        set_nz(a);
        break;
    }
    case 0x6B: arr(load<M::imm>(o1, o2)); break;
    case 0x8B: a = (a | 0xEE) & x & load<M::imm>(o1, o2); set_nz(a); break;
    case 0xAB: a = x = (a | 0xEE) & load<M::imm>(o1, o2); set_nz(a); break;
    case 0xCB: {
        const uint8_t m = load<M::imm>(o1, o2);
        const uint8_t ax = a & x;
        set_carry(ax >= m);
        x = static_cast<uint8_t>(ax - m);
        set_nz(x);
        break;
    }

    // NOOPs: only the absolute forms touch the bus.
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: tick(2); pc = static_cast<uint16_t>(pc + 2); break;
    case 0x04: case 0x44: case 0x64: tick(3); pc = static_cast<uint16_t>(pc + 2); break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: tick(4); pc = static_cast<uint16_t>(pc + 2); break;
    case 0x0C: load<M::abs>(o1, o2); break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: load<M::absx>(o1, o2); break;
    case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xEA: case 0xFA: implied(2); break;

    // Register transfers, increments, flags.
    case 0xAA: x = a; set_nz(x); implied(2); break;
    case 0xA8: y = a; set_nz(y); implied(2); break;
    case 0x8A: a = x; set_nz(a); implied(2); break;
    case 0x98: a = y; set_nz(a); implied(2); break;
    case 0xBA: x = sp; set_nz(x); implied(2); break;
    case 0x9A: sp = x; implied(2); break;
    case 0xE8: set_nz(++x); implied(2); break;
    case 0xC8: set_nz(++y); implied(2); break;
    case 0xCA: set_nz(--x); implied(2); break;
    case 0x88: set_nz(--y); implied(2); break;
    case 0x18: p &= static_cast<uint8_t>(~P_CARRY); implied(2); break;
    case 0x38: p |= P_CARRY; implied(2); break;
    case 0xD8: p &= static_cast<uint8_t>(~P_DECIMAL); implied(2); break;
    case 0xF8: p |= P_DECIMAL; implied(2); break;
    case 0xB8: set_overflow(false); implied(2); break;
    case 0x58: set_i(false); implied(2); break;
    case 0x78: set_i(true); implied(2); break;

    // Stack.
    case 0x48: push(a); implied(3); break;
    case 0x08: bus.overflow_read(*this); push(status_byte() | P_BREAK); implied(3); break;
    case 0x68: a = pull(); set_nz(a); implied(4); break;
    case 0x28: {
        const bool was = (p & P_INTERRUPT) != 0;
        set_status_byte(pull());
        const bool now = (p & P_INTERRUPT) != 0;
        if (was && !now)
            bus.opcode_info() |= OPINFO_ENABLES_IRQ;
        else if (!was && now)
            bus.opcode_info() |= OPINFO_DISABLES_IRQ;
        implied(4);
        break;
    }

    // Branches.
    case 0x10: branch(!(n_result & 0x80), o1); break;
    case 0x30: branch(n_result & 0x80, o1); break;
    case 0x50: bus.overflow_read(*this); branch(!(p & P_OVERFLOW), o1); break;
    case 0x70: bus.overflow_read(*this); branch(p & P_OVERFLOW, o1); break;
    case 0x90: branch(!carry(), o1); break;
    case 0xB0: branch(carry(), o1); break;
    case 0xD0: branch(z_result != 0, o1); break;
    case 0xF0: branch(z_result == 0, o1); break;

    // Jumps, subroutines, returns.
    case 0x4C:
        tick(3);
        pc = word(o1, o2);
        bus.jumped(pc);
        break;
    case 0x6C: {
        tick(3);
        const uint8_t lo = bus.read(word(o1, o2));
        tick(1);
        const uint8_t hi = bus.read(word(static_cast<uint8_t>(o1 + 1), o2));
        tick(1);
        pc = word(lo, hi);
        bus.jumped(pc);
        break;
    }
    case 0x20: {
        const uint16_t last = static_cast<uint16_t>(pc + 2);
        push(static_cast<uint8_t>(last >> 8));
        push(static_cast<uint8_t>(last));
        tick(5);
        const uint8_t hi = bus.read(last);
        tick(1);
        pc = word(o1, hi);
        bus.jumped(pc);
        break;
    }
    case 0x60: {
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        tick(5);
        bus.read(word(lo, hi));
        tick(1);
        pc = static_cast<uint16_t>(word(lo, hi) + 1);
        bus.jumped(pc);
        break;
    }
    case 0x40: {
        set_status_byte(pull());
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        tick(6);
        pc = word(lo, hi);
        bus.jumped(pc);
        break;
    }

    case 0x00: brk(); break;

    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
    case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
        bus.jam(*this, op);
        break;
    }
    // clang-format on
}

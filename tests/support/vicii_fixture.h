// The VIC-II alone in a world the test gives it, with no CPU running and no
// keys or options: the CPU's clock advanced by hand, an alarm context and an
// interrupt status of the chip's own, bus steals that move the clock as the
// CPU's do, RAM and colour RAM cleared and the character ROM seen at $7000
// in its bank. The chip's keys keep their factory values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/runmode.h"
#include "video/vicii/vicii.h"
#include "video/vicii/vicii_types.h"

// Values of the machine's video standard.
inline constexpr int PAL = -1;
inline constexpr int NTSC = -2;
inline constexpr int NTSC_OLD = -3;

// Cycles the chip took from the CPU: where they began and how many.
struct steal {
    unsigned int line;
    int cycle;
    CLOCK cycles;
};

// Repeatable bytes for filling memory.
inline uint32_t lcg_state = 1;
inline uint8_t next_byte()
{
    lcg_state = lcg_state * 1103515245u + 12345u;
    return static_cast<uint8_t>(lcg_state >> 16);
}

// The chip's alarms, the interrupt status its IRQ line goes to and the
// guard of the clock, which pulls all three back as the CPU's does.
inline alarm_context *chip_alarms = nullptr;
inline interrupt_status *chip_status = nullptr;
inline clock_guard *chip_guard = nullptr;
// The machine's video standard as the chip reads it.
inline int chip_video_standard = PAL;

inline void chip_take_dma_cycles(CLOCK start, CLOCK n, CLOCK offset)
{
    interrupt_steal_cycles(chip_status, &maincpu_clk, start, n, offset);
}

class ViciiChipFixture : public ::testing::Test {
protected:
    void SetUp() override { start(PAL); }
    void TearDown() override { stop(); }

    void start(int standard)
    {
        main_set_console_mode(1);
        chip_alarms = alarm_context_create("VICII test");
        chip_status = interrupt_status_create();
        interrupt_status_init(chip_status, &last_opcode_info, &maincpu_clk);
        chip_guard = clock_guard_create(&maincpu_clk, CLOCK_GUARD_LIMIT);
        clock_guard_add_callback(
            chip_guard,
            [](CLOCK amount, void *) {
                alarm_context_shift_clocks(chip_alarms, amount, -1);
                interrupt_shift_clocks(chip_status, amount, -1);
            },
            nullptr);
        chip_video_standard = standard;
        maincpu_clk = 0;
        maincpu_rmw_flag = 0;
        last_opcode_info = 0xEA;
        std::memset(mem_ram, 0, sizeof mem_ram);
        std::memset(mem_color_ram, 0, sizeof mem_color_ram);
        const vicii_machine machine = {
            .clk = &maincpu_clk,
            .rmw_flag = &maincpu_rmw_flag,
            .last_opcode_info = &last_opcode_info,
            .opcode_write_cycles = maincpu_opcode_write_cycles,
            .fetch_window_pc = &maincpu_fetch_window_pc,
            .take_dma_cycles = chip_take_dma_cycles,
            .ram = mem_ram,
            .color_ram = mem_color_ram,
            .color_ram_to_snapshot = mem_color_ram_to_snapshot,
            .color_ram_from_snapshot = mem_color_ram_from_snapshot,
            .chargen_rom = mem_chargen_rom,
            .alarms = chip_alarms,
            .int_status = chip_status,
            .guard = chip_guard,
            .video_standard = &chip_video_standard,
            .ultimax_phi1 = nullptr,
            .romh_upper = nullptr,
        };
        ASSERT_NE(vicii_setup(0, machine), nullptr);
        vicii_set_char_rom_window(0x7000, 0x1000);
        started = true;
    }

    void stop()
    {
        if (!started) {
            return;
        }
        vicii_teardown();
        clock_guard_destroy(chip_guard);
        alarm_context_destroy(chip_alarms);
        interrupt_status_destroy(chip_status);
        chip_guard = nullptr;
        chip_alarms = nullptr;
        chip_status = nullptr;
        main_set_console_mode(0);
        started = false;
    }

    static CLOCK cpl() { return static_cast<CLOCK>(vicii.cycles_per_line); }
    // Frame 1 by default: the first frame after set-up starts from the
    // power-on counters.
    static CLOCK at(unsigned int line, int cycle, unsigned int frame = 1)
    {
        return (frame * static_cast<CLOCK>(vicii.screen_height) + line) * cpl() +
               static_cast<CLOCK>(cycle);
    }

    // Advances the clock one cycle at a time with the alarms run as the CPU
    // loop runs them; bus cycles the chip takes make the clock jump.
    static std::vector<steal> run_noting_steals(CLOCK target)
    {
        std::vector<steal> steals;
        while (maincpu_clk < target) {
            maincpu_clk++;
            const CLOCK before = maincpu_clk;
            alarm_context_dispatch(chip_alarms, maincpu_clk);
            if (maincpu_clk != before) {
                // Where the taken cycles began, which an alarm that ran late
                // places before the clock it ran at.
                const CLOCK n = maincpu_clk - before;
                const CLOCK first = chip_status->last_stolen_end - n;
                steals.push_back({vicii_raster_line(first), vicii_raster_cycle(first), n});
            }
        }
        return steals;
    }

    // Raises of the IRQ line up to target, each acknowledged at once as the
    // CPU side would.
    static std::vector<CLOCK> run_acknowledging(CLOCK target)
    {
        std::vector<CLOCK> raised;
        while (maincpu_clk < target) {
            maincpu_clk++;
            alarm_context_dispatch(chip_alarms, maincpu_clk);
            if (irq_line()) {
                raised.push_back(chip_status->irq_clk);
                store(0xD019, 0x0F);
            }
        }
        return raised;
    }

    // A store whose write cycle is the cycle before the clock; returns the
    // cycles it made the clock jump.
    static CLOCK store(uint16_t address, uint8_t value)
    {
        const CLOCK before = maincpu_clk;
        vicii_write_register(address, value);
        return maincpu_clk - before;
    }

    // 1 while the chip holds the CPU's IRQ line.
    static int irq_line() { return interrupt_get_irq(chip_status, vicii.int_num) != 0 ? 1 : 0; }

    static uint8_t pixel(unsigned int line, int x)
    {
        const video_draw_buffer &db = vicii.raster.canvas->draw_buffer;
        return db.memory[line * db.line_length + vicii_extra_border_left + x];
    }

    // The visible lines of the draw buffer.
    static std::vector<uint8_t> frame()
    {
        const video_draw_buffer &db = vicii.raster.canvas->draw_buffer;
        return std::vector<uint8_t>(db.memory, db.memory + db.line_length * db.visible_height);
    }

    bool started = false;
};

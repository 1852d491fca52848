// The VIC-II alone on the CPU's alarms, with no CPU running: the keys it
// needs registered at their factory values, RAM and colour RAM cleared, the
// character ROM seen at $7000 in its bank, and the clock advanced by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "services/machine_control.h"
#include "video/color.h"
#include "video/vicii/vicii.h"
#include "video/vicii/vicii_types.h"

// Values of "MachineVideoStandard".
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

class ViciiChipFixture : public ::testing::Test {
protected:
    void SetUp() override { start(PAL); }
    void TearDown() override { stop(); }

    void start(int standard)
    {
        // The machine owns this key; the chip reads it at set-up.
        static int video_standard = PAL;
        static const resource_declaration standard_key[] = {
            resource_int("MachineVideoStandard", PAL, &video_standard,
                         [](int value, int) {
                             video_standard = value;
                             return 0;
                         }),
            RESOURCE_END,
        };
        main_set_console_mode(1);
        resource_init_registry("C64");
        cmdline_init();
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        maincpu_clk = 0;
        maincpu_rmw_flag = 0;
        last_opcode_info = 0xEA;
        std::memset(mem_ram, 0, sizeof mem_ram);
        std::memset(mem_color_ram, 0, sizeof mem_color_ram);
        ASSERT_EQ(resource_register_table(standard_key), 0);
        ASSERT_EQ(video_register_color_resources(), 0);
        ASSERT_EQ(vicii_register_resources(), 0);
        ASSERT_EQ(vicii_register_options(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("MachineVideoStandard", standard), 0);
        ASSERT_NE(vicii_setup(0), nullptr);
        vicii_set_char_rom_window(0x7000, 0x1000);
        started = true;
    }

    void stop()
    {
        if (!started) {
            return;
        }
        vicii_teardown();
        maincpu_shutdown_timing();
        maincpu_shutdown();
        cmdline_free();
        resource_free_registry();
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
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
            if (maincpu_clk != before) {
                // Where the taken cycles began, which an alarm that ran late
                // places before the clock it ran at.
                const CLOCK n = maincpu_clk - before;
                const CLOCK first = maincpu_int_status->last_stolen_end - n;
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
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
            if (irq_line()) {
                raised.push_back(maincpu_int_status->irq_clk);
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
    static int irq_line()
    {
        return interrupt_get_irq(maincpu_int_status, vicii.int_num) != 0 ? 1 : 0;
    }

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

// Until the VIC-II exists: RAM stores go straight to RAM, the open bus
// reads $FF, registers read $FF and the chip has no raster.
#include "video/vicii/vicii.h"

#include "c64/memory.h"

// Drops register writes and gives $FF for register reads, so a value written is not read back. The
// RAM store functions are the only ones here with a lasting effect: they write mem_ram. Set-up and
// canvas queries return null, which callers have to allow for.
int vicii_register_resources() { return 0; }
int vicii_register_options() { return 0; }
raster *vicii_setup(int) { return nullptr; }
void vicii_reset_state() {}
void vicii_powerup_registers() {}
void vicii_teardown() {}
void vicii_cancel_alarms() {}
video_canvas *vicii_query_canvas() { return nullptr; }
void vicii_fill_screenshot(screenshot_record *) {}
void vicii_describe_draw_buffer(raster_draw_buffer_info *) {}
void vicii_read_video_standard() {}
int vicii_apply_video_standard() { return 0; }
void vicii_write_register(uint16_t, uint8_t) {}
uint8_t vicii_read_register(uint16_t) { return 0xFF; }
// Same answer as vicii_read_register, so inspecting a register and reading it cannot differ.
uint8_t vicii_inspect_register(uint16_t) { return 0xFF; }
uint8_t vicii_get_phi1_byte(uint16_t) { return 0xFF; }
void vicii_catch_up(int) {}
int vicii_catch_up_if_ready(int) { return 0; }
void vicii_clock_pullback(CLOCK) {}
void vicii_recompute_memory_bases_now() {}
// Both results are written on each call, so the caller's variables never stay uninitialised.
void vicii_get_line_cycle(unsigned int *line, int *cycle)
{
    *line = 0;
    *cycle = 0;
}
// The byte has to reach mem_ram here, or the store would be lost. The two idle-page variants do
// the same, as there is no raster to bring up to date before the byte changes.
void vicii_store_ram(uint16_t address, uint8_t value) { mem_ram[address] = value; }
void vicii_store_ram_idle_page(uint16_t address, uint8_t value) { mem_ram[address] = value; }
void vicii_store_ram_ecm_idle_page(uint16_t address, uint8_t value) { mem_ram[address] = value; }
uint8_t vicii_compute_phi1_byte() { return 0xFF; }
void vicii_set_vbank(int) {}
void vicii_set_char_rom_window(uint16_t, uint16_t) {}

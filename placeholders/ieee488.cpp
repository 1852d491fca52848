// Until the IEEE-488 bus exists: its lines with every party's pulls and
// data bytes, but no software devices answering on it and no drives told
// of ATN; the software devices' bridge hooks the machine sets along with
// the serial ones.
#include "services/drive.h"
#include "services/ieee488.h"

#include "c64/cpu/maincpu.h"

namespace {

enum { SLOT_SOFTWARE, SLOT_COMPUTER, SLOT_DRIVE0, SLOT_DRIVE1, SLOTS };

struct bus_state {
    ieee488_bus_lines lines = {0, 0, 0, 0, 0, 0xFF};
    uint8_t device_data[SLOTS] = {0xFF, 0xFF, 0xFF, 0xFF};
};
bus_state bus = {};

void set_data(int slot, uint8_t byte)
{
    bus.device_data[slot] = byte;
    uint8_t data = 0xFF;
    for (uint8_t d : bus.device_data) {
        data &= d;
    }
    bus.lines.data = data;
}

}  // namespace

void drive_set_ieee_virtual_devices(int) {}
void drive_bridge_set_eof_callback(void (*)()) {}
void drive_bridge_set_attention_callback(void (*)()) {}

const ieee488_bus_lines &ieee488_lines() { return bus.lines; }

void cpu_set_bus(uint8_t byte) { set_data(SLOT_COMPUTER, byte); }
void drv0_set_bus(uint8_t byte) { set_data(SLOT_DRIVE0, byte); }
void drv1_set_bus(uint8_t byte) { set_data(SLOT_DRIVE1, byte); }
void set_dav(uint8_t parties) { bus.lines.dav |= parties; }
void clr_dav(uint8_t keep) { bus.lines.dav &= keep; }
void set_eoi(uint8_t parties) { bus.lines.eoi |= parties; }
void clr_eoi(uint8_t keep) { bus.lines.eoi &= keep; }
void set_nrfd(uint8_t parties) { bus.lines.nrfd |= parties; }
void clr_nrfd(uint8_t keep) { bus.lines.nrfd &= keep; }
void set_ndac(uint8_t parties) { bus.lines.ndac |= parties; }
void clr_ndac(uint8_t keep) { bus.lines.ndac &= keep; }
void set_atn(uint8_t parties) { bus.lines.atn |= parties; }
void clr_atn(uint8_t keep) { bus.lines.atn &= keep; }

void cpu_set_atn(int level)
{
    drive_catch_up_all(maincpu_clk);
    if (level) {
        set_atn(IEEE488_COMPUTER);
    } else {
        clr_atn(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    }
}

// The monitor window's remembered layout: the placements of the frame and
// of its panes as a byte string, kept in "MonitorDimensions" as printable
// text. Platform-free, so the native build tests it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A window placement as the system returns it (44 bytes, little-endian).
constexpr size_t MONWIN_PLACEMENT_SIZE = 44;
using monwin_placement = std::array<uint8_t, MONWIN_PLACEMENT_SIZE>;

// Pane kinds of the layout.
constexpr int MONWIN_PANE_CONSOLE = 1;
constexpr int MONWIN_PANE_DISASSEMBLY = 2;
constexpr int MONWIN_PANE_REGISTER = 3;

// Groups of three bytes become four characters in "?".."~"; a header group
// holds the length and an XOR checksum.
std::string monwin_dimensions_encode(const std::vector<uint8_t> &data);
// The bytes, or none when a character lies outside "?".."~", the checksum
// is wrong or the header claims more bytes than the groups hold.
std::vector<uint8_t> monwin_dimensions_decode(const char *text);

struct monwin_layout_pane {
    int kind;
    monwin_placement placement;
};
struct monwin_layout {
    bool usable;  // false: open the default layout
    monwin_placement frame;
    std::vector<monwin_layout_pane> panes;
};
// The frame's placement and the pane records; the list ends at kind 0 or
// at a record short of its placement. Under 8 bytes, or too short for the
// frame's placement, is not usable.
monwin_layout monwin_layout_parse(const std::vector<uint8_t> &data);
std::vector<uint8_t> monwin_layout_bytes(const monwin_layout &layout);

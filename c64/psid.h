// The SID player: SID tune files (PSID and RSID), the driver that plays them
// from the computer's RAM, and the choice of the song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One loaded tune, as its file describes it.
struct psid_tune {
    uint16_t version;
    uint16_t data_offset;
    uint16_t load_address;
    uint16_t init_address;
    uint16_t play_address;  // 0: the tune installs its own interrupt
    uint16_t songs;
    uint16_t start_song;  // 1-based, within 1..songs
    uint32_t speed;       // bit n set: song n+1 is timed by CIA 1, else by the raster
    char name[33];
    char author[33];
    char copyright[33];
    uint16_t flags;
    uint8_t start_page;  // where the driver goes
    uint8_t page_length;
    uint16_t reserved;
    uint16_t data_size;  // of data; a tune of 65536 bytes is refused
    uint8_t data[65536];
    uint32_t frames;  // since the tune started
};

int psid_resources_init();
int psid_cmdline_options_init();

// Loads the tune file (through the compressed-file layer): 0, or -1 with no
// tune loaded. A file that is no tune at all fails without a message, a bad
// tune with an error on the channel "Zsid".
int psid_load_file(const char *name);
// The loaded tune; NULL without one.
const psid_tune *psid_current_tune();
// Relocates a copy of the driver object (o65) to the address and gives its
// text: 0, or -1 after the error "Relocation.".
int psid_relocate_driver(const uint8_t *object, size_t size, uint16_t address,
                         std::vector<uint8_t> *text);
// Installs the driver and the tune into RAM (machine init in player mode).
void psid_init_driver();
// Starts the chosen song (machine reset in player mode).
void psid_init_tune();
// -1 unloads the tune; any other number becomes the song to play, 0 the
// tune's start song. 0.
int psid_set_tune(int tune);
// The number of songs, and the start song through the pointer; 0 and 0
// without a tune.
int psid_get_tune_info(int *start_song);
// Advances the tune's frame count and returns it; 0 without a tune.
unsigned int psid_increment_frames();

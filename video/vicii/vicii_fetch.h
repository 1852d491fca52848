// VIC-II bus fetches: bad lines, the video matrix fetch, sprite DMA and the
// RAM store handlers that keep the chip's fetches and the CPU's stores in
// cycle order.
#pragma once

struct vicii_dma_record {
    int cycle_offset;  // from the line's sprite fetch cycle; -1 ends the list
    int cycles;
    int first;
    int last;
};

// The DMA blocks of each mask of sprites with DMA on a line.
const vicii_dma_record *vicii_sprite_dma_records(int mask);

#include "video/vicii/vicii_sprites.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "video/raster/raster_cache.h"
#include "video/vicii/vicii_draw.h"
#include "video/vicii/vicii_types.h"

namespace {

// Pixel -104, the first of the extra left border, is byte 0 of the buffer.
constexpr int line_origin = vicii_extra_border_left;
// The last pixel whose data the sprite's previous fetch still supplies.
constexpr int last_old_data_x = 363;

std::vector<uint8_t> line_buffer;
// Every 2-bit pair that is not 00 becomes 11: the pixels a multicolour
// sprite byte covers.
std::array<uint8_t, 256> multicolor_mask;
// Bit i of the index doubled into bits 2i and 2i + 1.
std::array<uint32_t, 65536> x_expansion;

// What a Y-expanded sprite's counter advances by when the expansion is
// cleared in cycle 15: the chip has already started the next increment.
constexpr int crunch_table[64] = {
    1,  4, 3, 4, 1, 0, -1, 0,  1,  4,  3,  4, 1, 8, 7, 8, 1,  4,   3,   4, 1, 0,
    -1, 0, 1, 4, 3, 4, 1,  -8, -9, -8, 1,  4, 3, 4, 1, 0, -1, 0,   1,   4, 3, 4,
    1,  8, 7, 8, 1, 4, 3,  4,  1,  0,  -1, 0, 1, 4, 3, 4, 1,  -40, -41, 0,
};

constexpr uint64_t all_bits = ~uint64_t{0};
constexpr uint64_t first_pixel = uint64_t{1} << 63;

// Sprite pixels of one line as masks, bit 63 the sprite's first pixel.
struct sprite_pixels {
    uint64_t high;  // the pair's high bit (hires: the pixel)
    uint64_t low;   // the pair's low bit (hires: 0)
    uint64_t cover;
    // The multicolour tail past a cut: drawn only where no sprite is, with no
    // regard to priority.
    uint64_t tail;
    int tail_value;
};

// The sprites' drawing of one call.
struct line_context {
    raster_sprite_status *status;
    uint8_t *line;
    const uint8_t *mask;
    int first;
    int last;
    int mask_base;  // foreground mask bit of pixel 0
};

uint64_t pixel_range(int from, int to) { return (all_bits >> from) & (all_bits << (63 - to)); }

// The 24 data bits as pixels, doubled when X-expanded.
uint64_t place(uint32_t bits, bool expanded)
{
    if (!expanded) {
        return uint64_t{bits & 0xFFFFFF} << 40;
    }
    return uint64_t{x_expansion[(bits >> 8) & 0xFFFF]} << 32 |
           uint64_t{x_expansion[bits & 0xFF] & 0xFFFF} << 16;
}

uint32_t keep_first_bits(int count)
{
    return count <= 0 ? 0 : (0xFFFFFFu << (24 - count)) & 0xFFFFFF;
}

// 64 foreground bits from bit index `bit` on, bit 7 of a byte first; bits
// outside the mask read 0.
uint64_t foreground_bits(const uint8_t *mask, int bit)
{
    const int byte = bit >> 3;
    const int shift = bit & 7;
    auto at = [mask](int k) -> uint64_t { return (k >= 0 && k < 256) ? mask[k] : 0; };
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) {
        v = v << 8 | at(byte + i);
    }
    if (shift != 0) {
        v = v << shift | at(byte + 8) >> (8 - shift);
    }
    return v;
}

// The byte at bank + $3FFF as it was in the sprite's pointer cycle
// 2n + 57, from the CPU's stores to that address around the line.
uint8_t idle_byte_at_pointer_cycle(int n)
{
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    const CLOCK line = vicii.last_emulate_line_clk / cpl;
    const CLOCK cycle = static_cast<CLOCK>(2 * n + 57) % cpl;
    auto newest = [line, cycle, cpl](const vicii_idle_write *list, int count, uint8_t *out) {
        for (int i = count - 1; i >= 0; i--) {
            if (list[i].clk / cpl <= line && list[i].clk % cpl <= cycle) {
                *out = list[i].value;
                return true;
            }
        }
        return false;
    };
    uint8_t value = 0;
    if (newest(vicii.idle_writes, vicii.idle_writes_count, &value) ||
        newest(vicii.prev_idle_writes, vicii.prev_idle_writes_count, &value)) {
        return value;
    }
    return vicii.ram_base_phi1[(vicii.vbank_phi1 + 0x3FFF) & 0xFFFF];
}

// The data sprite n shows at drawing position x, or false when it shows
// nothing on this line.
bool line_data(raster_sprite_status *s, int n, int x, uint32_t *data)
{
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if ((s->dma_msk & bit) && x <= last_old_data_x) {
        *data = s->sprite_data[n];
        return true;
    }
    if ((s->new_dma_msk & bit) && x > last_old_data_x) {
        // Beyond its fetch the sprite shows what is on the bus while it
        // starts: the pointer cycle's idle byte between two $FF.
        if (!(s->dma_msk & bit)) {
            const uint32_t bus = idle_byte_at_pointer_cycle(n);
            s->sprite_data[n] = 0xFF00FFu | bus << 8;
        }
        *data = x > 16 * n + 374 ? s->new_sprite_data[n] : s->sprite_data[n];
        return true;
    }
    return false;
}

// A sprite whose own fetch falls inside it stops at the fetch: its last
// pixel (hires) or pair (multicolour) runs on for a few pixels.
sprite_pixels prepare(int n, const raster_sprite &sp, uint32_t data)
{
    sprite_pixels px{};
    const bool expanded = sp.x_expanded != 0;
    const int fetch = 16 * n;
    const bool cut = sp.x > fetch + (expanded ? 314 : 338) && sp.x < fetch + 375;
    const int length = fetch + 363 - sp.x;

    if (!sp.multicolor) {
        px.high = place(data, expanded);
        if (cut) {
            if (length <= 0) {
                px.high = 0;
            } else {
                px.high &= all_bits << (64 - length);
                if (px.high & (first_pixel >> (length - 1))) {
                    px.high |= uint64_t{0x7F} << (64 - length - 7);
                }
            }
        }
        px.cover = px.high;
        return px;
    }

    int tail_from = 0;
    if (cut) {
        const int l = std::max(length, 0);
        if (!expanded) {
            data &= keep_first_bits(l);
            if (l & 1) {
                px.tail_value = ((data >> (24 - l)) & 1) ? 2 : 0;
                tail_from = l + 1;
            } else {
                px.tail_value = l >= 2 ? static_cast<int>((data >> (24 - l)) & 3) : 0;
                tail_from = l;
            }
        } else {
            static constexpr int tail_skip[4] = {0, 1, 2, 1};
            const int pairs = (l + 3) / 4;
            data &= keep_first_bits(2 * pairs);
            if (l % 4 == 1) {
                data &= ~(1u << (24 - 2 * pairs));
            }
            px.tail_value = pairs > 0 ? static_cast<int>((data >> (24 - 2 * pairs)) & 3) : 0;
            tail_from = l + tail_skip[l % 4];
        }
        if (px.tail_value != 0) {
            px.tail = pixel_range(tail_from, l + 6);
        }
    }
    const uint32_t cover = static_cast<uint32_t>(multicolor_mask[(data >> 16) & 0xFF]) << 16 |
                           static_cast<uint32_t>(multicolor_mask[(data >> 8) & 0xFF]) << 8 |
                           multicolor_mask[data & 0xFF];
    px.high = place(((data & 0xAAAAAA) >> 1) * 3, expanded);
    px.low = place((data & 0x555555) * 3, expanded);
    px.cover = place(cover, expanded);
    return px;
}

// Sprite n with its first pixel at screen pixel x.
void paint(const line_context &c, int n, const raster_sprite &sp, const sprite_pixels &px, int x)
{
    const int width = (sp.x_expanded ? 48 : 24) + 7;
    const int from = std::max(c.first - x, 0);
    const int to = std::min(c.last - x, width - 1);
    if (from > to) {
        return;
    }
    const uint64_t range = pixel_range(from, to);
    uint64_t cover = px.cover & range;
    uint64_t tail = px.tail & range;
    if ((cover | tail) == 0) {
        return;
    }
    raster_sprite_status *s = c.status;
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    const uint64_t foreground = foreground_bits(c.mask, x + c.mask_base);
    // The collision with the graphics does not depend on the priority.
    if (cover & foreground) {
        s->sprite_background_collisions |= bit;
    }
    const uint64_t hidden = sp.in_background ? foreground : 0;
    const uint8_t colors[4] = {0, static_cast<uint8_t>(s->mc_sprite_color_1),
                               static_cast<uint8_t>(sp.color),
                               static_cast<uint8_t>(s->mc_sprite_color_2)};
    // Locals only in the loops: the byte stores could alias anything else.
    const uint64_t high = px.high;
    const uint64_t low = px.low;
    uint8_t *const line = c.line;
    uint8_t *const buffer = line_buffer.data();
    const int origin = line_origin + x;
    uint8_t collected = 0;
    // Bit b of a mask is the sprite's pixel 63 - b; the order within a
    // sprite does not matter.
    while (cover != 0) {
        const int b = std::countr_zero(cover);
        cover &= cover - 1;
        const int p = 63 - b;
        const uint8_t o = buffer[origin + p];
        buffer[origin + p] = o | bit;
        collected |= o;
        // A lower-numbered sprite covers this one even where it is itself
        // behind the graphics. Without a branch: the pixels are random.
        const bool shown = (o == 0) & !((hidden >> b) & 1);
        const uint8_t color = colors[((high >> b) & 1) << 1 | ((low >> b) & 1)];
        line[x + p] = shown ? color : line[x + p];
    }
    const uint8_t tail_color = colors[px.tail_value];
    while (tail != 0) {
        const int b = std::countr_zero(tail);
        tail &= tail - 1;
        const int p = 63 - b;
        const uint8_t o = buffer[origin + p];
        buffer[origin + p] = o | bit;
        collected |= o & static_cast<uint8_t>(~bit);
        if (o == 0) {
            line[x + p] = tail_color;
        }
    }
    if (collected != 0) {
        s->sprite_sprite_collisions |= static_cast<uint8_t>(bit | collected);
    }
}

}  // namespace

void vicii_sprites_init()
{
    for (int v = 0; v < 256; v++) {
        uint8_t mask = 0;
        for (int k = 0; k < 8; k += 2) {
            if ((v >> k) & 3) {
                mask |= static_cast<uint8_t>(3 << k);
            }
        }
        multicolor_mask[static_cast<size_t>(v)] = mask;
    }
    for (uint32_t k = 0; k < 65536; k++) {
        uint32_t word = 0;
        for (int i = 0; i < 16; i++) {
            if ((k >> i) & 1) {
                word |= 3u << (2 * i);
            }
        }
        x_expansion[k] = word;
    }
    raster_sprite_status *s = vicii.raster.sprite_status;
    raster_sprite_status_set_draw_function(s, vicii_sprites_draw_line);
    raster_sprite_status_set_cache_function(s, vicii_sprites_merge_cached_collisions);
    raster_sprite_status_set_partial_function(s, vicii_sprites_draw_range);
    vicii_sprites_resize_line_buffer();
}

void vicii_sprites_set_x_position(int n, int value, int beam)
{
    raster_sprite &sp = vicii.raster.sprite_status->sprites[n];
    const int wrap = vicii.sprite_wrap_x;
    int x = value + 8;
    if (x >= wrap - line_origin) {
        // Past the line's last pixel the sprite shows at the left, in the
        // extra left border, unless the counter never reaches it.
        x = x >= 512 ? wrap : x - wrap;
    }
    beam += 8;
    const int old = sp.x;
    if (x < old) {
        if (beam <= x) {
            sp.x = x;
        } else if (beam < old) {
            // Moved behind the beam before the beam reached it: not seen
            // again on this line.
            sp.x = wrap;
        }
    } else if (beam < old) {
        sp.x = x;
    }
    raster_add_int_change(&vicii.raster, raster_list::next_line, 0, &sp.x, x);
}

void vicii_sprites_reset_line()
{
    raster_sprite_status *s = vicii.raster.sprite_status;
    for (unsigned int n = 0; n < s->num_sprites; n++) {
        s->sprites[n].x_shift = 0;
        s->sprites[n].x_shift_sum = 0;
    }
    s->sprite_sprite_collisions = 0;
    s->sprite_background_collisions = 0;
}

void vicii_sprites_clear_line_buffer()
{
    std::fill(line_buffer.begin(), line_buffer.end(), uint8_t{0});
}

void vicii_sprites_resize_line_buffer()
{
    line_buffer.assign(static_cast<size_t>(std::max(vicii.sprite_wrap_x, 0)), 0);
}

void vicii_sprites_free_line_buffer()
{
    line_buffer.clear();
    line_buffer.shrink_to_fit();
}

void vicii_sprites_draw_range(uint8_t *line, uint8_t *mask, int first, int last)
{
    raster_sprite_status *s = vicii.raster.sprite_status;
    if ((s->dma_msk | s->new_dma_msk) == 0) {
        return;
    }
    const int wrap = vicii.sprite_wrap_x;
    first = std::max(first, -line_origin);
    last = std::min(last, wrap - line_origin - 1);
    if (first > last || static_cast<int>(line_buffer.size()) < wrap) {
        return;
    }
    const line_context c = {
        s,    line,
        mask, first,
        last, vicii_foreground_mask_column0 * 8 - vicii.screen_borderwidth - vicii.raster.scroll_x};
    for (int n = 0; n < 8; n++) {
        const raster_sprite &sp = s->sprites[n];
        if (sp.x >= wrap) {
            continue;
        }
        const int x = sp.x + sp.x_shift;
        const int width = (sp.x_expanded ? 48 : 24) + 7;
        const bool here = last - x >= 0 && first - x < width;
        // A sprite near the wrap point shows on both sides.
        const bool wrapped = last - x + wrap >= 0 && first - x + wrap < width;
        uint32_t data = 0;
        if (!(here || wrapped) || !line_data(s, n, x, &data)) {
            continue;
        }
        const sprite_pixels px = prepare(n, sp, data);
        if (here) {
            paint(c, n, sp, px, x);
        }
        if (wrapped) {
            paint(c, n, sp, px, x - wrap);
        }
    }
    vicii.sprite_sprite_collisions |= s->sprite_sprite_collisions;
    vicii.sprite_background_collisions |= s->sprite_background_collisions;
}

void vicii_sprites_draw_line(uint8_t *line, uint8_t *mask)
{
    vicii_sprites_draw_range(line, mask, -line_origin, vicii.cycles_per_line * 8 - line_origin - 1);
}

void vicii_sprites_merge_cached_collisions(raster_cache_entry *entry)
{
    vicii.sprite_sprite_collisions |= entry->sprite_sprite_collisions;
    vicii.sprite_background_collisions |= entry->sprite_background_collisions;
}

int vicii_sprites_crunch_increment(int memptr) { return crunch_table[memptr & 0x3F]; }

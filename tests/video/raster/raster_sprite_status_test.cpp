/*
 * Checks how a raster line's cache entry follows the sprite state: which pixel range a change
 * makes dirty, and which collision values an unchanged line gives back. The fixture builds a
 * raster with eight sprites and a 384-pixel-wide screen, and the tests edit the sprite status
 * directly before asking the cache for a verdict. Each fill also updates the entry, so the calls
 * within a test build on one another.
 */
#include "video/raster/raster_sprite_status.h"

#include <gtest/gtest.h>

#include "core/runmode.h"
#include "video/raster/raster.h"

namespace {

class SpriteCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_set_console_mode(1);
        r = raster{};
        ASSERT_EQ(raster_prepare(&r, 1), 0);
        raster_sprite_status_new(&r, 8);
        raster_enable_sprite_cache(&r);
        raster_configure_geometry(&r, 384, 272, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 104,
                                  0);
        // Taken after the geometry call, because setting the screen height can replace the cache
        // array.
        entry = &r.cache[100];
        status = r.sprite_status;
    }
    void TearDown() override
    {
        raster_destroy(&r);
        raster_sprite_status_destroy(&r);
        main_set_console_mode(0);
    }

    // Returns 1 when the sprites differ from the entry and then sets the range to redraw; 0 means
    // the line can stay as it is.
    int fill(int *xs, int *xe) { return raster_sprite_cache_fill(&r, entry, xs, xe); }

    raster r;
    raster_cache_entry *entry = nullptr;
    raster_sprite_status *status = nullptr;
};

TEST_F(SpriteCache, NewStatusHasClearedSprites)
{
    ASSERT_EQ(status->num_sprites, 8u);
    EXPECT_EQ(status->sprites[3].x, 8);
    EXPECT_EQ(status->sprite_data, status->sprite_data_1);
    EXPECT_EQ(status->new_sprite_data, status->sprite_data_2);
    ASSERT_NE(entry->gfx_msk, nullptr);
    EXPECT_EQ(entry->is_dirty, 1);
}

TEST_F(SpriteCache, ChangedSpritesGiveTheirOldAndNewExtent)
{
    int xs = 0, xe = 0;
    // Bit 2 stands for sprite 2. A plain sprite's range ends at x + 24, an expanded one's at x +
    // 48.
    status->dma_msk = 0x04;
    status->sprites[2].x = 100;
    status->sprite_data[2] = 0xffffff;
    EXPECT_EQ(fill(&xs, &xe), 1);  // becomes visible
    EXPECT_EQ(xs, 100);
    EXPECT_EQ(xe, 124);
    EXPECT_EQ(entry->sprmask, 0x04u);
    EXPECT_EQ(fill(&xs, &xe), 0);  // unchanged

    status->sprites[2].x = 101;  // one pixel to the right
    // The range joins the old extent, 100 to 124, with the new one, 101 to 125, so the pixel the
    // sprite left is redrawn too.
    EXPECT_EQ(fill(&xs, &xe), 1);
    EXPECT_EQ(xs, 100);
    EXPECT_EQ(xe, 125);

    status->sprites[2].x_expanded = 1;
    status->sprite_data[2] = 0x00ff00;
    EXPECT_EQ(fill(&xs, &xe), 1);
    EXPECT_EQ(xs, 101);
    EXPECT_EQ(xe, 149);

    // Gone: its whole former extent, 48 pixels when it was expanded.
    status->dma_msk = 0;
    EXPECT_EQ(fill(&xs, &xe), 1);
    EXPECT_EQ(xs, 101);
    EXPECT_EQ(xe, 149);
    EXPECT_EQ(fill(&xs, &xe), 0);

    // Ranges start at pixel 0 at the least and end at the last pixel.
    status->dma_msk = 0x01;
    status->sprites[0].x = -10;
    EXPECT_EQ(fill(&xs, &xe), 1);
    EXPECT_EQ(xs, 0);
    status->sprites[0].x = 370;
    // 370 + 24 would give 394, so the end is cut to 383.
    EXPECT_EQ(fill(&xs, &xe), 1);
    EXPECT_EQ(xe, 383);
}

TEST_F(SpriteCache, UnchangedLineRestoresTheStoredCollisions)
{
    entry->sprite_sprite_collisions = 0x03;
    entry->sprite_background_collisions = 0x10;
    int xs = 0, xe = 0;
    EXPECT_EQ(raster_sprite_cache_check(&r, entry, &xs, &xe), 0);
    EXPECT_EQ(status->sprite_sprite_collisions, 0x03);
    EXPECT_EQ(status->sprite_background_collisions, 0x10);
}

}  // namespace

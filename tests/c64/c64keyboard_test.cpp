#include "c64/c64keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "c64/keyboard.h"
#include "core/interrupt.h"
#include "support/input_fixture.h"
#include "video/vicii/vicii.h"

namespace {
std::vector<CLOCK> latches;
}

// The light-pen latch of the VIC-II, observed.
void vicii_latch_light_pen(CLOCK clk) { latches.push_back(clk); }

namespace {

class RestoreKey : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        latches.clear();
        c64_keyboard_init_restore();
    }
    void TearDown() override
    {
        keyboard_set_matrix_hook(nullptr);
        keyboard_clear_matrix();
        MainTimingFixture::TearDown();
    }

    // The CPU taking the NMI clears its pending bit.
    static bool take_nmi()
    {
        const bool pending = interrupt_pending(maincpu_int_status) & IK_NMI;
        maincpu_int_status->global_pending_int &= ~IK_NMI;
        return pending;
    }
};

TEST_F(RestoreKey, OneNmiPerPress)
{
    c64_restore_key_nmi(1);
    EXPECT_TRUE(take_nmi());
    c64_restore_key_nmi(1);  // auto-repeat of the held key
    EXPECT_FALSE(take_nmi()) << "holding the key raises no second NMI";
    c64_restore_key_nmi(0);
    EXPECT_FALSE(take_nmi());
    c64_restore_key_nmi(1);
    EXPECT_TRUE(take_nmi());
    c64_restore_key_nmi(0);
}

TEST_F(RestoreKey, KeysInColumnFourTriggerTheLightPen)
{
    maincpu_clk = 500;
    keyboard_set_key_now(7, 4, 1);  // SPACE: PA7/PB4
    ASSERT_EQ(latches.size(), 1u);
    EXPECT_EQ(latches[0], 500u);
    maincpu_clk = 600;
    keyboard_set_key_now(1, 4, 1);  // a second key on PB4: no new edge
    keyboard_set_key_now(1, 3, 1);
    keyboard_set_key_now(7, 4, 0);
    EXPECT_EQ(latches.size(), 1u);
    keyboard_set_key_now(1, 4, 0);
    keyboard_set_key_now(6, 4, 1);
    ASSERT_EQ(latches.size(), 2u);
    EXPECT_EQ(latches[1], 600u);
    keyboard_set_key_now(6, 4, 0);
    keyboard_set_key_now(9, 4, 1);  // rows above 7 are not scanned by CIA1
    EXPECT_EQ(latches.size(), 2u);
}

}  // namespace

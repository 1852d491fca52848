#include "services/hostclock.h"

#include <gtest/gtest.h>

namespace {

TEST(HostClock, CounterScalingFitsTwentyNineBits)
{
    struct row {
        uint64_t frequency;
        int shift;
    };
    const row rows[] = {{3579545, 0},    {10000000, 0},      {(1u << 29) - 1, 0}, {1u << 29, 1},
                        {2000000000, 2}, {3000000000ull, 3}, {1ull << 40, 12},    {0, 0}};
    for (const row &r : rows) {
        EXPECT_EQ(hostclock_shift(r.frequency), r.shift) << r.frequency;
        EXPECT_LT(r.frequency >> r.shift, 1ull << 29);
    }
}

TEST(HostClock, EarlyFrameTest)
{
    const hostclock_vblank v{10000, 0};
    EXPECT_TRUE(hostclock_frame_is_early(v, 10000, 1000));
    EXPECT_TRUE(hostclock_frame_is_early(v, 10875, 1000));
    EXPECT_FALSE(hostclock_frame_is_early(v, 10876, 1000));
    EXPECT_FALSE(hostclock_frame_is_early(v, 9999, 1000));  // before the mark: very late
    const hostclock_vblank counted{10000, 2};
    EXPECT_FALSE(hostclock_frame_is_early(counted, 10000, 1000));
    // The counter wraps past 2^31 between mark and frame.
    const hostclock_vblank wrap{0x7FFFFF00, 0};
    EXPECT_TRUE(hostclock_frame_is_early(wrap, int(0x80000010u), 1000));
}

TEST(HostClock, LateFrameLetsSixteenFramesPass)
{
    const int period = 1000;
    int clock = 0;
    int waits = 0;
    // A vertical blank every period; waiting moves the clock to the next one.
    auto wait = [&] {
        waits++;
        clock = (clock / period + 1) * period;
        return true;
    };
    auto now = [&] { return clock; };

    hostclock_vblank v{0, 0};
    clock = 100;  // early: waits for the blank at 1000
    hostclock_vblank_frame(v, period, wait, now);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(v.mark, 1000);
    EXPECT_EQ(v.frames_since_mark, 0);

    clock = 1950;  // late
    hostclock_vblank_frame(v, period, wait, now);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(v.frames_since_mark, 1);

    // The next frames arrive early but are not held back; the 16th sets a mark.
    for (int frame = 2; frame <= 16; frame++) {
        clock = 1000 + frame * period + 10;
        hostclock_vblank_frame(v, period, wait, now);
        EXPECT_EQ(waits, 1) << frame;
    }
    clock = 1000 + 17 * period + 10;
    hostclock_vblank_frame(v, period, wait, now);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(v.mark, clock);
    EXPECT_EQ(v.frames_since_mark, 0);

    // The frame after them waits again when it is early.
    clock += 50;
    hostclock_vblank_frame(v, period, wait, now);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(v.frames_since_mark, 0);
}

TEST(HostClock, NoWaitPossibleCountsAsLate)
{
    int clock = 100;
    hostclock_vblank v{0, 0};
    hostclock_vblank_frame(
        v, 1000, [] { return false; }, [&] { return clock; });
    EXPECT_EQ(v.frames_since_mark, 1);
}

}  // namespace

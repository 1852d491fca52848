/*
 * Checks frame pacing against a simulated host clock, so no test waits in real time. The fixture
 * installs a table of callbacks that read and record into one global FakeHost. Its frame() moves
 * the host clock and the emulated CPU clock, then returns the skip decision of vsync_do_frame. The
 * tests compare runs of these decisions, and the recorded sleeps, blank waits and speed reports,
 * with worked-out values.
 */
#include "core/vsync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sound_fixture.h"
#include "video/canvas/canvas.h"

namespace {

constexpr int TICKS = 1000000;
constexpr int PERIOD = TICKS / 50;  // one PAL frame at 50 Hz

struct FakeHost {
    int now = 5000;
    int vblank = 0;
    std::vector<int> sleeps;
    int vblank_waits = 0;
    std::vector<double> speeds;
    std::vector<double> rates;
};
// Global because the callbacks below capture nothing; SetUp replaces it so no test sees another's
// records.
FakeHost host;

const vsync_host_timer fake_timer = {
    .init = [] { return TICKS; },
    .now = [] { return host.now; },
    .sleep =
        [](int ticks) {
            host.sleeps.push_back(ticks);
            // Sleeping moves the clock, so after a sleep the pacer finds itself at the due time.
            host.now += ticks;
        },
    .mark_vblank = [] {},
    .wait_vblank = [](video_canvas *, float, int) { host.vblank_waits++; },
    .vblank_enabled = [] { return host.vblank; },
    .show_speed =
        [](double speed, double fps, int) {
            host.speeds.push_back(speed);
            host.rates.push_back(fps);
        },
    .poll_events = [] {},
    .frame_done = [] {},
};

class FramePacer : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        host = FakeHost();
        resource_set_value("Sound", 0);
        vsync_set_host_timer(&fake_timer);
        ASSERT_EQ(vsync_init(nullptr, &maincpu_clk), TICKS);
        vsync_set_timing(50.0, int(PAL_CYCLES_PER_SECOND));
        canvas_.refresh_rate = 0.0f;
    }
    void TearDown() override
    {
        vsync_set_host_timer(nullptr);
        SoundFixture::TearDown();
    }

    // One emulated frame that cost the host `cost` ticks; returns the skip.
    int frame(int cost = 0)
    {
        // The cost is spent before the pacer runs, so it sees the frame finished that much later.
        host.now += cost;
        maincpu_clk += PAL_CYCLES_PER_FRAME;
        return vsync_do_frame(&canvas_, 0);
    }

    std::vector<int> frames(int count, int cost = 0)
    {
        std::vector<int> skips;
        for (int i = 0; i < count; i++) {
            skips.push_back(frame(cost));
        }
        return skips;
    }

    video_canvas canvas_ = {};
};

TEST_F(FramePacer, RefreshRateThreeDrawsEveryThirdFrame)
{
    resource_set_value("RefreshRate", 3);
    EXPECT_EQ(frames(9), (std::vector<int>{1, 1, 0, 1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(frames(6, 5 * PERIOD), (std::vector<int>{1, 1, 0, 1, 1, 0})) << "lateness aside";
    EXPECT_LT(resource_set_value("RefreshRate", -1), 0);
}

TEST_F(FramePacer, EarlyFramesSleepUntilTheirDueTime)
{
    frame();
    host.sleeps.clear();
    EXPECT_EQ(frames(3, PERIOD / 4), (std::vector<int>{0, 0, 0}));
    // Each frame costs 5000 of its 20000 ticks, leaving 15000. The sleep ends on the due time, so
    // the remainder does not build up.
    EXPECT_EQ(host.sleeps, (std::vector<int>{3 * PERIOD / 4, 3 * PERIOD / 4, 3 * PERIOD / 4}));
}

TEST_F(FramePacer, WarpSkipsAtMostTenFramesInARow)
{
    resource_set_value("WarpMode", 1);
    std::vector<int> expected(10, 1);
    expected.push_back(0);
    EXPECT_EQ(frames(11), expected);
    // The same pattern again shows that the drawn frame restarts the count of skips.
    EXPECT_EQ(frames(11), expected);
    EXPECT_TRUE(host.sleeps.empty());
    EXPECT_EQ(host.vblank_waits, 0);
}

TEST_F(FramePacer, NoSpeedLimitNeverSleepsAndSkipsUpToTen)
{
    resource_set_value("Speed", 0);
    std::vector<int> expected(10, 1);
    expected.push_back(0);
    EXPECT_EQ(frames(11), expected);
    EXPECT_TRUE(host.sleeps.empty());
}

TEST_F(FramePacer, AutomaticSkippingStopsOnceWithinThreePeriods)
{
    frame();
    // The extra 100 ticks keep the lag just over a whole number of periods: 80100 here, then 60100
    // (still skipped), 40100 and 20100 (both drawn).
    EXPECT_EQ(frame(5 * PERIOD + 100), 1) << "four periods late";
    // The host now keeps up: each frame the lag shrinks by one period.
    EXPECT_EQ(frames(3), (std::vector<int>{1, 0, 0}));
}

TEST_F(FramePacer, FallingASecondBehindWarnsOnceAndResyncs)
{
    frame();
    frame(3 * TICKS / 2);
    // Frames costing exactly one period add no lag, so a second warning could only come from a
    // failed resync.
    frames(5, PERIOD);
    std::string log = log_text();
    const std::string warning = "Your machine is too slow for current settings!";
    size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos);
    host.sleeps.clear();
    EXPECT_EQ(frame(PERIOD / 2), 0) << "the next frame was due at once and this one is early";
    EXPECT_EQ(host.sleeps.size(), 1u);
}

TEST_F(FramePacer, WarpOrNoLimitFallsBehindWithoutTheWarning)
{
    resource_set_value("WarpMode", 1);
    frame();
    frame(3 * TICKS / 2);
    EXPECT_EQ(log_text().find("too slow"), std::string::npos);
}

TEST_F(FramePacer, VerticalBlankSyncOnlyAtTheMachinesRate)
{
    struct Case {
        float host_rate;
        int waits;
    } cases[] = {{50.0f, 3}, {50.9f, 3}, {100.0f, 0}, {25.0f, 0}, {0.0f, 0}, {0.4f, 0}};
    // With blanking enabled throughout, the refresh rate alone decides each case.
    host.vblank = 1;
    for (const Case &c : cases) {
        canvas_.refresh_rate = c.host_rate;
        host.vblank_waits = 0;
        frames(3);
        EXPECT_EQ(host.vblank_waits, c.waits) << c.host_rate << " Hz";
    }
    host.vblank_waits = 0;
    canvas_.refresh_rate = 50.0f;
    resource_set_value("Speed", 200);
    frames(3);
    EXPECT_EQ(host.vblank_waits, 0) << "only at 100% speed";
}

TEST_F(FramePacer, SpeedDisplayEveryTwoSecondsSurvivesAClockPullback)
{
    frames(150, PERIOD);
    // The clock and the pacer's record of it must drop by the same amount. This falls after three
    // seconds, inside the second two-second window.
    maincpu_clk -= 1000000;
    vsync_clock_pullback(1000000);
    frames(100, PERIOD);
    ASSERT_EQ(host.speeds.size(), 2u);
    // Speed in percent: cycles run in one second at 50 frames, over the machine's cycles per
    // second.
    double real_time = PAL_CYCLES_PER_FRAME * 50.0 * 100.0 / PAL_CYCLES_PER_SECOND;
    // The first window after a restart counts one frame more than its time.
    EXPECT_NEAR(host.speeds[0], real_time, 1.5);
    EXPECT_NEAR(host.speeds[1], real_time, 0.01);
    EXPECT_NEAR(host.rates[1], 50.0, 0.01);
}

}  // namespace

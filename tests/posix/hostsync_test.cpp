#include <gtest/gtest.h>

#include <chrono>

#include "services/platform.h"

namespace {

// The nanosecond clock is halved once: 500 MHz is below 2^29.
TEST(HostSync, FrequencyFitsTwentyNineBits)
{
    EXPECT_EQ(hostsync_init(), 500000000);
    EXPECT_EQ(hostsync_frequency(), 500000000);
    EXPECT_LT(hostsync_frequency(), 1 << 29);
}

TEST(HostSync, SleepWaitsAtLeastItsTicksAndSkipsAMillisecond)
{
    hostsync_init();
    const int ms = hostsync_frequency() / 1000;
    int start = hostsync_now();
    hostsync_sleep(5 * ms);
    int elapsed = int(unsigned(hostsync_now()) - unsigned(start));
    EXPECT_GE(elapsed, 5 * ms);

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; i++) {
        hostsync_sleep(ms);
    }
    auto spent = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(spent, std::chrono::milliseconds(50)) << "1 ms or less is not slept at all";
}

}  // namespace

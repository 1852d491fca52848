// The host sound devices playing a tone. Without a host sound device they
// cannot open and the tests are skipped, unless TAVO_SOUND_REQUIRED is set
// (the system test that captures the output sets it).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/log.h"
#include "sound/sound.h"
#include "win32/sounddx.h"
#include "win32/soundwmm.h"

namespace {

struct device_case {
    const char *name;
    sound_device *(*device)();
};

class SoundDevice : public ::testing::TestWithParam<device_case> {};

class ToneFixture {
public:
    // false when the device cannot open (no host sound device).
    bool open(sound_device *d)
    {
        device = d;
        if (device->open(nullptr, &rate, &fragment_size, &fragment_count, &channels) != 0) {
            return false;
        }
        tone.resize(size_t(rate) * size_t(channels));
        for (size_t i = 0; i < tone.size(); i++) {
            tone[i] = int16_t(12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 *
                                                 double(i / size_t(channels)) / rate));
        }
        return true;
    }
    void wait_for_room(int n)
    {
        while (device->free_space() * channels < n && device->free_space() > 0) {
            Sleep(2);
        }
    }
    // Lets the buffer play out, then suspends, resumes and closes.
    void finish()
    {
        Sleep(DWORD(1000 * fragment_size * fragment_count / rate + 200));
        EXPECT_EQ(device->suspend(), 0);
        EXPECT_EQ(device->resume(), 0);
        device->close();
    }
    sound_device *device = nullptr;
    int rate = 22050, fragment_size = 512, fragment_count = 8, channels = 1;
    std::vector<int16_t> tone;
};

bool skip_or_fail(const char *name)
{
    if (std::getenv("TAVO_SOUND_REQUIRED") != nullptr) {
        ADD_FAILURE() << name << " did not open";
        return true;
    }
    return false;
}

// One second of a 440 Hz tone in pieces smaller than a fragment: none may be
// dropped, or all is silence.
TEST_P(SoundDevice, PiecesSmallerThanAFragment)
{
    ToneFixture t;
    if (!t.open(GetParam().device())) {
        if (skip_or_fail(GetParam().name)) {
            return;
        }
        GTEST_SKIP() << "no host sound device";
    }
    const int pieces[] = {300, 7, 511, 100};
    for (size_t done = 0, k = 0; done < t.tone.size();) {
        const int n = std::min<int>(pieces[k++ % 4] * t.channels, int(t.tone.size() - done));
        t.wait_for_room(n);
        ASSERT_EQ(t.device->write(t.tone.data() + done, n), 0);
        done += size_t(n);
    }
    t.finish();
}

// The whole tone in one write, longer than the device's buffer: written as
// space allows, not dropped.
TEST_P(SoundDevice, OneWriteLongerThanTheBuffer)
{
    ToneFixture t;
    if (!t.open(GetParam().device())) {
        if (skip_or_fail(GetParam().name)) {
            return;
        }
        GTEST_SKIP() << "no host sound device";
    }
    ASSERT_GT(int(t.tone.size()), t.fragment_size * t.fragment_count * t.channels);
    ASSERT_EQ(t.device->write(t.tone.data(), int(t.tone.size())), 0);
    t.finish();
}

INSTANTIATE_TEST_SUITE_P(Host, SoundDevice,
                         ::testing::Values(device_case{"dx", sound_dx_device},
                                           device_case{"wmm", sound_wmm_device}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SoundDeviceText, DirectSoundErrorTexts)
{
    EXPECT_STREQ(sound_dx_error_text(0x88780096u), "Buffer lost");
    EXPECT_STREQ(sound_dx_error_text(0x80070057u), "Parameter not valid");
    EXPECT_STREQ(sound_dx_error_text(0x12345678u), "Whadda hell?!");
}

}  // namespace

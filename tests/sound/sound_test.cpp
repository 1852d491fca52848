/*
 * Tests the sound core from opening a device to closing it: buffer sizing, prefill, rendering up
 * to the CPU clock, flushing, recording, suspension and fading. A test picks a device and its
 * settings through resources, opens it, advances maincpu_clk directly or with run_frames, and then
 * checks the log, the files or what a fake device was given. File devices show exact sample
 * output, while the fakes report a buffer level chosen by the test and so steer the speed and
 * drain logic. The fakes and the time source are globals, which SoundCore resets before each test.
 */
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/filedevices.h"
#include "support/sound_fixture.h"

namespace {

// Assembles a little-endian value byte by byte, independent of the host's byte order. The top byte
// is widened to unsigned first, because shifting a promoted int left by 24 could run into its sign
// bit. The bytes 0x22 0x56 0 0 give 0x5622, or 22050.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// A real-time device whose buffer level and failures the test sets.
struct FakeDevice {
    // Free room in the device's buffer, in frames. With the default 16 fragments of 512 frames the
    // buffer holds 8192, so 8192 means empty and 2048 means that 6144 frames are still queued.
    int space = 0;
    bool fail_write = false;
    int opens = 0;
    int closes = 0;
    std::vector<int> writes;  // sample counts
};
// Kept at file scope because the device callbacks are plain function pointers: their lambdas
// cannot capture, so this is how they share state with a test.
FakeDevice fake;
FakeDevice fake_recorder;

// The open callback leaves rate, fragment size, fragment count and channels untouched, which
// accepts whatever the core asked for. A write is recorded even when it is told to fail.
sound_device fake_device = {
    .name = "fake",
    .open =
        [](const char *, int *, int *, int *, int *) {
            fake.opens++;
            return 0;
        },
    .write =
        [](int16_t *, int count) {
            fake.writes.push_back(count);
            return fake.fail_write ? 1 : 0;
        },
    .free_space = [] { return fake.space; },
    .close = [] { fake.closes++; },
};

// Has no free_space callback, unlike the playback fake. Its counts are kept apart from the
// other's, so a test can tell which of the two devices was opened or closed.
sound_device fake_recording_device = {
    .name = "fakerec",
    .open =
        [](const char *, int *, int *, int *, int *) {
            fake_recorder.opens++;
            return 0;
        },
    .write =
        [](int16_t *, int count) {
            fake_recorder.writes.push_back(count);
            return 0;
        },
    .close = [] { fake_recorder.closes++; },
};

time_t fake_now = 1000;
// Follows the contract of time(): the value is returned and, if the pointer is not null, stored as
// well. Time stands still until a test changes fake_now, so events between two changes fall in the
// same second.
time_t fake_time(time_t *t)
{
    if (t != nullptr) {
        *t = fake_now;
    }
    return fake_now;
}

class SoundCore : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        // Replace the whole objects, so that counts, buffer level and failure flag from an earlier
        // test cannot carry over.
        fake = FakeDevice();
        fake_recorder = FakeDevice();
        fake_now = 1000;
        sound_add_device(&fake_device);
        sound_add_device(&fake_recording_device);
        sound_set_time_source(fake_time);
        resource_set_value("SidFilters", 0);
    }

    int sound_key()
    {
        // -1 is neither on nor off, so a failed lookup does not look like a valid state.
        int v = -1;
        resource_get_value("Sound", &v);
        return v;
    }
};

struct OpenCase {
    const char *what;
    int rate;
    int buffer_ms;
    int stereo;
    unsigned int cycles_per_frame;
    // The text includes the line's end. A mono case therefore cannot match a line that goes on
    // with ", stereo".
    const char *line;
};

class SoundOpen : public SoundCore, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SoundOpen, LogsTheFragmentArithmetic)
{
    const OpenCase &c = GetParam();
    use_device("wav", dir_.file("out.wav"));
    resource_set_value("SoundSampleRate", c.rate);
    resource_set_value("SoundBufferSize", c.buffer_ms);
    resource_set_value("SidStereo", c.stereo);
    sound_set_clock_parameters(PAL_CYCLES_PER_SECOND, c.cycles_per_frame);
    ASSERT_EQ(sound_open_devices(), 0);
    EXPECT_NE(log_text().find(c.line), std::string::npos) << log_text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundOpen,
    ::testing::Values(
        OpenCase{"Pal22050", 22050, 350, 0, PAL_CYCLES_PER_FRAME,
                 "Opened device `wav', speed 22050Hz, fragment size 23ms, buffer size 371ms\n"},
        OpenCase{"Stereo", 44100, 350, 1, PAL_CYCLES_PER_FRAME,
                 "Opened device `wav', speed 44100Hz, fragment size 23ms, buffer size 371ms, "
                 "stereo\n"},
        OpenCase{"OutOfRangeFallsBack", 7999, 50, 0, PAL_CYCLES_PER_FRAME,
                 "Opened device `wav', speed 22050Hz, fragment size 23ms, buffer size 371ms\n"},
        // Below one frame per second a frame is a whole second of samples and
        // the count of fragments is raised to 3.
        OpenCase{"TinyCountRaisedToThree", 22050, 350, 0, 2 * PAL_CYCLES_PER_SECOND,
                 "Opened device `wav', speed 22050Hz, fragment size 1486ms, buffer size "
                 "4458ms\n"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(SoundCore, WavFileHoldsTheHeaderAndPatchedSizes)
{
    std::string name = dir_.file("direct.wav");
    int rate = 22050, size = 512, count = 16, channels = 2;
    ASSERT_EQ(sound_wav_device.open(name.c_str(), &rate, &size, &count, &channels), 0);
    std::vector<int16_t> samples(2000);
    for (size_t i = 0; i < samples.size(); i++) {
        // The ramp passes 32767 and wraps, so the data holds both signs. The last sample is 1999 *
        // 37 - 30000 = 43963, stored as -21573.
        samples[i] = int16_t(i * 37 - 30000);
    }
    // The count is in samples, not stereo pairs: 2000 samples of two bytes make 4000 bytes of
    // data.
    ASSERT_EQ(sound_wav_device.write(samples.data(), 2000), 0);

    // The sizes in the header are final only after the close. The file is 44 + 4000 = 4044 bytes,
    // and the RIFF size leaves out the first 8, giving 4036.
    sound_wav_device.close();
    std::vector<uint8_t> b = read_bytes(name);
    ASSERT_EQ(b.size(), 4044u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 4036u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);
    EXPECT_EQ(le16(b, 22), 2);
    EXPECT_EQ(le32(b, 24), 22050u);
    // Bytes per second: two channels of two bytes make 4 per frame, which is also the block size
    // checked next.
    EXPECT_EQ(le32(b, 28), 22050u * 4);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 4000u);
    EXPECT_EQ(int16_t(le16(b, 44 + 2 * 1999)), samples[1999]);
}

TEST_F(SoundCore, RawAndDumpFilesDefaultToTheirNamesAndPlayMono)
{
    struct Case {
        sound_device *device;
        const char *file;
    } cases[] = {{&sound_fs_device, "tavosnd.raw"},
                 {&sound_dump_device, "tavosnd.sid"},
                 {&sound_wav_device, "tavosnd.wav"}};
    auto cwd = std::filesystem::current_path();
    // An empty name makes the device create its default file in the current directory, so move to
    // the scratch directory for the loop and go back afterwards.
    std::filesystem::current_path(dir_.path());
    for (const Case &c : cases) {
        int rate = 22050, size = 512, count = 16, channels = 2;
        ASSERT_EQ(c.device->open("", &rate, &size, &count, &channels), 0) << c.file;
        // Two channels are requested. The raw and dump devices answer by changing the count to 1,
        // while the wav device leaves it at 2.
        EXPECT_EQ(channels, c.device == &sound_wav_device ? 2 : 1) << c.file;
        c.device->close();
        EXPECT_TRUE(std::filesystem::exists(dir_.file(c.file))) << c.file;
    }
    std::filesystem::current_path(cwd);
}

TEST_F(SoundCore, FailuresSwitchSoundOffWithTheirMessage)
{
    struct Case {
        const char *device;
        const char *arg;
        const char *message;
    } cases[] = {
        {"nosuch", "", "device 'nosuch' not found or not supported."},
        {"wav", "/nonexistent-dir/x.wav", "initialization failed for device `wav'."},
    };
    for (const Case &c : cases) {
        // The previous case's failure has cleared this key. Without setting it again the second
        // case would return 1 without trying its device.
        resource_set_value("Sound", 1);
        resource_set_value("SoundDeviceName", c.device);
        resource_set_value("SoundDeviceArg", c.arg);
        // No explicit open is needed: rendering opens the device when sound is on, and returns 1
        // if that fails.
        EXPECT_EQ(sound_render_to_clock(), 1) << c.device;
        EXPECT_EQ(sound_key(), 0) << c.device;
        EXPECT_NE(log_text().find(c.message), std::string::npos) << c.device;
        // Once off, sound stays off without another report.
        EXPECT_EQ(sound_render_to_clock(), 1);
    }
}

TEST_F(SoundCore, FailedPrefillEndsTheOpenWithoutARecordingDevice)
{
    resource_set_value("SoundDeviceName", "fake");
    resource_set_value("SoundRecordDeviceName", "fakerec");
    // An empty buffer makes the open write silence first, and that write is the one that fails.
    // The recorder stays unopened because its turn comes only after the prefill.
    fake.space = 8192;
    fake.fail_write = true;
    EXPECT_EQ(sound_open_devices(), 1);
    EXPECT_EQ(sound_key(), 0);
    EXPECT_EQ(fake_recorder.opens, 0);
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(sound_render_to_clock(), 1);
    std::string log = log_text();
    // Look for the message, then for a second one after it: the render above must not report the
    // failure again.
    size_t first = log.find("write to sound device failed.");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("write to sound device failed.", first + 1), std::string::npos);
}

TEST_F(SoundCore, PrefillWritesWholeFragmentsOfSilence)
{
    resource_set_value("SoundDeviceName", "fake");
    fake.space = 8192 - 100;  // 8092 - 512 = 7580 frames, cut to 14 fragments
    ASSERT_EQ(sound_open_devices(), 0);
    ASSERT_EQ(fake.writes.size(), 1u);
    // 7580 / 512 is 14.8, so 14 whole fragments, 7168 frames, go out in a single write. The odd
    // 100 frames of level are there to make the rounding visible.
    EXPECT_EQ(fake.writes[0], 14 * 512);
}

TEST_F(SoundCore, OversampleKeyForcesInvalidFactorsToThree)
{
    for (int value : {5, -1}) {
        resource_set_value("SoundOversample", value);
        int stored = 0;
        resource_get_value("SoundOversample", &stored);
        EXPECT_EQ(stored, 3);
        EXPECT_NE(log_text().find(str_format("Invalid oversampling factor %d.  Forcing 3.", value)),
                  std::string::npos);
    }
    // A negative suspend time is raised to 0, without the message that the oversampling factor
    // gets.
    resource_set_value("SoundSuspendTime", -4);
    int suspend = -1;
    resource_get_value("SoundSuspendTime", &suspend);
    EXPECT_EQ(suspend, 0);
}

class SoundRate : public SoundCore, public ::testing::WithParamInterface<int> {};

// A file device gets the sample rate's worth of frames per emulated second,
// oversampled or not: no speed adjustment touches a device without a clock.
TEST_P(SoundRate, FileGetsTheSampleRatePerEmulatedSecond)
{
    std::string name = dir_.file("rate.wav");
    use_device("wav", name);
    resource_set_value("SoundSpeedAdjustment", 2);
    resource_set_value("SoundOversample", GetParam());
    ASSERT_EQ(sound_open_devices(), 0);
    // Measure from the clock at the open, which need not be zero.
    CLOCK start = maincpu_clk;
    run_frames(250);
    double seconds = double(maincpu_clk - start) / PAL_CYCLES_PER_SECOND;
    sound_close_devices();
    // Drop the 44-byte header and divide by two bytes per mono sample. The tolerance is one
    // fragment, for samples that never filled one before the close, plus one for rounding.
    double frames = (read_bytes(name).size() - 44) / 2.0;
    EXPECT_NEAR(frames, seconds * 22050, 512 + 1) << "oversample " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Oversampling, SoundRate, ::testing::Values(0, 2));

TEST_F(SoundCore, RecordingDeviceGetsThePlaybackSamples)
{
    std::string wav = dir_.file("play.wav");
    std::string raw = dir_.file("rec.raw");
    use_device("wav", wav);
    resource_set_value("SoundRecordDeviceName", "fs");
    resource_set_value("SoundRecordDeviceArg", raw.c_str());
    ASSERT_EQ(sound_open_devices(), 0);
    // Turn the volume up so that the samples are not zero; otherwise two silent files could match
    // by accident.
    sid_write_register(0xD418, 0x0F);
    run_frames(20);
    sound_close_devices();
    std::vector<uint8_t> played = read_bytes(wav);
    std::vector<uint8_t> recorded = read_bytes(raw);
    ASSERT_GT(recorded.size(), 0u);
    // The playback file has a header and the raw one has none, so skip 44 bytes before comparing.
    EXPECT_EQ(std::vector<uint8_t>(played.begin() + 44, played.end()), recorded);
    EXPECT_NE(log_text().find("Opened recording device device `fs'"), std::string::npos);
}

TEST_F(SoundCore, RecordingDeviceProblemsKeepPlaybackRunning)
{
    struct Case {
        const char *record;
        const char *message;
        bool name_cleared;
    } cases[] = {
        {"wav", "Recording device must be different from playback device", true},
        {"nosuch", "Recording device nosuch doesn't exist!", false},
        {"fakerec", "The recording device doesn't support current sound parameters", true},
    };
    for (const Case &c : cases) {
        use_device("wav", dir_.file("p.wav"));
        // Stereo playback is what the last case needs: its recorder can then disagree about the
        // number of channels.
        resource_set_value("SidStereo", 1);
        fake_recorder = FakeDevice();
        // The fake recorder accepts stereo only in this table's last case: it
        // is asked for mono by changing the playback to "fs".
        if (std::string(c.record) == "fakerec") {
            // The replacement answers with one channel while playback runs with two, and that
            // mismatch gets the recorder refused after it was opened. The new lambda must not
            // capture either, since it is stored as a function pointer.
            fake_recording_device.open = [](const char *, int *, int *, int *, int *ch) {
                fake_recorder.opens++;
                *ch = 1;
                return 0;
            };
        }
        resource_set_value("SoundRecordDeviceName", c.record);
        EXPECT_EQ(sound_open_devices(), 0) << c.record;
        EXPECT_NE(log_text().find(c.message), std::string::npos) << c.record;
        const char *name = nullptr;
        resource_get_value("SoundRecordDeviceName", &name);
        // The name is cleared when the device exists but cannot be used here. A name that matches
        // no device is kept as the user typed it.
        EXPECT_EQ(std::string(name), c.name_cleared ? "" : c.record) << c.record;
        EXPECT_EQ(sound_key(), 1);
        sound_close_devices();
    }
    // The counts were reset for the last case, so this is that case alone: the refused recorder is
    // closed exactly once, and sound_close_devices does not close it again.
    EXPECT_EQ(fake_recorder.closes, 1);
}

TEST_F(SoundCore, DrainedBufferFillsInAndTwoDrainsInOneSecondSuspend)
{
    resource_set_value("SoundDeviceName", "fake");
    resource_set_value("SoundSuspendTime", 5);
    fake.space = 8192;  // empty: drained
    ASSERT_EQ(sound_open_devices(), 0);
    // Forget the silence written by the open, so that the next write counted is the refill.
    fake.writes.clear();
    run_frames(2);
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], 8192 - 512) << "all but one fragment of held samples";
    EXPECT_NE(log_text().find("Buffer drained"), std::string::npos);

    // fake_now has not moved, so this second drain falls in the same second as the first, and that
    // triggers the suspension.
    run_frames(2);
    EXPECT_NE(log_text().find("suspend, disabling sound for 5 secs (buffer overruns)"),
              std::string::npos);
    run_frames(1);  // the reopen request closes the device
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(sound_render_to_clock(), 1) << "nothing renders while suspended";

    // Exactly the suspend time has passed, which is enough to end it. The level is set to half
    // full so that the reopened device does not count as drained again.
    fake_now += 5;
    fake.space = 4096;
    run_frames(1);
    EXPECT_EQ(fake.opens, 2) << "the suspension ended and the device reopened";
    EXPECT_EQ(sound_key(), 1);
}

TEST_F(SoundCore, ExactModeReturnsTheBufferLevelAsCorrection)
{
    resource_set_value("SoundDeviceName", "fake");
    resource_set_value("SoundSpeedAdjustment", 2);
    fake.space = 2048;  // 6144 frames queued
    ASSERT_EQ(sound_open_devices(), 0);
    double correction = 0.0;
    // One PAL frame yields fewer than 512 samples at 22050 Hz, so the first flush may have no
    // whole fragment to write. Repeat until a correction other than 0.0 comes back.
    for (int i = 0; i < 4 && correction == 0.0; i++) {
        maincpu_clk += PAL_CYCLES_PER_FRAME;
        correction = sound_flush_buffer(100);
    }
    // The fake's level stays put, so free space - fragment - fill is what
    // is left after the write.
    EXPECT_LT(correction, (2048 - 512) / 22050.0);
    EXPECT_GT(correction, (2048 - 512 - 512) / 22050.0);
}

TEST_F(SoundCore, WarpDiscardsTheSamplesOfARealTimeDevice)
{
    resource_set_value("SoundDeviceName", "fake");
    fake.space = 2048;
    ASSERT_EQ(sound_open_devices(), 0);
    // Drop the record of the prefill, or the list could not be empty after the warp run.
    fake.writes.clear();
    sound_apply_warp_mode(1);
    run_frames(30, 0);
    EXPECT_TRUE(fake.writes.empty());
    sound_apply_warp_mode(0);
    // Writes must start again here. This shows that the empty list came from warp mode and not
    // from a stalled device.
    run_frames(30);
    EXPECT_FALSE(fake.writes.empty());
}

TEST_F(SoundCore, OverflowingTheSampleBufferSwitchesSoundOff)
{
    use_device("dummy", "");
    ASSERT_EQ(sound_open_devices(), 0);
    // Move the clock in one step. The sample buffer is emptied only by a flush, so all the samples
    // of these two seconds have to fit at once.
    maincpu_clk += PAL_CYCLES_PER_SECOND * 2;  // 44100 frames > 32768
    EXPECT_EQ(sound_render_to_clock(), 1);
    EXPECT_NE(log_text().find("Sound buffer overflow."), std::string::npos);
    EXPECT_EQ(sound_key(), 0);
}

TEST_F(SoundCore, ClockRebaseKeepsPendingSamples)
{
    use_device("dummy", "");
    ASSERT_EQ(sound_open_devices(), 0);
    maincpu_clk += 10000;
    int pending = sound_samples_pending();
    EXPECT_EQ(pending, int(10000 / (double(PAL_CYCLES_PER_SECOND) / 22050)));
    // The clock goes down first and the core is then told the same amount. Its own time marks move
    // along, so the distance to the clock, and with it the pending count, stays as it was.
    maincpu_clk -= 5000;
    sound_rebase_clock(5000, nullptr);
    EXPECT_EQ(sound_samples_pending(), pending);
}

// A real-time device that fades and keeps what it was given.
std::vector<int16_t> faded;
int suspends = 0;
// Callbacks not named here are null, including open, and the core still opens the device. Each
// write replaces the kept samples, so faded always holds the last block only. The constant 4096
// keeps the buffer from looking drained.
sound_device fading_device = {
    .name = "fading",
    .write =
        [](int16_t *samples, int count) {
            faded.assign(samples, samples + count);
            return 0;
        },
    .free_space = [] { return 4096; },
    .suspend =
        [] {
            suspends++;
            return 0;
        },
    .resume = [] { return 0; },
    .fade = 1,
};

TEST_F(SoundCore, PauseFadesOutAndResumeFadesBackIn)
{
    sound_add_device(&fading_device);
    suspends = 0;
    resource_set_value("SoundDeviceName", "fading");
    ASSERT_EQ(sound_open_devices(), 0);
    sid_write_register(0xD418, 0x0F);
    run_frames(20);
    ASSERT_EQ(faded.back(), -1536 * 15) << "silence at full volume was played last";

    sound_pause_output();
    ASSERT_EQ(faded.size(), 512u);
    // The block of 512 goes out with falling gain. Sample i is scaled by (512 - i) / 512, so it
    // starts at the full -23040 and ends at -23040 / 512 = -45.
    EXPECT_EQ(faded.front(), -1536 * 15);
    EXPECT_EQ(faded.back(), -1536 * 15 / 512);
    EXPECT_EQ(suspends, 1);
    sound_pause_output();
    EXPECT_EQ(suspends, 1) << "already suspended";

    faded.clear();
    sound_resume_output();
    ASSERT_EQ(faded.size(), 512u);
    EXPECT_EQ(faded.front(), 0);
    // The gain now rises as i / 512. It starts at 0 and ends one step short of full, at -22995.
    EXPECT_EQ(faded.back(), -1536 * 15 * 511 / 512);
}

TEST_F(SoundCore, AdjustingModeFollowsARisingBufferLevel)
{
    // Samples generated over 10000 cycles after the device's level rose.
    auto samples_after_rise = [&](int adjustment) {
        resource_set_value("SoundDeviceName", "fake");
        resource_set_value("SoundSpeedAdjustment", adjustment);
        fake.space = 4096;
        EXPECT_EQ(sound_open_devices(), 0);
        run_frames(10);
        // Less free space means a fuller buffer: of 8192 frames, 7168 are now queued instead of
        // 4096. The next three frames let the core notice the change and alter its rate.
        fake.space = 1024;
        run_frames(3);
        // Samples may be left over from the last flush, so subtract them. What remains was
        // generated in the 10000 cycles alone, at the rate now in force.
        int before = sound_samples_pending();
        maincpu_clk += 10000;
        int pending = sound_samples_pending() - before;
        // Close so that the next call opens afresh with its own adjustment mode and does not
        // inherit this one's rate.
        sound_close_devices();
        return pending;
    };
    int flexible = samples_after_rise(0);
    int exact = samples_after_rise(2);
    int adjusting = samples_after_rise(1);
    EXPECT_NEAR(exact, 10000 / (double(PAL_CYCLES_PER_SECOND) / 22050), 1.0)
        << "exact keeps the rate";
    EXPECT_LT(flexible, exact);
    EXPECT_LT(adjusting, flexible) << "adjusting also follows the change of level";
}

}  // namespace

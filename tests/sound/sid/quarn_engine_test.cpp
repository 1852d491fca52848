/*
 * Tests the quarn engine as the emulator uses it: set-up from resources, rendering by cycle count,
 * sound through a WAV file, and saving and restoring the chip's inner state. Resources are set
 * before the sound device or engine is opened, because opening is what applies them. Rendering
 * follows the machine clock, so the snapshot tests advance the clock and then render up to it to
 * bring the chip to a known point.
 */
#include "sound/sid/quarn_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "support/sound_fixture.h"

namespace {

constexpr int RATE = 44100;

struct Store {
    uint8_t reg;
    uint8_t value;
};

class QuarnEngine : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        // Selects this engine for every test here; the sampling method, model and filters are left
        // to the single tests.
        resource_set_value("SidEngine", 1);
        resource_set_value("SoundSampleRate", RATE);
    }

    // Plays the stores through the machine's SID addresses into a WAV file
    // for the given number of frames and returns the samples.
    std::vector<int16_t> play(std::initializer_list<Store> stores, int frames)
    {
        std::string name = dir_.file("play.wav");
        use_device("wav", name);
        EXPECT_EQ(sound_open_devices(), 0);
        for (const Store &s : stores) {
            sid_write_register(uint16_t(0xD400 + s.reg), s.value);
        }
        run_frames(frames);
        sound_close_devices();
        return wav_samples(name);
    }

    static std::vector<int16_t> wav_samples(const std::string &name)
    {
        std::vector<uint8_t> bytes = read_bytes(name);
        std::vector<int16_t> samples;
        for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
            samples.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
        }
        return samples;
    }
};

// One set of resources with the log text it must produce. A null line stands for a combination
// that the engine has to refuse.
struct ConfigureCase {
    const char *what;
    int rate;
    int speed;
    int sampling;
    int model;
    int filters;
    const char *line;  // nullptr: the set-up fails
};

void PrintTo(const ConfigureCase &c, std::ostream *os) { *os << c.what; }

class QuarnConfigure : public QuarnEngine, public ::testing::WithParamInterface<ConfigureCase> {};

TEST_P(QuarnConfigure, LogsTheChipOrSwitchesSoundOff)
{
    const ConfigureCase &c = GetParam();
    resource_set_value("SoundSampleRate", c.rate);
    resource_set_value("Speed", c.speed);
    resource_set_value("SidQuarnSampling", c.sampling);
    resource_set_value("SidModel", c.model);
    resource_set_value("SidFilters", c.filters);
    use_device("wav", dir_.file("out.wav"));

    int result = sound_open_devices();
    std::string log = log_text();
    // Starts at a value the resource is not expected to have, so a lookup that leaves it untouched
    // fails in both branches.
    int sound = -1;
    resource_get_value("Sound", &sound);
    if (c.line != nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(sound, 1);
    } else {
        // A refused set-up shows in four places: the return value 1, the engine's own message, the
        // sound core's message, and the Sound resource going to 0. The chip line must not appear,
        // as it belongs to a set-up that worked.
        EXPECT_EQ(result, 1);
        EXPECT_NE(log.find("Quarn: Out of spec, increase sampling rate or decrease maximum speed"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Cannot initialize SID engine"), std::string::npos) << log;
        EXPECT_EQ(log.find("Quarn: MOS"), std::string::npos) << log;
        EXPECT_EQ(sound, 0);
    }
}

// The logged rate is the sample rate times 100 divided by the speed: 44100 at speed 200 gives
// 22050. The pass band is 45 percent of that, cut to a whole number: 19845 for 44100, 9922 for
// 22050, 3600 for 8000. At 8000 Hz and speed 200 only 4000 Hz remain, which both resampling
// methods refuse. Zero and negative speeds leave the rate alone, and models 1 and 2 both log as
// MOS8580.
INSTANTIATE_TEST_SUITE_P(
    Keys, QuarnConfigure,
    ::testing::Values(
        ConfigureCase{"Fast", 44100, 100, 0, 0, 1,
                      "Quarn: MOS6581, filter on, sampling rate 44100Hz - fast"},
        ConfigureCase{"Interpolating", 44100, 100, 1, 0, 1,
                      "Quarn: MOS6581, filter on, sampling rate 44100Hz - interpolating"},
        ConfigureCase{"Resampling", 44100, 100, 2, 0, 1,
                      "Quarn: MOS6581, filter on, sampling rate 44100Hz - resampling, pass to "
                      "19845Hz"},
        ConfigureCase{"FastResampling", 44100, 100, 3, 0, 1,
                      "Quarn: MOS6581, filter on, sampling rate 44100Hz - resampling, pass to "
                      "19845Hz"},
        ConfigureCase{"Model8580", 44100, 100, 0, 1, 1,
                      "Quarn: MOS8580, filter on, sampling rate 44100Hz - fast"},
        ConfigureCase{"Model8580DigiBoost", 44100, 100, 0, 2, 1,
                      "Quarn: MOS8580, filter on, sampling rate 44100Hz - fast"},
        ConfigureCase{"FiltersOff", 44100, 100, 0, 0, 0,
                      "Quarn: MOS6581, filter off, sampling rate 44100Hz - fast"},
        ConfigureCase{"DoubleSpeedHalvesTheRate", 44100, 200, 2, 0, 1,
                      "Quarn: MOS6581, filter on, sampling rate 22050Hz - resampling, pass to "
                      "9922Hz"},
        ConfigureCase{"LowRateResampling", 8000, 100, 2, 0, 1,
                      "sampling rate 8000Hz - resampling, pass to 3600Hz"},
        ConfigureCase{"LowRateFastResampling", 8000, 100, 3, 0, 1,
                      "sampling rate 8000Hz - resampling, pass to 3600Hz"},
        ConfigureCase{"LowRateDoubleSpeedResampling", 8000, 200, 2, 0, 1, nullptr},
        ConfigureCase{"LowRateDoubleSpeedFastResampling", 8000, 200, 3, 0, 1, nullptr},
        ConfigureCase{"NoLimitPlaysAtTheRate", 44100, 0, 0, 0, 1, "sampling rate 44100Hz - fast"},
        ConfigureCase{"NegativeSpeedPlaysAtTheRate", 44100, -1, 0, 0, 1,
                      "sampling rate 44100Hz - fast"},
        // The custom-speed dialog allows this: a rate of 4 Hz no method takes.
        ConfigureCase{"HugeSpeed", 44100, 999999, 0, 0, 1, nullptr},
        ConfigureCase{"UnknownMethodIsFast", 44100, 100, 7, 0, 1, "sampling rate 44100Hz - fast"}),
    [](const auto &info) { return std::string(info.param.what); });

class QuarnMethod : public QuarnEngine, public ::testing::WithParamInterface<int> {};

// The sound core hands the engine the cycles up to the clock: every cycle is
// used, and a PAL frame at 44100 Hz makes 879.6 samples.
TEST_P(QuarnMethod, ConsumesEveryCycleOfAFrame)
{
    resource_set_value("SidQuarnSampling", GetParam());
    sid_engine_state *state = sid_open_engine(0);
    ASSERT_NE(state, nullptr);
    // A cycle-based engine takes a count of cycles through a pointer and lowers it by what it has
    // used, so the caller can see what is left.
    EXPECT_EQ(sid_engine_is_cycle_based(), 1);
    ASSERT_NE(sid_engine_configure(state, RATE, PAL_CYCLES_PER_SECOND), 0);
    std::vector<int16_t> buffer(SOUND_BUFFER_FRAMES);
    for (int frame = 0; frame < 60; frame++) {
        // Set afresh for each frame because the call before has counted it down to zero.
        int cycles = int(PAL_CYCLES_PER_FRAME);
        int frames = sid_engine_render(state, buffer.data(), SOUND_BUFFER_FRAMES, 1, &cycles);
        // A frame does not make a whole number of samples. The fraction has to carry over between
        // calls, so the count moves between 879 and 880 while no cycle is left behind.
        EXPECT_TRUE(frames == 879 || frames == 880) << "frame " << frame << ": " << frames;
        EXPECT_EQ(cycles, 0) << "frame " << frame;
    }
    // A second at once, through a buffer smaller than it: what does not fit
    // is left in the count for the next call.
    int cycles = int(PAL_CYCLES_PER_SECOND);
    int total = 0;
    // At most three calls, so an engine that stops using cycles fails the check below instead of
    // looping for ever.
    for (int call = 0; call < 3 && cycles > 0; call++) {
        total += sid_engine_render(state, buffer.data(), SOUND_BUFFER_FRAMES, 1, &cycles);
    }
    EXPECT_EQ(cycles, 0);
    // One sample either way is allowed for the fraction carried in from the frames before.
    EXPECT_NEAR(total, RATE, 1);
    sid_engine_close(state);
    EXPECT_EQ(log_text().find("not available"), std::string::npos);
}

// Through the sound core: whole fragments (1024 frames at this rate) reach
// the file, and every frame of the machine is turned into samples.
TEST_P(QuarnMethod, FramesOfTheMachineFillTheFile)
{
    resource_set_value("SidQuarnSampling", GetParam());
    std::vector<int16_t> s = play({}, 100);
    // Works out the samples made in 100 frames; the division and multiplication by 1024 then drop
    // the last, partly filled fragment, which is not written to the file.
    const long produced = long(100.0 * PAL_CYCLES_PER_FRAME * RATE / PAL_CYCLES_PER_SECOND);
    EXPECT_EQ(long(s.size()), produced / 1024 * 1024);
    EXPECT_EQ(log_text().find("overflow"), std::string::npos);
}

// The same two tests run for each of the four sampling methods, as the cycle accounting must not
// depend on how samples are made.
INSTANTIATE_TEST_SUITE_P(Methods, QuarnMethod, ::testing::Values(0, 1, 2, 3));

// With the filters off and all voices silent the output is the mixer's DC
// times the volume: nothing on the 8580, the external input's level with
// the digi boost.
TEST_F(QuarnEngine, DigiBoostHoldsTheExternalInput)
{
    resource_set_value("SidFilters", 0);
    // Model 2 is the 8580 with digi boost, model 1 the plain 8580. The register writes are the
    // same, so the difference in level comes from the model alone.
    for (auto [model, expected] : {std::pair{2, -16756}, std::pair{1, 0}}) {
        resource_set_value("SidModel", model);
        std::vector<int16_t> s = play({{0x18, 0x0F}}, 10);
        ASSERT_GT(s.size(), 4000u) << "model " << model;
        // The level has to be there from the first sample; a slow approach to it would fail.
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [&](int16_t v) { return v == expected; }))
            << "model " << model << " first " << s[0] << " last " << s.back();
    }
}

struct SawCase {
    int method;
    int frequency;
};

void PrintTo(const SawCase &c, std::ostream *os)
{
    *os << "method " << c.method << ", f " << c.frequency;
}

class QuarnSawtooth : public QuarnEngine, public ::testing::WithParamInterface<SawCase> {};

// The resampling methods smooth and ring around the edge, so the period is
// taken between the falls through the middle of the wave's swing.
TEST_P(QuarnSawtooth, RepeatsAtTheRegisterFrequency)
{
    const SawCase &c = GetParam();
    resource_set_value("SidQuarnSampling", c.method);
    const int f = c.frequency;
    std::vector<int16_t> s =
        play({{0, uint8_t(f)}, {1, uint8_t(f >> 8)}, {5, 0x00}, {6, 0xF0}, {0x18, 0x0F}, {4, 0x21}},
             100);
    ASSERT_GT(s.size(), 10000u);
    // Leaves out the first 4000 samples, so that the attack does not distort the minimum and
    // maximum that fix the middle.
    std::vector<int16_t> settled(s.begin() + 4000, s.end());
    auto [lo, hi] = std::minmax_element(settled.begin(), settled.end());
    ASSERT_GT(*hi - *lo, 10000) << "a loud sawtooth";
    // The output need not be centred on zero, so the threshold comes from the measured swing.
    const int middle = (*lo + *hi) / 2;
    std::vector<size_t> falls;
    for (size_t i = 1; i < settled.size(); i++) {
        // Counts only a downward crossing, one per wrap. The slow rise crosses the other way, and
        // ringing near the top or bottom does not reach the middle.
        if (settled[i - 1] >= middle && settled[i] < middle) {
            falls.push_back(i);
        }
    }
    ASSERT_GE(falls.size(), 10u);
    // The distance from first to last fall over the number of periods between them, one less than
    // the number of falls, so rounding to whole samples nearly cancels out.
    double period = double(falls.back() - falls.front()) / double(falls.size() - 1) / RATE;
    double expected = double(1 << 24) / (double(f) * PAL_CYCLES_PER_SECOND);
    EXPECT_NEAR(period, expected, expected * 0.01);
}

// Each method runs at a low and a higher pitch: 0x0400 wraps every 16384 cycles, 0x2000 every
// 2048.
INSTANTIATE_TEST_SUITE_P(Methods, QuarnSawtooth,
                         ::testing::Values(SawCase{0, 0x0400}, SawCase{0, 0x2000},
                                           SawCase{1, 0x0400}, SawCase{1, 0x2000},
                                           SawCase{2, 0x0400}, SawCase{2, 0x2000},
                                           SawCase{3, 0x0400}, SawCase{3, 0x2000}));

// The "SIDEXTENDED" body, as the module lays it out.
constexpr size_t EXTENDED_SIZE = 94;

// Adds helpers that write and read the SID snapshot modules and look at the raw bytes of the
// extended one, so states can be compared byte by byte as well as field by field.
class QuarnSnapshot : public QuarnEngine {
protected:
    // Returns nothing because the ASSERT macros need a void function. A failed assertion leaves
    // only this helper, and the calling test goes on.
    void save(const std::string &file)
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(sid_save_snapshot_modules(s), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }

    // Passes on the result of the module load, 0 for success, so the test can judge it. EXPECT is
    // used because the function returns a value.
    int load(const std::string &file)
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        int r = sid_load_snapshot_modules(s);
        snapshot_close(s);
        return r;
    }

    std::vector<uint8_t> extended_body(const std::string &file)
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        snapshot_module *m = snapshot_module_open(s, "SIDEXTENDED", &major, &minor);
        EXPECT_NE(m, nullptr);
        std::vector<uint8_t> body(EXTENDED_SIZE);
        EXPECT_EQ(snapshot_module_read_byte_array(m, body.data(), body.size()), 0);
        // Reading one more byte must fail, which shows that the module ends right after the 94
        // bytes.
        uint8_t extra;
        EXPECT_LT(snapshot_module_read_byte(m, &extra), 0) << "the body is 94 bytes";
        snapshot_module_close(m);
        snapshot_close(s);
        return body;
    }

    // Opens the device afresh, puts the record into chip 0 and exports it again without moving the
    // clock, so a difference between input and output comes from the import and export and not
    // from playing.
    sid_snapshot_state imported(const sid_snapshot_state &record)
    {
        sound_close_devices();
        use_device("dummy", "");
        EXPECT_EQ(sound_open_devices(), 0);
        sid_import_chip_state(0, &record);
        sid_snapshot_state out = {};
        sid_export_chip_state(0, &out);
        return out;
    }
};

TEST_F(QuarnSnapshot, RoundTripGivesBackTheChipsInnerState)
{
    use_device("dummy", "");
    // Three voices at different points of their envelopes, noise on voice 3.
    const Store stores[] = {{0, 0x34},  {1, 0x12},  {5, 0x88},  {6, 0x8A},  {4, 0x41},
                            {7, 0x00},  {8, 0x30},  {12, 0x11}, {13, 0xF5}, {11, 0x21},
                            {15, 0x60}, {19, 0x00}, {20, 0xC0}, {18, 0x81}, {0x18, 0x1F}};
    // The clock moves 3000 cycles after each store, so the voices are gated at different times and
    // stand at different points when saved.
    for (const Store &st : stores) {
        sid_write_register(uint16_t(0xD400 + st.reg), st.value);
        maincpu_clk += 3000;
    }
    // Brings the chip up to the clock before the gate of voice 3 is closed, and the later call
    // does the same before saving. The release has then run for 777 cycles.
    sound_render_to_clock();
    maincpu_clk += 500;
    sid_write_register(0xD412, 0x80);  // gate off: voice 3 in release
    maincpu_clk += 777;
    sound_render_to_clock();

    const std::string first = dir_.file("first.vsf"), second = dir_.file("second.vsf");
    save(first);
    const std::vector<uint8_t> saved = extended_body(first);
    // Not a cleared record: accumulators, noise and envelope levels moved.
    EXPECT_TRUE(std::any_of(saved.begin() + 37, saved.begin() + 61, [](uint8_t b) { return b; }));
    // A record of zeros would survive the round trip without proving anything, so at least one of
    // these bytes has to be set.
    EXPECT_TRUE(std::any_of(saved.begin() + 73, saved.begin() + 76, [](uint8_t b) { return b; }));

    // Something else plays in between.
    sid_reset_registers();
    // Lets the reset chip run on, so its state no longer matches the saved one and only the load
    // can bring it back.
    maincpu_clk += 20000;
    sound_render_to_clock();

    ASSERT_EQ(load(first), 0);
    // Saved straight after loading, with the clock standing still; any cycle played in between
    // would change the counters and break the comparison.
    save(second);
    EXPECT_EQ(extended_body(second), saved);
}

// A record may hold values that the running chip does not produce. The import has to bring each
// into its range, and the first half covers zero periods while the second fills the fields with
// values that are too large.
TEST_F(QuarnSnapshot, ImportKeepsRecordFieldsInRange)
{
    sid_snapshot_state periods_zero = {};
    periods_zero.registers[5] = 0xFF;  // rates of 15: the register writes give other periods
    periods_zero.registers[6] = 0xFF;
    periods_zero.hold_zero[1] = 0x5A;
    sid_snapshot_state out = imported(periods_zero);
    for (int v = 0; v < 3; v++) {
        // A zero period becomes 9, the shortest rate, and not the 31251 that the register nibbles
        // of 15 would select. The exponential period becomes 1 in the same way, so neither period
        // is left at zero.
        EXPECT_EQ(out.rate_counter_period[v], 9) << v;
        EXPECT_EQ(out.exponential_counter_period[v], 1) << v;
    }
    // A flag with any bits set comes back as plain 1, here from 0x5A.
    EXPECT_EQ(out.hold_zero[1], 1);
    EXPECT_EQ(out.hold_zero[0], 0);

    sid_snapshot_state wild = {};
    // Voice 1 gets a gated sawtooth at full sustain and volume, so that there is something to play
    // after the import.
    wild.registers[1] = 0x40;
    wild.registers[4] = 0x21;
    wild.registers[6] = 0xF0;
    wild.registers[0x18] = 0x0F;
    for (int v = 0; v < 3; v++) {
        wild.accumulator[v] = 0xFFFFFFFF;
        wild.shift_register[v] = 0xFFFFFFFF;
        wild.envelope_state[v] = 7;
        wild.envelope_counter[v] = 0xFF;
        wild.rate_counter[v] = 0xFFFF;
        wild.exponential_counter[v] = 0xFFFF;
    }
    wild.bus_value_ttl = 0xFFFFFFFF;
    out = imported(wild);
    for (int v = 0; v < 3; v++) {
        // The accumulator keeps its lower 24 bits and the noise register its lower 23.
        EXPECT_EQ(out.accumulator[v], 0xFFFFFFu) << v;
        EXPECT_EQ(out.shift_register[v], 0x7FFFFFu) << v;
        // State 7 is none of the envelope phases and falls back to release.
        EXPECT_EQ(out.envelope_state[v], 2) << v << ": release";
        // The rate counter has 15 bits, so 0xFFFF has to be brought down to 0x7FFF or less.
        EXPECT_LE(out.rate_counter[v], 0x7FFF) << v;
    }
    EXPECT_LE(out.bus_value_ttl, 0x2000u);
    // And it plays on from there.
    run_frames(20);
    // A failing engine would switch the Sound resource off, as the set-up tests show; still
    // reading 1 after 20 frames means that playing went on.
    int sound = 0;
    resource_get_value("Sound", &sound);
    EXPECT_EQ(sound, 1);
}

}  // namespace

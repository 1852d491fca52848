// The datasette in the machine with the test ROMs, its machine lines
// replaced by recorders and its clock moved by the test: playing, winding,
// the counter, reset, recording, and the tape snapshots.
#include "storage/tape/datasette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "storage/tape/tap.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapeimage.h"
#include "storage/tape/tapesnapshot.h"
#include "support/event_recording.h"
#include "support/machine_fixture.h"
#include "support/t64_file.h"
#include "support/tap_file.h"

namespace {

// One entry is added per pulse to this list of clock times and to half_waves, so both have the
// same length.
std::vector<CLOCK> pulses;
std::vector<int> half_waves;
// The value -1 means that the deck has not reported its sense line since SetUp, which a test can
// tell from released (0) and pressed (1).
int sense = -1;

void record_pulse(int half_wave)
{
    pulses.push_back(maincpu_clk);
    half_waves.push_back(half_wave);
}
void record_sense(int pressed) { sense = pressed; }
constexpr datasette_lines RECORDERS = {record_pulse, record_sense};

// The event of a stop command. The deck also records it when it stops by itself at either end of
// the tape.
const std::string STOP = "event 4 0 0 0 0";

// Pulse bytes behind a TAP header of the version and system.
std::vector<uint8_t> tap_bytes(const std::vector<uint8_t> &pulse_data, uint8_t version = 1,
                               uint8_t system = 0)
{
    tap_writer w;
    w.pulses = pulse_data;
    std::vector<uint8_t> f = w.file(version);
    // The writer leaves the system to be set here, in byte 13 of the 20-byte header; the pulse
    // data starts at offset 20.
    f[13] = system;
    return f;
}

// A 24-bit long record.
std::vector<uint8_t> long_gap(uint32_t cycles)
{
    // A zero byte announces the record and the count follows low byte first: 0x1234 cycles become
    // 00 34 12 00.
    return {0, uint8_t(cycles), uint8_t(cycles >> 8), uint8_t(cycles >> 16)};
}

// The fixture runs no CPU. Tests set maincpu_clk themselves and call the deck's alarm callback
// directly, so times can be compared to the exact cycle.
class Datasette : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        write_roms();
        ASSERT_EQ(machine_init(), 0) << log_text();
        // The recorders take the place of the machine's own lines, so pulses and sense changes
        // land in the lists above.
        datasette_set_lines(&RECORDERS);
        datasette_motor_line(0);
        // With the clock at 10000, a motor switched on at once gives its first pulse at 11000.
        maincpu_clk = 10000;
        ASSERT_NO_FATAL_FAILURE(recording_.start());
        // Clearing comes last, because the steps before may already have reported something.
        pulses.clear();
        half_waves.clear();
        sense = -1;
    }
    void TearDown() override
    {
        recording_.shutdown();
        datasette_set_lines(nullptr);
        MachineFixture::TearDown();
    }

    std::string file(const std::vector<uint8_t> &bytes, const char *name)
    {
        const std::string path = dir_.file(name);
        write_bytes(path, bytes);
        return path;
    }
    tap_image *attach(const std::vector<uint8_t> &bytes, const char *name = "deck.tap")
    {
        EXPECT_EQ(tape_attach_image(1, file(bytes, name).c_str()), 0);
        // Events recorded by attaching are dropped, which leaves a test with those of its own
        // commands.
        recording_.take();
        return tape_get_image()->tap;
    }

    // The deck's own alarm; the machine's others are never run here.
    static alarm_t *deck_alarm()
    {
        for (alarm_t *a = maincpu_alarm_context->alarms; a != nullptr; a = a->next) {
            if (a->name == "Datasette") {
                return a;
            }
        }
        return nullptr;
    }
    // Gives ALARM_NONE_PENDING when the alarm is missing as well as when it is not set.
    static CLOCK next_alarm()
    {
        const alarm_t *a = deck_alarm();
        return a != nullptr && alarm_is_pending(a) ? a->context->pending[a->pending_idx].clk
                                                   : ALARM_NONE_PENDING;
    }
    // The deck's next alarm, run on time; false when none is pending.
    static bool step()
    {
        const CLOCK at = next_alarm();
        if (at == ALARM_NONE_PENDING) {
            return false;
        }
        // The clock moves to the due time before the callback runs with an offset of 0, as if the
        // CPU had met the alarm exactly. Nothing here clears the alarm: the callback has to set
        // its next time or drop it, or the loops built on step would not end.
        maincpu_clk = at;
        alarm_t *a = deck_alarm();
        a->callback(0, a->data);
        return true;
    }
    // The deck's alarms due up to the clock.
    static void run_until(CLOCK end)
    {
        while (next_alarm() <= end && step()) {
        }
        // The clock reaches the end even if no alarm was due, so time passes with the motor off
        // too.
        maincpu_clk = end;
    }
    // Play from the current clock with the motor on until the deck stops.
    static void play_to_end()
    {
        datasette_command(DATASETTE_PLAY);
        datasette_motor_line(1);
        while (step()) {
        }
    }
    static std::vector<CLOCK> pulse_gaps()
    {
        std::vector<CLOCK> gaps;
        // The first pulse only starts the measurement, so n pulses give n - 1 gaps and a single
        // one gives none.
        for (size_t i = 1; i < pulses.size(); ++i) {
            gaps.push_back(pulses[i] - pulses[i - 1]);
        }
        return gaps;
    }
    // Record an edge of the write line at each clock.
    static void write_edges(const std::vector<CLOCK> &clocks)
    {
        // The line goes up and back down at the same clock, so a gap runs from one listed clock to
        // the next. The first clock merely starts a gap: four clocks give three.
        for (CLOCK at : clocks) {
            maincpu_clk = at;
            datasette_write_line_changed(8);
            datasette_write_line_changed(0);
        }
    }

    // The base class is built before this member, so dir_ can already be used here.
    EventRecording recording_{dir_.file("events")};
};

TEST_F(Datasette, TheMotorStartsThePulsesAThousandCyclesLaterAndTheEndStopsTheDeck)
{
    tap_image *tap = attach(tap_bytes({0x10, 0x20, 0x30}));
    // Tape positions count units of 8 cycles, the unit of a pulse byte, so the length is the sum
    // of the three bytes.
    EXPECT_EQ(tap->tape_length, 16 + 32 + 48) << "measured on attach";
    datasette_command(DATASETTE_PLAY);
    EXPECT_EQ(sense, 1);
    run_until(200000);
    EXPECT_TRUE(pulses.empty()) << "the motor is off";

    datasette_motor_line(1);
    run_until(400000);
    // The motor starts at 200000 and the first pulse comes 1000 cycles later. A pulse byte then
    // takes 8 cycles per unit plus one of speed tuning: 16 * 8 + 1 = 129, then 257 and 385.
    EXPECT_EQ(pulses, (std::vector<CLOCK>{201000, 201129, 201386, 201771}));
    EXPECT_EQ(tap->mode, DATASETTE_STOP);
    EXPECT_EQ(sense, 0);
    EXPECT_EQ(tap->tape_position, 16 + 32 + 48);
    EXPECT_EQ(recording_.take(), (std::vector<std::string>{"event 4 1 0 0 0", STOP}));
}

TEST_F(Datasette, TheMotorStoppingHoldsThePulses)
{
    attach(tap_bytes({0x10, 0x10, 0x10}));
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);
    run_until(11000);
    ASSERT_EQ(pulses.size(), 1u);
    datasette_motor_line(0);
    run_until(50000);
    EXPECT_EQ(pulses.size(), 1u);
    datasette_motor_line(1);
    run_until(60000);
    // The gap that was due at 11129 ends at 51000, the start-up delay after the motor came back on
    // at 50000. The total is still four pulses, so none is lost or repeated.
    EXPECT_EQ(pulses, (std::vector<CLOCK>{11000, 51000, 51129, 51258}));
}

TEST_F(Datasette, GapsAreReadByVersionAndSettings)
{
    struct row {
        const char *what;
        std::vector<uint8_t> data;
        uint8_t version;
        uint8_t system;
        int zero_gap_delay;
        int speed_tuning;
        std::vector<CLOCK> gaps;
    };
    // A pulse byte lasts 8 cycles per unit plus the tuning, so 0x10 gives 128, 129 or 130. The
    // zero of version 0 takes the delay setting plus the tuning, 3000 + 2 = 3002. A long count is
    // used as it stands, 0x1234, and a count of zero takes the bare delay of 20000. Version 2 of a
    // C16 image doubles the tuned gap: 2 * 129 = 258.
    const row rows[] = {
        {"a pulse byte", {0x10, 0xFF, 0x20}, 1, 0, 20000, 1, {129, 2041, 257}},
        {"no tuning", {0x10, 0x10, 0x10}, 1, 0, 20000, 0, {128, 128, 128}},
        {"version 0 zero", {0x00, 0x10, 0x10}, 0, 0, 20000, 1, {20001, 129, 129}},
        {"version 0 zero, own delay", {0x00, 0x10, 0x10}, 0, 0, 3000, 2, {3002, 130, 130}},
        {"version 1 zero count", {0, 0, 0, 0}, 1, 0, 20000, 1, {20000}},
        {"version 1 count", {0, 0x34, 0x12, 0x00, 0x01}, 1, 0, 20000, 1, {0x1234, 9}},
        {"C16 version 1: each gap twice",
         {0x10, 0x20, 0x30},
         1,
         2,
         20000,
         1,
         {129, 129, 257, 257, 385, 385}},
        {"C16 version 2: each gap doubled", {0x10, 0x20, 0x30}, 2, 2, 20000, 1, {258, 514, 770}},
        {"C16 version 0: nothing", {0x10, 0x20, 0x30}, 0, 2, 20000, 1, {}},
    };
    for (const row &r : rows) {
        // The settings are changed before the image is attached and apply to its whole run.
        ASSERT_EQ(resource_set_value("DatasetteZeroGapDelay", r.zero_gap_delay), 0);
        ASSERT_EQ(resource_set_value("DatasetteSpeedTuning", r.speed_tuning), 0);
        attach(tap_bytes(r.data, r.version, r.system));
        // The motor stays on from one row to the next, so pulses noted before this row starts must
        // not count as its own.
        pulses.clear();
        half_waves.clear();
        play_to_end();
        EXPECT_EQ(pulse_gaps(), r.gaps) << r.what;
    }
    // The list still holds the last row: the starting pulse came, with a half wave of 0, but no
    // gap followed it.
    EXPECT_EQ(half_waves, (std::vector<int>{0})) << "the C16 version 0 image's only pulse";
}

TEST_F(Datasette, ALongGapIsDeliveredInPiecesWithOnePulseAtItsEnd)
{
    // The record counts 0x0F4240 = 1000000 cycles, which the deck splits into ten alarms of
    // 100000.
    tap_image *tap = attach(tap_bytes({0x00, 0x40, 0x42, 0x0F, 0x10}));
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);
    ASSERT_TRUE(step());
    EXPECT_EQ(pulses, (std::vector<CLOCK>{11000}));
    for (int piece = 1; piece < 10; ++piece) {
        EXPECT_EQ(next_alarm(), 11000u + 100000u * CLOCK(piece)) << piece;
        // A piece counts as played when it is scheduled, not when it ends: at 11000 the position
        // is already 100000 / 8 = 12500.
        EXPECT_EQ(tap->tape_position, 12500 * piece);
        ASSERT_TRUE(step());
        EXPECT_EQ(pulses.size(), 1u) << "no pulse inside the gap";
    }
    ASSERT_TRUE(step());
    EXPECT_EQ(pulses, (std::vector<CLOCK>{11000, 1011000}));
    // The alarm that ends the long gap also reads the next byte, 0x10, which adds 16 at once.
    EXPECT_EQ(tap->tape_position, 125000 + 16);
}

TEST_F(Datasette, TheCounterShowsTheTakeUpReel)
{
    // One minute of tape: sixty gaps of one second.
    std::vector<uint8_t> minute;
    for (int i = 0; i < 60; ++i) {
        // A second is 985248 cycles here, or 123156 units of tape.
        const std::vector<uint8_t> second = long_gap(985248);
        minute.insert(minute.end(), second.begin(), second.end());
    }
    tap_image *tap = attach(tap_bytes(minute));
    EXPECT_EQ(tap->tape_length, 60 * 123156);
    datasette_command(DATASETTE_RESET_COUNTER);
    EXPECT_EQ(tap->counter, 0);
    play_to_end();
    EXPECT_EQ(tap->tape_position, 60 * 123156);
    // The counter follows the turns of the reel and not the time, so a minute shows as 21 and not
    // 60.
    EXPECT_EQ(tap->counter, 21);

    datasette_command(DATASETTE_RESET_COUNTER);
    EXPECT_EQ(tap->counter, 0) << "shows 000 at the current position";
    datasette_command(DATASETTE_REWIND);
    datasette_motor_line(1);
    while (step()) {
    }
    EXPECT_EQ(tap->tape_position, 0);
    // The counter has three digits and wraps below zero: 0 - 21 becomes 1000 - 21 = 979.
    EXPECT_EQ(tap->counter, 979) << "21 below the new zero";
}

TEST_F(Datasette, WindingRunsFasterThanPlayingAndRewindingPastTheStartStops)
{
    // Byte 0x40 makes gaps of 64 * 8 + 1 = 513 cycles, all alike, so the file position measures
    // the tape wound.
    tap_image *tap = attach(tap_bytes(std::vector<uint8_t>(2000, 0x40)));
    datasette_motor_line(1);
    datasette_command(DATASETTE_FORWARD);
    EXPECT_EQ(sense, 1);
    const CLOCK start = maincpu_clk;
    while (tap->current_file_position < 1000 && step()) {
    }
    const CLOCK wound = maincpu_clk - start;
    EXPECT_TRUE(pulses.empty()) << "winding sends no pulses";
    // 1000 gaps of 513 cycles at about ten times play speed.
    EXPECT_GT(wound, 513000u / 12);
    EXPECT_LT(wound, 513000u / 9);

    datasette_command(DATASETTE_REWIND);
    while (step()) {
    }
    EXPECT_EQ(tap->mode, DATASETTE_STOP);
    EXPECT_EQ(tap->current_file_position, 0);
    EXPECT_EQ(tap->tape_position, 0);
    // Changing from forward to rewind records no stop in between; the single stop is the deck's
    // own at the start of the tape.
    EXPECT_EQ(recording_.take(),
              (std::vector<std::string>{"event 4 2 0 0 0", "event 4 3 0 0 0", STOP}));
}

TEST_F(Datasette, ReversingMidGapDeliversThePlayedPartAgain)
{
    std::vector<uint8_t> data = {0x10};
    const std::vector<uint8_t> second = long_gap(1000000);
    data.insert(data.end(), second.begin(), second.end());
    data.push_back(0x20);
    tap_image *tap = attach(tap_bytes(data));
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);
    // The four alarms are the starting pulse, the end of the short gap and two pieces of the long
    // one. A third piece is then already scheduled and counted.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(step());
    }
    EXPECT_EQ(tap->tape_position, 16 + 3 * 12500) << "three pieces into the long gap";

    datasette_command(DATASETTE_REWIND);
    std::vector<int> positions;
    while (step()) {
        positions.push_back(tap->tape_position);
    }
    // Backward, the deck returns the three counted pieces one at a time, then the short gap of 16.
    // The last step finds the start of the tape and stops, which leaves the position at 0 twice.
    // The gap 0x20 was not reached and plays no part.
    EXPECT_EQ(positions, (std::vector<int>{16 + 2 * 12500, 16 + 12500, 16, 0, 0}));
    EXPECT_EQ(tap->current_file_position, 0);
    EXPECT_EQ(tap->mode, DATASETTE_STOP);
}

TEST_F(Datasette, RewindingFindsLongRecordsBehindShortOnes)
{
    // Short records, long ones whose counts hold no zero and ones that do.
    std::vector<uint8_t> data;
    std::vector<int> units;
    // Sizes are kept in units of 8 cycles, so the extra tuning cycle of a short record drops out:
    // (0x30 * 8 + 1) / 8 = 0x30.
    const auto add = [&](const std::vector<uint8_t> &record, int cycles) {
        data.insert(data.end(), record.begin(), record.end());
        units.push_back(cycles / 8);
    };
    add({0x30}, 0x30 * 8 + 1);
    // Read from behind, the bytes 03, 02 and 01 look like three short records until the zero in
    // front of them shows that they are one count.
    add(long_gap(0x030201), 0x030201);
    add({0x31}, 0x31 * 8 + 1);
    add({0x32}, 0x32 * 8 + 1);
    // Here the count itself holds zeros, 00 00 40 00, and a record of the same kind follows
    // directly, so a zero byte alone does not tell where a record begins.
    add(long_gap(0x004000), 0x004000);
    add(long_gap(0x000900), 0x000900);
    add({0x33}, 0x33 * 8 + 1);
    tap_image *tap = attach(tap_bytes(data));
    datasette_motor_line(1);
    // Winding to the end puts the file position behind the last record, where reading backward has
    // to begin.
    datasette_command(DATASETTE_FORWARD);
    while (step()) {
    }
    ASSERT_EQ(tap->current_file_position, int(data.size()));

    // Backward, each record in turn.
    for (int i = int(units.size()) - 1; i >= 0; --i) {
        const int before = tap->current_file_position;
        // The gap is read directly and without alarms; a wrong guess about one record's start
        // would upset the ones before it too.
        EXPECT_EQ(datasette_read_gap(-1) / 8, units[size_t(i)]) << i;
        EXPECT_LT(tap->current_file_position, before);
    }
    EXPECT_EQ(tap->current_file_position, 0);
    EXPECT_EQ(datasette_read_gap(-1), 0) << "the start of the data";
}

TEST_F(Datasette, AMachineResetRewindsTheDeckWhenSetTo)
{
    for (int reset_with_cpu : {1, 0}) {
        ASSERT_EQ(resource_set_value("DatasetteResetWithCPU", reset_with_cpu), 0);
        tap_image *tap = attach(tap_bytes({0x10, 0x10, 0x10, 0x10}));
        datasette_command(DATASETTE_PLAY);
        datasette_motor_line(1);
        // The first alarm reads the first gap and the second alarm the next, so the deck stands at
        // byte 2 and tape position 32 when the reset comes.
        ASSERT_TRUE(step());
        ASSERT_TRUE(step());
        datasette_reset();
        if (reset_with_cpu) {
            EXPECT_EQ(tap->mode, DATASETTE_STOP);
            EXPECT_EQ(tap->current_file_position, 0);
            EXPECT_EQ(tap->tape_position, 0);
            EXPECT_EQ(sense, 0);
            // A stopped deck must leave no alarm behind, or it would go on moving the tape after
            // the reset.
            EXPECT_EQ(next_alarm(), ALARM_NONE_PENDING);
        } else {
            EXPECT_EQ(tap->mode, DATASETTE_PLAY);
            EXPECT_EQ(tap->current_file_position, 2);
            EXPECT_EQ(tap->tape_position, 32);
            EXPECT_EQ(sense, 1);
        }
        // With the motor off again, the next round starts from the same state as the first.
        datasette_motor_line(0);
    }
}

TEST_F(Datasette, CommandsNeedATapeAndRecordNeedsAWritableOne)
{
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);
    EXPECT_EQ(next_alarm(), ALARM_NONE_PENDING);
    // Without a tape the command is dropped before the sense line is touched, so the initial -1
    // remains.
    EXPECT_EQ(sense, -1);
    datasette_motor_line(0);

    tap_image *tap = attach(tap_bytes({0x10, 0x10, 0x10}));
    tap->read_only = 1;
    datasette_command(DATASETTE_RECORD);
    EXPECT_EQ(tap->mode, DATASETTE_STOP);
    EXPECT_EQ(recording_.take(), std::vector<std::string>{"event 4 4 0 0 0"})
        << "refused, but recorded";

    // The first of the four data bytes is the command, 1 for play. Playback takes its own way in,
    // because recording the command again would double it in the event list.
    uint8_t data[4] = {1, 0, 0, 0};
    datasette_event_playback(data);
    EXPECT_EQ(tap->mode, DATASETTE_PLAY);
    EXPECT_EQ(recording_.take(), std::vector<std::string>{})
        << "a played-back command is not recorded";
}

TEST_F(Datasette, RecordingWritesTheGapsOfTheWriteLine)
{
    struct row {
        uint8_t version;
        std::vector<uint8_t> written;
    };
    // Gaps of 2046, 2047 and 7 cycles.
    const row rows[] = {
        {1, {0xFF, 0x00, 0xFF, 0x07, 0x00}},
        {0, {0xFF, 0x00}},
    };
    for (const row &r : rows) {
        const std::string path =
            file(tap_bytes({0x30, 0x30, 0x30}, r.version), r.version ? "v1.tap" : "v0.tap");
        ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
        tap_image *tap = tape_get_image()->tap;
        datasette_command(DATASETTE_RECORD);
        EXPECT_EQ(sense, 1);
        datasette_motor_line(1);
        write_edges({20000, 22046, 24093, 24100});
        EXPECT_EQ(tap->tape_position, 2046 / 8 + 2047 / 8);
        // The old tape is 3 * 48 = 144 units long. Recording past that end must extend it, but a
        // shorter recording must not cut it.
        EXPECT_EQ(tap->tape_length, std::max(tap->tape_position, 3 * 48));
        datasette_motor_line(0);
        // The file is read after detaching, when the header holds its final length.
        ASSERT_EQ(tape_detach_image(1), 0);

        const std::vector<uint8_t> f = read_bytes(path);
        // The comparison covers the front of the data, since old pulses can remain behind a short
        // recording.
        ASSERT_GE(f.size(), 20u + r.written.size());
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 20, f.begin() + 20 + long(r.written.size())),
                  r.written)
            << int(r.version);
        const uint32_t length = f[16] | f[17] << 8 | f[18] << 16 | uint32_t(f[19]) << 24;
        EXPECT_EQ(length, f.size() - 20) << "the length field matches the data";
    }
}

TEST_F(Datasette, RecordedGapsPlayBackAndTheMotorRunsDown)
{
    const std::string path = file(tap_bytes({0x30, 0x30, 0x30}), "rec.tap");
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    tap_image *tap = tape_get_image()->tap;
    datasette_command(DATASETTE_RECORD);
    datasette_motor_line(1);
    // Gaps of 800 and 1600 cycles become the bytes 100 and 200.
    write_edges({20000, 20800, 22400});
    maincpu_clk = 30000;
    datasette_motor_line(0);
    // Running down: recorded until 32000 cycles after the motor stopped.
    write_edges({61000, 63000});
    EXPECT_EQ(tap->current_file_position, 6) << "two pulse bytes and a long record";
    EXPECT_EQ(tap->data_length, 6);

    // The deck goes back to the start without a detach, so playing has to find what was just
    // written.
    datasette_command(DATASETTE_RESET);
    pulses.clear();
    maincpu_clk = 100000;
    play_to_end();
    // The two pulse bytes play one tuning cycle longer than recorded, while the long record comes
    // back exactly.
    EXPECT_EQ(pulse_gaps(), (std::vector<CLOCK>{801, 1601, 38600}));
    ASSERT_EQ(tape_detach_image(1), 0);
    const std::vector<uint8_t> f = read_bytes(path);
    EXPECT_EQ(f.size(), 26u);
    EXPECT_EQ(f[16], 6);
}

TEST_F(Datasette, APulledBackClockKeepsTheGapBeingRecorded)
{
    const std::string path = file(tap_bytes({0x30, 0x30, 0x30}), "pull.tap");
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    datasette_command(DATASETTE_RECORD);
    datasette_motor_line(1);
    write_edges({CLOCK_GUARD_LIMIT - 100});
    // The clock guard subtracts an amount from the clock near its limit, and the deck must shift
    // its stored time of the last edge by the same amount.
    maincpu_clk = CLOCK_GUARD_LIMIT;
    const CLOCK amount = clock_guard_check(maincpu_clock_guard);
    ASSERT_NE(amount, 0u);
    write_edges({CLOCK_GUARD_LIMIT - amount + 700});
    datasette_motor_line(0);
    ASSERT_EQ(tape_detach_image(1), 0);
    // The gap is 100 cycles before the pull and 700 after it, 800 in all. An unshifted edge time
    // would give a very different byte.
    EXPECT_EQ(read_bytes(path)[20], 800 / 8);
}

TEST_F(Datasette, RecordingAfterPlayingWritesWhereTheDeckIs)
{
    const std::string path = file(tap_bytes(std::vector<uint8_t>(10, 0x30)), "mid.tap");
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    tap_image *tap = tape_get_image()->tap;
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);
    // Five alarms take the deck to byte 5, but its read buffer has already taken more from the
    // stream. Recording has to go by the deck's position and not by the stream's.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(step());
    }
    ASSERT_EQ(tap->current_file_position, 5) << "the window read on";
    datasette_command(DATASETTE_RECORD);
    write_edges({maincpu_clk + 100, maincpu_clk + 900});
    datasette_motor_line(0);
    ASSERT_EQ(tape_detach_image(1), 0);
    const std::vector<uint8_t> f = read_bytes(path);
    // The gap of 800 cycles replaces byte 5 with 100 and the old pulses around it stay as they
    // were.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 20, f.end()),
              (std::vector<uint8_t>{0x30, 0x30, 0x30, 0x30, 0x30, 100, 0x30, 0x30, 0x30, 0x30}));
}

// Snapshots.

// The scratch directory is the host's folder of temporary files here.
class TapeSnapshot : public Datasette {
protected:
    std::string snapshot_name() { return dir_.file("s.vsf"); }
    // Writing and reading use the same file name, so a new snapshot replaces the one before and a
    // test has to look into the old one first.
    int write_snapshot(int save_image)
    {
        snapshot *s = snapshot_create(snapshot_name().c_str(), 1, 0, "C64");
        EXPECT_NE(s, nullptr);
        const int result = tape_snapshot_write(s, save_image);
        EXPECT_EQ(snapshot_close(s), 0);
        return result;
    }
    int read_snapshot()
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(snapshot_name().c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        const int result = tape_snapshot_read(s);
        snapshot_close(s);
        return result;
    }
    // The body of a module of the snapshot; empty when it is missing.
    std::vector<uint8_t> module_body(const char *name, bool *found = nullptr)
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(snapshot_name().c_str(), &major, &minor, "C64");
        std::vector<uint8_t> body;
        snapshot_module *m = snapshot_module_open(s, name, &major, &minor);
        if (found != nullptr) {
            *found = m != nullptr;
        }
        uint8_t b;
        // Reading byte by byte until the module refuses gives the whole body without knowing its
        // size.
        while (m != nullptr && snapshot_module_read_byte(m, &b) == 0) {
            body.push_back(b);
        }
        if (m != nullptr) {
            snapshot_module_close(m);
        }
        snapshot_close(s);
        return body;
    }
    // Module names in file order.
    std::vector<std::string> module_names()
    {
        const std::vector<uint8_t> f = read_bytes(snapshot_name());
        std::vector<std::string> names;
        // This walks the raw file and not the snapshot functions, so the order and absence of
        // modules are seen as stored. The size at offset 18 includes the module's header, so
        // adding it leads to the next one.
        size_t at = SNAPSHOT_HEADER_LENGTH;
        while (at + SNAPSHOT_MODULE_HEADER_LENGTH <= f.size()) {
            names.emplace_back(reinterpret_cast<const char *>(&f[at]),
                               strnlen(reinterpret_cast<const char *>(&f[at]), 16));
            const uint32_t size =
                f[at + 18] | f[at + 19] << 8 | f[at + 20] << 16 | uint32_t(f[at + 21]) << 24;
            at += size;
        }
        return names;
    }
    // A snapshot of hand-made modules.
    void write_modules(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &modules,
                       int minor = 0)
    {
        snapshot *s = snapshot_create(snapshot_name().c_str(), 1, 0, "C64");
        for (const auto &[name, body] : modules) {
            snapshot_module *m = snapshot_module_create(s, name.c_str(), 1, minor);
            snapshot_module_write_byte_array(m, body.data(), body.size());
            snapshot_module_close(m);
        }
        snapshot_close(s);
    }
    // The files of the scratch directory.
    std::set<std::string> listing() const
    {
        // A set makes two listings comparable whatever order the host returns the entries in.
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
            names.insert(entry.path().string());
        }
        return names;
    }
};

std::vector<uint8_t> le(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Joins the expected fields of a module body: a braced group stands for single bytes and le for a
// four-byte number.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST_F(TapeSnapshot, TheDeckIsWrittenFieldByFieldAndReadBack)
{
    std::vector<uint8_t> data = {0x10};
    const std::vector<uint8_t> second = long_gap(1000000);
    data.insert(data.end(), second.begin(), second.end());
    tap_image *tap = attach(tap_bytes(data));
    ASSERT_EQ(resource_set_value("DatasetteZeroGapDelay", 12345), 0);
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);
    ASSERT_TRUE(step());
    ASSERT_TRUE(step());
    // Reversing inside the long gap gives the snapshot a deck in its least simple state: a gap
    // partly delivered, the direction backward and an alarm pending.
    datasette_command(DATASETTE_REWIND);
    ASSERT_TRUE(step()) << "the first step backward";
    const CLOCK due = next_alarm();
    ASSERT_EQ(write_snapshot(0), 0);

    EXPECT_EQ(module_names(), (std::vector<std::string>{"TAPE", "DATASETTE"}));
    // The body holds the alarm's due time, the 1000000 cycles of the long gap, the direction -1 as
    // 0xFF, and the zero gap delay and speed tuning settings.
    EXPECT_EQ(module_body("DATASETTE"), cat({{1},
                                             le(0),
                                             le(0),
                                             {1},
                                             le(due),
                                             le(0),
                                             le(1000000),
                                             {0xFF},
                                             le(0),
                                             {1},
                                             le(12345),
                                             le(1),
                                             {0},
                                             le(0)}));
    // The piece played was given back, so file position 1 and tape position 16 lie just behind the
    // first gap. The length is 16 + 125000.
    EXPECT_EQ(module_body("TAPE"), cat({{0, 1},
                                        le(5),
                                        {1, 0},
                                        le(1),
                                        le(20),
                                        le(16),
                                        le(125016),
                                        le(0),
                                        le(DATASETTE_REWIND),
                                        le(0),
                                        le(0)}));

    // The motor, the delay, the position and the mode are changed on purpose, so that the checks
    // below can pass only if loading restores them.
    datasette_motor_line(0);
    ASSERT_EQ(resource_set_value("DatasetteZeroGapDelay", 1), 0);
    tap->current_file_position = 3;
    tap->mode = DATASETTE_STOP;
    ASSERT_EQ(read_snapshot(), 0);
    EXPECT_EQ(next_alarm(), due);
    EXPECT_EQ(tap->current_file_position, 1);
    EXPECT_EQ(tap->mode, DATASETTE_REWIND);
    EXPECT_EQ(sense, 1);
    int value = 0;
    ASSERT_EQ(resource_get_value("DatasetteZeroGapDelay", &value), 0);
    EXPECT_EQ(value, 12345);
    // Writing it again gives the same bytes: the direction came back as -1.
    const std::vector<uint8_t> before = module_body("DATASETTE");
    ASSERT_EQ(write_snapshot(0), 0);
    EXPECT_EQ(module_body("DATASETTE"), before);
}

TEST_F(TapeSnapshot, NoTapeWritesNothingAndLoadingThatDetaches)
{
    // Saving the image was asked for, yet without a tape no module is written. Loading takes the
    // missing modules to mean an empty deck.
    ASSERT_EQ(write_snapshot(1), 0);
    EXPECT_TRUE(module_names().empty());
    attach(tap_bytes({0x10, 0x10, 0x10}));
    ASSERT_EQ(read_snapshot(), 0);
    EXPECT_EQ(tape_get_file_name(), nullptr);
}

TEST_F(TapeSnapshot, AT64GivesTwoBytesAndRestoresNoImage)
{
    const std::string t64 = file(t64_file({{1, "A", 0x0801, 0x0802, 0}}, 1, 1), "a.t64");
    ASSERT_EQ(tape_attach_image(1, t64.c_str()), 0);
    ASSERT_EQ(write_snapshot(1), 0);
    EXPECT_EQ(module_names(), (std::vector<std::string>{"TAPE", "DATASETTE"}));
    // A T64 has no deck position to save, so its two type bytes, the reverse of the 0, 1 of a TAP,
    // are the whole body.
    EXPECT_EQ(module_body("TAPE"), (std::vector<uint8_t>{1, 0}));
    const std::set<std::string> before = listing();
    ASSERT_EQ(read_snapshot(), 0);
    EXPECT_STREQ(tape_get_file_name(), t64.c_str());
    EXPECT_EQ(listing(), before);

    attach(tap_bytes({0x10, 0x10, 0x10}));
    // The snapshot carries no image for a T64, so it can only be applied to a tape of the same
    // type that is already attached.
    EXPECT_EQ(read_snapshot(), -1) << "a T64 snapshot on a TAP";
    EXPECT_NE(log_text().find("No tape image attached or type not correct."), std::string::npos);
}

TEST_F(TapeSnapshot, ASavedTapComesBackAsATemporaryCopy)
{
    const std::vector<uint8_t> original = tap_bytes(std::vector<uint8_t>(300, 0x30));
    const std::string path = file(original, "first.tap");
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    tap_image *tap = tape_get_image()->tap;
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(step());
    }
    // Saving reads the whole file through the stream that the deck also uses, so a moved position
    // would disturb later reads.
    const long stream_at = std::ftell(tap->stream);
    ASSERT_EQ(write_snapshot(1), 0);
    EXPECT_EQ(std::ftell(tap->stream), stream_at) << "the stream is put back";
    EXPECT_EQ(module_names(), (std::vector<std::string>{"TAPIMAGE", "TAPE", "DATASETTE"}));
    // The image module is a four-byte size followed by the file, header included.
    EXPECT_EQ(module_body("TAPIMAGE"), cat({le(uint32_t(original.size())), original}));
    datasette_motor_line(0);

    ASSERT_EQ(read_snapshot(), 0);
    const std::string copy = tape_get_file_name();
    EXPECT_NE(copy, path);
    EXPECT_EQ(copy.rfind(dir_.path().string(), 0), 0u) << "a temporary file: " << copy;
    // Loading attached another image, so the earlier pointer must not be used any more.
    tap = tape_get_image()->tap;
    EXPECT_EQ(tap->current_file_position, 4) << "the position came with it";
    EXPECT_EQ(tap->mode, DATASETTE_PLAY);

    // Recording goes to the temporary copy: the gap of 800 cycles turns its pulse 4 into 100,
    // while the user's own file keeps its bytes.
    datasette_command(DATASETTE_RECORD);
    datasette_motor_line(1);
    write_edges({maincpu_clk + 100, maincpu_clk + 900});
    datasette_motor_line(0);
    ASSERT_EQ(tape_detach_image(1), 0);
    EXPECT_EQ(read_bytes(path), original);
    const std::vector<uint8_t> changed = read_bytes(copy);
    ASSERT_EQ(changed.size(), original.size());
    EXPECT_EQ(changed[20 + 4], 100);
}

TEST_F(TapeSnapshot, ABrokenImageModuleLeavesNoTemporaryFile)
{
    attach(tap_bytes({0x10, 0x10, 0x10}));
    struct row {
        const char *what;
        std::vector<uint8_t> body;
    };
    // The size field is compared with what the module really holds: 1000 against 100 bytes, almost
    // 4 GB against 10, and a body too short for the field itself.
    const row rows[] = {
        {"a size larger than the module", cat({le(1000), std::vector<uint8_t>(100, 0x30)})},
        {"a size the memory could not hold", cat({le(0xFFFFFFF0), std::vector<uint8_t>(10, 0)})},
        {"no size", {1, 2}},
    };
    for (const row &r : rows) {
        write_modules({{"TAPIMAGE", r.body}});
        // The snapshot file already exists at this point, so a difference in the listing can come
        // only from loading.
        const std::set<std::string> before = listing();
        EXPECT_EQ(read_snapshot(), -1) << r.what;
        EXPECT_EQ(listing(), before) << r.what;
        EXPECT_NE(tape_get_file_name(), nullptr) << "the tape stays: " << r.what;
    }
}

TEST_F(TapeSnapshot, ANewerImageModuleIsReportedAndRead)
{
    const std::vector<uint8_t> image = tap_bytes({0x10, 0x20, 0x30});
    // Minor version 1 makes the module 1.1, newer than the reader knows, which earns a log message
    // but no refusal.
    write_modules({{"TAPIMAGE", cat({le(uint32_t(image.size())), image})}}, 1);
    const std::set<std::string> before = listing();
    EXPECT_EQ(read_snapshot(), 0) << "no TAPE module detaches afterwards";
    EXPECT_NE(log_text().find("Snapshot module version (1.1) newer than 1.0."), std::string::npos);
    EXPECT_EQ(listing().size(), before.size() + 1) << "the copy stays on the host";
}

TEST_F(TapeSnapshot, TapeFieldsTheDeckCannotUseAreRefused)
{
    tap_image *tap = attach(tap_bytes({0x10, 0x10, 0x10}));
    struct row {
        const char *what;
        uint32_t position, offset, tape_position, tape_length;
    };
    // The fields are signed numbers to the deck, so 0xFFFFFFFF arrives as -1. A data offset of 0
    // would let a recording start inside the 20-byte header.
    const row rows[] = {
        {"a negative file position", 0xFFFFFFFF, 20, 0, 48},
        {"a header overwritten by recording", 1, 0, 16, 48},
        {"another data offset", 1, 24, 16, 48},
        {"a negative tape position", 1, 20, 0x80000000, 48},
        {"a negative tape length", 1, 20, 16, 0xFFFFFFF0},
    };
    // These values differ from the 1 and 16 in the modules, and the modules ask for play, so a
    // refusal that came after some fields were taken over would show.
    tap->current_file_position = 2;
    tap->tape_position = 32;
    for (const row &r : rows) {
        write_modules({{"TAPE", cat({{0, 1},
                                     le(3),
                                     {1, 0},
                                     le(r.position),
                                     le(r.offset),
                                     le(r.tape_position),
                                     le(r.tape_length),
                                     le(0),
                                     le(1),
                                     le(0),
                                     le(0)})}});
        EXPECT_EQ(read_snapshot(), -1) << r.what;
        EXPECT_EQ(tap->current_file_position, 2) << r.what;
        EXPECT_EQ(tap->data_offset, 20) << r.what;
        EXPECT_EQ(tap->tape_position, 32) << r.what;
        EXPECT_EQ(tap->tape_length, 48) << r.what;
        EXPECT_EQ(tap->mode, DATASETTE_STOP) << r.what;
    }
    // The same module with usable values goes in.
    write_modules({{"TAPE", cat({{0, 1},
                                 le(3),
                                 {1, 0},
                                 le(1),
                                 le(20),
                                 le(16),
                                 le(48),
                                 le(0),
                                 le(1),
                                 le(0),
                                 le(0)})}});
    EXPECT_EQ(read_snapshot(), 0);
    EXPECT_EQ(tap->current_file_position, 1);
    EXPECT_EQ(tap->mode, DATASETTE_PLAY);
}

}  // namespace

namespace {

// The whole machine running tests/roms/datasettekernal.s, with the
// machine's own tape lines.
class DatasetteMachine : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        kernal = rom("datasettekernal");
        // The image has to be complete, with its sum set, before write_roms stores it and
        // machine_init loads it.
        set_rom_sum(kernal, KERNAL_03_SUM, KERNAL_FREE_FIRST, KERNAL_FREE_LAST);
        write_roms();
        ASSERT_EQ(machine_init(), 0) << log_text();
    }
    // Runs until the RAM byte is set: false when it never is.
    static bool run_until_set(uint16_t address)
    {
        // The lambda captures nothing, but it can read a static variable, so the address is passed
        // that way.
        static uint16_t watched;
        watched = address;
        maincpu_run_for(5000000, [](void *) { return mem_ram[watched] != 0; });
        // The run also ends at its limit, so the byte itself decides whether the program got
        // there.
        return mem_ram[address] != 0;
    }
};

TEST_F(DatasetteMachine, TheKernalRecordsThroughThePortAndTimesThePulsesItPlays)
{
    const std::string path = dir_.file("machine.tap");
    ASSERT_EQ(tap_create(path.c_str()), 0);
    // The short run lets the CPU take the reset before the tape is attached.
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(100);
    ASSERT_EQ(tape_attach_image(1, path.c_str()), 0);
    datasette_command(DATASETTE_RECORD);
    ASSERT_TRUE(run_until_set(0x02)) << "recorded";

    datasette_command(DATASETTE_RESET);
    datasette_command(DATASETTE_PLAY);
    // The test and the ROM program take turns through these bytes: the program sets $02 and $04,
    // the test sets $03 in between.
    mem_ram[0x03] = 1;
    ASSERT_TRUE(run_until_set(0x04)) << "four pulses timed";
    // The timer counts down; the low byte was read four cycles before the
    // high one.
    std::vector<int> timer;
    for (int i = 0; i < 4; ++i) {
        const int low = mem_ram[0x0340 + 2 * i];
        const int high = mem_ram[0x0341 + 2 * i];
        // With a low byte below 4, the high byte dropped by one before it was read. At 0x1202 the
        // low byte is 02, but four cycles later the timer is at 0x11FE and the high byte reads
        // 0x11, so one is added back.
        timer.push_back(((low < 4 ? high + 1 : high) & 0xFF) << 8 | low);
    }
    // Periods of 5 N + 20 cycles for N = 156, 200, 240, stored in units of
    // 8 and played back one cycle longer; the polling loop takes 9 cycles.
    const int played[] = {8 * (800 / 8) + 1, 8 * (1020 / 8) + 1, 8 * (1220 / 8) + 1};
    for (int i = 0; i < 3; ++i) {
        // The timer counts down, so the later reading is subtracted from the earlier one; the mask
        // keeps the result right when the timer passes zero in between.
        const int measured = (timer[size_t(i)] - timer[size_t(i) + 1]) & 0xFFFF;
        EXPECT_NEAR(measured, played[i], 8) << i;
    }
    // The polling errors do not add up over the three gaps, because just the first and last
    // readings count, so the tolerance stays at 8.
    EXPECT_NEAR((timer[0] - timer[3]) & 0xFFFF, played[0] + played[1] + played[2], 8);

    ASSERT_EQ(tape_detach_image(1), 0);
    const std::vector<uint8_t> f = read_bytes(path);
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 20, f.end()),
              (std::vector<uint8_t>{800 / 8, 1020 / 8, 1220 / 8, 0}))
        << "the recorded gaps over the empty image's zero";
    EXPECT_EQ(f[16], 4);
}

}  // namespace

// The event history on the whole machine with the test ROM set, its KERNAL
// running with interrupts and screen off. Requests run their traps as the
// CPU does, at its next instruction boundary; start snapshots are real
// snapshots of the machine, a RAM byte telling them apart; end snapshots
// are either written by the recording or made here with an "EVENT" module
// of raw records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "services/machine_control.h"
#include "services/statusbar.h"
#include "support/machine_fixture.h"

namespace {

struct shown_time {
    int current;
    int total;
    CLOCK clock;
};

struct shown_state {
    std::vector<shown_time> times;
    int recording = -1;
    int playback = -1;
    std::string release;
};
// The status bar functions below are free functions without a context, so they report through this
// global; SetUp() empties it before each test.
shown_state shown;

}  // namespace

// The status bar's part.
void ui_show_recording(int recording) { shown.recording = recording; }
void ui_show_playback(int playing, const char *release)
{
    shown.playback = playing;
    shown.release = release != nullptr ? release : "";
}
void ui_show_event_time(int current, int total)
{
    shown.times.push_back({current, total, maincpu_clk});
}

namespace {

constexpr CLOCK SECOND = 985248;  // PAL
// Where a snapshot's own byte is kept.
constexpr uint16_t MARK = 0x8000;

// One entry of the "EVENT" module. In the file a size stands between the clock and the data; here
// the vector's length holds it. The defaulted comparison lets a test compare whole lists, payload
// bytes included.
struct record {
    uint32_t type;
    uint32_t clock;
    std::vector<uint8_t> data;
    bool operator==(const record &) const = default;
};

std::vector<uint8_t> text_bytes(const std::string &s)
{
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}

// Payload of the type 5 record that opens a recording: the kind byte, for kind 0 the start
// snapshot's name, then the release, both texts ending in a NUL. marker(0, "s.t") gives 0, 's',
// '.', 't', 0 and the version text. Other kinds go from the kind byte straight to the release.
std::vector<uint8_t> marker(uint8_t kind, const std::string &name)
{
    std::vector<uint8_t> bytes{kind};
    if (kind == 0) {
        const std::vector<uint8_t> n = text_bytes(name);
        bytes.insert(bytes.end(), n.begin(), n.end());
    }
    const std::vector<uint8_t> release = text_bytes(TAVO_VERSION);
    bytes.insert(bytes.end(), release.begin(), release.end());
    return bytes;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The records of a file's "EVENT" module, in order, to its end.
std::vector<record> event_records(const std::string &path)
{
    std::vector<record> records;
    uint8_t major = 0, minor = 0;
    snapshot *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        ADD_FAILURE() << "no snapshot " << path;
        return records;
    }
    snapshot_module *m = snapshot_module_open(s, "EVENT", &major, &minor);
    uint32_t type, clock, size;
    // The end of the module is found by a failed read, not by a type 0 record, so the end event
    // and the empty tail record after it are both in the result. A module that could not be opened
    // gives an empty list.
    while (m != nullptr && snapshot_module_read_dword(m, &type) == 0 &&
           snapshot_module_read_dword(m, &clock) == 0 &&
           snapshot_module_read_dword(m, &size) == 0) {
        record r{type, clock, std::vector<uint8_t>(size)};
        if (snapshot_module_read_byte_array(m, r.data.data(), size) < 0) {
            ADD_FAILURE() << "short record";
            break;
        }
        records.push_back(r);
    }
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    snapshot_close(s);
    return records;
}

// An end snapshot as the playback reads it: unless `records` is NULL, an
// "EVENT" module holding them as raw bytes (a record's size is its
// data's unless `sizes` gives another).
void write_end_snapshot(const std::string &path, const std::vector<record> *records,
                        const std::vector<uint32_t> &sizes = {})
{
    snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // With `records` null this is the file's only module, so a lookup of "EVENT" fails in a
    // snapshot that is otherwise complete.
    snapshot_module *m = snapshot_module_create(s, "OTHER", 0, 0);
    snapshot_module_write_byte(m, 0);
    snapshot_module_close(m);
    if (records != nullptr) {
        m = snapshot_module_create(s, "EVENT", 0, 0);
        for (size_t i = 0; i < records->size(); ++i) {
            const record &r = (*records)[i];
            snapshot_module_write_dword(m, r.type);
            snapshot_module_write_dword(m, r.clock);
            // A shorter `sizes` covers the first records only. {0xFFFFFFF0} for two records gives
            // the first a false size in front of its three real bytes and leaves the second its
            // own.
            snapshot_module_write_dword(m, i < sizes.size() ? sizes[i]
                                                            : static_cast<uint32_t>(r.data.size()));
            snapshot_module_write_byte_array(m, r.data.data(), r.data.size());
        }
        snapshot_module_close(m);
    }
    ASSERT_EQ(snapshot_close(s), 0);
}

// Each test gets a machine that has come out of its reset. Start, stop and milestone requests only
// queue a trap, so the helpers run the machine one instruction to have it carried out. Some return
// the clock before that instruction, where records are stamped, and others the clock after it,
// where a replayed change is first seen; a test must compare like with like.
class EventHistory : public MachineFixture {
protected:
    void SetUp() override
    {
        shown = {};
        MachineFixture::SetUp();
        write_roms();
        ASSERT_EQ(event_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("Directory", dir_.path().string().c_str()), 0);
        ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
        std::filesystem::create_directories(dir());
        ASSERT_EQ(resource_set_value("EventSnapshotDir", dir().c_str()), 0);
        event_init();
        ASSERT_EQ(machine_init(), 0) << log_text();
        keyboard_init();
        joystick_init();
        // The reset is raised here and run through, so a reset found pending later in a test was
        // caused by what the test itself did.
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(1000);
        ASSERT_EQ(interrupt_pending(maincpu_int_status) & IK_RESET, 0u);
    }

    void TearDown() override
    {
        joystick_shutdown();
        keyboard_shutdown();
        event_shutdown();
        MachineFixture::TearDown();
    }

    std::string dir() const { return dir_.file("events"); }
    std::string in_dir(const std::string &name) const { return dir() + path_separator() + name; }

    // The queued requests run at the next instruction boundary, followed by
    // one instruction: the clock of that boundary.
    static CLOCK run_traps()
    {
        // Read first: the trap may load a snapshot and so change the clock, and a record it writes
        // carries the clock of this boundary.
        const CLOCK at = maincpu_clk;
        maincpu_run_for(1);
        return at;
    }

    // Runs the machine to the first instruction boundary at or after `clk`.
    static void run_to(CLOCK clk)
    {
        if (clk > maincpu_clk) {
            maincpu_run_for(clk - maincpu_clk);
        }
    }

    // One instruction at a time until port 2 reads `value`: the clock after
    // that instruction, or 0 when it does not come within `limit`.
    static CLOCK run_until_port2(uint8_t value, CLOCK limit)
    {
        const CLOCK end = maincpu_clk + limit;
        while (maincpu_clk < end) {
            // Single steps make the result the first boundary where the value shows. One
            // instruction runs before the first look, so a value that is there already counts only
            // from the next boundary.
            maincpu_run_for(1);
            if (joystick_port_live(2) == value) {
                return maincpu_clk;
            }
        }
        return 0;
    }

    // Runs until the playback ends (or `limit` cycles passed): the clock.
    static CLOCK run_until_playback_ends(CLOCK limit)
    {
        const CLOCK end = maincpu_clk + limit;
        while (event_is_playing_back() && maincpu_clk < end) {
            maincpu_run_for(1);
        }
        return maincpu_clk;
    }

    // A replay due at `clk`, which need not be an instruction boundary,
    // takes effect in the instruction running at the first boundary at or
    // after it: `seen` is the clock after that instruction.
    static void expect_replayed_at(CLOCK seen, CLOCK clk)
    {
        EXPECT_GT(seen, clk);
        // Up to 7 cycles to finish the instruction that `clk` falls into, and up to 7 for the one
        // at the boundary. With `clk` 300 and an instruction begun at 299, the boundary is 306 at
        // the latest and `seen` at most 313.
        EXPECT_LE(seen, clk + 2 * 7);
    }
    // A snapshot restored at `clk` and one instruction run after it.
    static void expect_one_instruction_after(CLOCK seen, CLOCK clk)
    {
        EXPECT_GT(seen, clk) << "restored at " << clk;
        EXPECT_LE(seen, clk + 7) << "restored at " << clk;
    }
    // One instruction on from a request made between two instructions: the
    // clock after it, where a replay of that moment is seen too.
    static CLOCK next_boundary()
    {
        maincpu_run_for(1);
        return maincpu_clk;
    }

    // A start snapshot of the machine as it stands, told apart by `mark`.
    void write_start_snapshot(const std::string &path, uint8_t mark)
    {
        // The mark goes into RAM before the write so that it is part of the snapshot. Tests then
        // put another value there, and finding the mark again proves that this snapshot was
        // loaded.
        mem_ram[MARK] = mark;
        ASSERT_EQ(c64_snapshot_write(path.c_str(), 1, 1, 0), 0);
    }

    // The clock the recording started at.
    static CLOCK start_recording(int mode = EVENT_START_MODE_FILE_SAVE)
    {
        EXPECT_EQ(resource_set_value("EventStartMode", mode), 0);
        EXPECT_EQ(event_record_start(), 0);
        const CLOCK at = run_traps();
        EXPECT_TRUE(event_is_recording());
        return at;
    }

    // The end event is due where the stop was asked for; a playback sees it
    // at the clock after the instruction there, where this returns.
    static CLOCK stop_recording()
    {
        EXPECT_EQ(event_record_stop(), 0);
        run_traps();
        EXPECT_FALSE(event_is_recording());
        return maincpu_clk;
    }

    void start_playback()
    {
        ASSERT_EQ(event_playback_start(), 0);
        run_traps();
    }

    static void joystick_event(uint8_t port2)
    {
        const uint8_t bytes[3] = {0, 0, port2};
        event_record(3, bytes, sizeof bytes);
    }

    // The ticks shown, each within an instruction of its clock.
    static void expect_times(const std::vector<shown_time> &expected)
    {
        ASSERT_EQ(shown.times.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shown.times[i].current, expected[i].current);
            EXPECT_EQ(shown.times[i].total, expected[i].total);
            EXPECT_GE(shown.times[i].clock, expected[i].clock);
            // A tick waits for the next instruction boundary, so up to 7 cycles of delay are
            // allowed, while an early tick is not.
            EXPECT_LT(shown.times[i].clock, expected[i].clock + 8);
        }
    }

    // The alarm that replays the next event: its clock, or
    // ALARM_NONE_PENDING.
    static CLOCK event_alarm_clock()
    {
        for (alarm_t *a = maincpu_alarm_context->alarms; a != nullptr; a = a->next) {
            if (a->name == "Event") {
                return alarm_is_pending(a) ? a->context->pending[a->pending_idx].clk
                                           : ALARM_NONE_PENDING;
            }
        }
        return ALARM_NONE_PENDING;
    }

    std::vector<std::string> scratch_names() const
    {
        std::vector<std::string> names = dir_.names();
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> event_dir_names() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EventHistory, KeysCheckTheStartModeAndEndTheDirectoryWithASeparator)
{
    const char sep = path_separator();
    struct {
        const char *value;
        std::string stored;
    } dirs[] = {
        {"rec", std::string("rec") + sep},
        {"rec/", "rec/"},
        {"", std::string(".") + sep},
    };
    for (const auto &d : dirs) {
        ASSERT_EQ(resource_set_value("EventSnapshotDir", d.value), 0);
        const char *stored = nullptr;
        resource_get_value("EventSnapshotDir", &stored);
        EXPECT_EQ(stored, d.stored) << d.value;
    }
    for (int mode = 0; mode <= 3; ++mode) {
        EXPECT_EQ(resource_set_value("EventStartMode", mode), 0) << mode;
    }
    EXPECT_EQ(resource_set_value("EventStartMode", 4), -1);
    int mode = -1;
    resource_get_value("EventStartMode", &mode);
    EXPECT_EQ(mode, 3) << "a refused mode leaves the old one";
}

TEST_F(EventHistory, ARecordingStoppedAtOnceHoldsMarkerEndAndTailAndReplaysNothing)
{
    mem_ram[MARK] = 0x11;
    const CLOCK start = start_recording();
    EXPECT_EQ(shown.recording, 1);
    // Taken before the stop because the end record carries the boundary of the request, while
    // stop_recording() returns the clock one instruction later.
    const CLOCK stop = maincpu_clk;
    stop_recording();
    EXPECT_EQ(shown.recording, 0);
    // Type 5 is the marker and the first type 0 record the end event; the all-zero record after it
    // is the tail that closes the list.
    EXPECT_EQ(event_records(in_dir("end.tsf")),
              (std::vector<record>{{5, start, marker(0, "start.tsf")}, {0, stop, {}}, {0, 0, {}}}));

    mem_ram[MARK] = 0x22;
    run_to(start + 50000);
    start_playback();
    expect_one_instruction_after(maincpu_clk, start);
    EXPECT_EQ(mem_ram[MARK], 0x11);
    EXPECT_TRUE(event_is_playing_back());
    EXPECT_EQ(shown.release, TAVO_VERSION);
    joystick_port_assign(2, 0x10);
    expect_replayed_at(run_until_playback_ends(100), stop);
    EXPECT_EQ(shown.playback, 0);
    EXPECT_EQ(joystick_port_live(2), 0) << "no input, and the host's was ignored";
}

TEST_F(EventHistory, InputReplaysAtItsClockAndHostInputIsIgnoredMeanwhile)
{
    const CLOCK start = start_recording();
    run_to(start + 300);
    joystick_event(0x01);
    // What a playback can see is the port after the instruction at the event's boundary, so that
    // clock is kept, not the one the event was recorded at.
    const CLOCK pressed = next_boundary();
    run_to(start + 700);
    joystick_event(0x00);
    const CLOCK released = next_boundary();
    run_to(start + 900);
    const CLOCK stopped = stop_recording();

    run_to(stopped + 5000);
    start_playback();
    ASSERT_TRUE(event_is_playing_back());
    joystick_port_assign(2, 0x08);  // host input
    EXPECT_EQ(joystick_port_live(2), 0);
    // Exact clocks are expected, not a range: the restored machine executes the same instructions
    // as in the recording, so its boundaries fall on the same cycles.
    EXPECT_EQ(run_until_port2(0x01, 1000), pressed);
    joystick_port_assign(2, 0x08);
    EXPECT_EQ(run_until_port2(0x00, 1000), released);
    EXPECT_TRUE(event_is_playing_back());
    EXPECT_EQ(run_until_playback_ends(1000), stopped);
}

TEST_F(EventHistory, TicksOfTwoAndAHalfSecondsShowWhileRecordingAndInPlayback)
{
    const CLOCK start = start_recording();
    // 2.5 seconds are 2463120 cycles, which takes in the ticks at 0, 1 and 2 seconds. The total
    // shows as 0 while recording and as 2 in the playback, where running on to 3 seconds adds no
    // tick because the end event comes first.
    run_to(start + SECOND * 5 / 2);
    expect_times({{0, 0, start}, {1, 0, start + SECOND}, {2, 0, start + 2 * SECOND}});
    stop_recording();

    shown.times.clear();
    start_playback();
    run_to(start + 3 * SECOND);
    expect_times({{0, 2, start}, {1, 2, start + SECOND}, {2, 2, start + 2 * SECOND}});
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, AReplayedResetIsNotReplayedTwice)
{
    const CLOCK start = start_recording();
    run_to(start + 500);
    const CLOCK reset_at = maincpu_clk;
    machine_request_reset(0);
    maincpu_run_for(1);
    ASSERT_LT(maincpu_clk, 100u) << "the reset restarts the clock";
    run_to(400);
    joystick_event(0x02);
    run_to(SECOND + 100);
    stop_recording();
    const std::vector<record> records = event_records(in_dir("end.tsf"));
    ASSERT_GE(records.size(), 2u);
    // Type 8 is the reset, and the second under way goes on across it. With a start at 1000 and
    // the reset recorded at 1500, 500 cycles are used up, so tick 1 is due at clock 984748 after
    // the reset: 1000 + 985248 - 1500.
    EXPECT_EQ(records[1].type, 8u);
    EXPECT_GE(records[1].clock, reset_at);
    // Ticks go on across the reset, which restarts the clock.
    expect_times({{0, 0, start}, {1, 0, start + SECOND - records[1].clock}});

    start_playback();
    int resets = 0;
    // A clock that is lower after a slice than before it marks a reset. The limit of three ends
    // the loop should the reset keep coming back.
    while (event_is_playing_back() && resets < 3) {
        const CLOCK before = maincpu_clk;
        maincpu_run_for(100);
        if (maincpu_clk < before) {
            resets++;
            EXPECT_EQ(joystick_port_live(2), 0);
        }
    }
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(joystick_port_live(2), 0x02) << "the event after the reset is replayed";
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, AnImageAttachedTwiceStoresItsBytesOnceAndReplaysFromOneFile)
{
    const std::string image = dir_.file("game.d64");
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    write_bytes(image, bytes);
    const CLOCK start = start_recording();
    run_to(start + 100);
    const CLOCK first = maincpu_clk;
    // The first attach stores the unit, the third argument, the path and the image's bytes. The
    // second attach of the same path stores no bytes, and an image that cannot be read leaves just
    // its path and a log line.
    event_record_attach_image(8, image.c_str(), 1);
    run_to(start + 200);
    const CLOCK second = maincpu_clk;
    event_record_attach_image(8, image.c_str(), 0);
    event_record_attach_image(9, dir_.file("missing.d64").c_str(), 0);
    stop_recording();
    EXPECT_NE(log_text().find("Cannot open image file " + dir_.file("missing.d64")),
              std::string::npos);

    const std::vector<record> records = event_records(in_dir("end.tsf"));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1], (record{10, first, cat({8, 1}, cat(text_bytes(image), bytes))}));
    EXPECT_EQ(records[2], (record{10, second, cat({8, 0}, text_bytes(image))}));
    EXPECT_EQ(records[3].data, cat({9, 0}, text_bytes(dir_.file("missing.d64"))));

    // With the image gone, the playback can only take its bytes from the end snapshot. It writes
    // them to img0000.d64 in the events directory, and that one file serves both attaches, so the
    // scratch directory's own list stays as it was.
    std::filesystem::remove(image);
    const std::vector<std::string> before = scratch_names();
    start_playback();
    run_to(start + 300);
    EXPECT_EQ(read_bytes(in_dir("img0000.d64")), bytes);
    EXPECT_EQ(scratch_names(), before);
    const std::string log = log_text();
    EXPECT_EQ(log.find("Cannot find mapped name for " + image), std::string::npos);
    EXPECT_NE(log.find("Cannot find mapped name for " + dir_.file("missing.d64")),
              std::string::npos)
        << "an image never stored has no file to attach";
    EXPECT_EQ(event_dir_names(), (std::vector<std::string>{"end.tsf", "img0000.d64", "start.tsf"}));
}

TEST_F(EventHistory, AnEndSnapshotWithoutEventsLoadsTheStartSnapshotAndEnds)
{
    const CLOCK start = maincpu_clk;
    write_start_snapshot(in_dir("start.tsf"), 0x33);
    write_end_snapshot(in_dir("end.tsf"), nullptr);
    mem_ram[MARK] = 0;
    run_to(start + 9000);
    start_playback();
    EXPECT_EQ(mem_ram[MARK], 0x33);
    expect_one_instruction_after(maincpu_clk, start);
    // With the playback already over, this runs nothing and returns the clock that
    // start_playback() left. A playback still going for the whole 100 cycles would end well past
    // the bound.
    EXPECT_LE(run_until_playback_ends(100), start + 7);
}

TEST_F(EventHistory, ARenamedStartSnapshotIsFoundThroughTheStartKeyElseBothPathsAreNamed)
{
    start_recording();
    stop_recording();
    std::filesystem::rename(in_dir("start.tsf"), in_dir("other.tsf"));

    start_playback();
    EXPECT_FALSE(event_is_playing_back());
    // The marker and "EventStartSnapshot" both name start.tsf here, so the same path is reported
    // twice. Once the key says other.tsf, that path is the one that opens.
    EXPECT_NE(log_text().find("Error reading start snapshot file. Tried " + in_dir("start.tsf") +
                              " and " + in_dir("start.tsf")),
              std::string::npos);

    ASSERT_EQ(resource_set_value("EventStartSnapshot", "other.tsf"), 0);
    start_playback();
    EXPECT_TRUE(event_is_playing_back());
}

TEST_F(EventHistory, MarkerNamesAndImagePathsStayInsideTheSnapshotDirectory)
{
    const CLOCK start = maincpu_clk;
    // Two snapshots to tell apart: 0x44 lies outside the events directory, where some of the
    // marker names lead, and 0x55 inside it under the key's default name. Reading 0x55 shows that
    // the marker's name was not followed.
    write_start_snapshot(dir_.file("s.tsf"), 0x44);
    write_start_snapshot(in_dir("start.tsf"), 0x55);
    const std::vector<uint8_t> bytes{9, 9, 9};
    const char *names[] = {"../s.tsf", "..\\s.tsf", "C:s.tsf", "..", "sub/s.tsf"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // In both image paths the text after the last dot begins with a separator, "/x" and "\y".
        // It is not taken as an extension, so the copies are plain img0000 and img0001, where
        // game.d64 in the test above gave img0000.d64.
        const std::vector<record> records{
            {5, start, marker(0, name)},
            {10, start + 99, cat({8, 0}, cat(text_bytes("a.d64/../../x"), bytes))},
            {10, start + 198, cat({8, 0}, cat(text_bytes("x.\\..\\..\\y"), bytes))},
            {0, start + 300, {}},
        };
        write_end_snapshot(in_dir("end.tsf"), &records);
        const std::vector<std::string> before = scratch_names();
        mem_ram[MARK] = 0;
        start_playback();
        EXPECT_EQ(mem_ram[MARK], 0x55) << "the start snapshot in the directory";
        expect_replayed_at(run_until_playback_ends(1000), start + 300);
        EXPECT_EQ(scratch_names(), before);
        EXPECT_EQ(read_bytes(in_dir("img0000")), bytes);
        EXPECT_EQ(read_bytes(in_dir("img0001")), bytes);
        std::filesystem::remove(in_dir("img0000"));
        std::filesystem::remove(in_dir("img0001"));
    }
}

TEST_F(EventHistory, MalformedMarkersCountAsNone)
{
    const CLOCK start = maincpu_clk;
    write_start_snapshot(in_dir("start.tsf"), 0x66);
    const std::vector<uint8_t> markers[] = {
        {},                          // no kind byte
        {0, 's', '.', 't'},          // name without its NUL
        {0, 's', 0, '1', '.', '0'},  // release without its NUL
        {2, '1'},                    // kind 2, release without its NUL
        {7, 0, 0},                   // unknown kind
    };
    // Without a usable marker the start snapshot is found through the key's default name, and the
    // playback runs on to its end event instead of failing.
    for (const auto &m : markers) {
        const std::vector<record> records{{5, start, m}, {0, start + 99, {}}};
        write_end_snapshot(in_dir("end.tsf"), &records);
        mem_ram[MARK] = 0;
        start_playback();
        EXPECT_EQ(mem_ram[MARK], 0x66);
        EXPECT_TRUE(event_is_playing_back());
        EXPECT_EQ(interrupt_pending(maincpu_int_status) & IK_RESET, 0u) << "no reset requested";
        expect_replayed_at(run_until_playback_ends(1000), start + 99);
    }
}

TEST_F(EventHistory, TheEventReaderRefusesHugeSizesAndStopsTicksBeforeTheClockWraps)
{
    const CLOCK start = maincpu_clk;
    write_start_snapshot(in_dir("start.tsf"), 0x77);
    const std::vector<record> huge{{3, start, {0, 0, 1}}, {0, start + 100, {}}};
    write_end_snapshot(in_dir("end.tsf"), &huge, {0xFFFFFFF0});
    start_playback();
    EXPECT_FALSE(event_is_playing_back());
    EXPECT_NE(log_text().find("Could not find event section in end snapshot file."),
              std::string::npos);

    // Counted from clock 0, the tick of second 4359 falls at 4294696032, still before the end
    // event. The next would be at 4295681280, which does not fit in 32 bits and wraps to 713984,
    // below the end again. A reader that only compared ticks with the end clock would go on adding
    // them; that the playback starts shows this one came to a stop.
    const std::vector<record> late{
        {3, 0, {0, 0, 1}}, {3, 0xFFFFFF00, {0, 0, 2}}, {0, 0xFFFFFFF0, {}}};
    write_end_snapshot(in_dir("end.tsf"), &late);
    start_playback();
    EXPECT_TRUE(event_is_playing_back());
}

TEST_F(EventHistory, EventsFarBehindTheClockWaitForTheClockGuardsPullBack)
{
    // A start snapshot taken more than the window after the first event.
    run_to(0x100000 + 5000);
    const CLOCK start = maincpu_clk;
    write_start_snapshot(in_dir("start.tsf"), 0x88);
    const CLOCK amount = clock_guard_get_amount(maincpu_clock_guard);
    ASSERT_GT(amount, 0u);
    // The window is 0x100000 cycles. An event exactly that far behind counts as lying before the
    // last pull-back, and its alarm is set `amount` later, which is the event's own number again
    // once `amount` is taken off the clock. One cycle closer, at 0xFFFFF, the alarm is set to the
    // event's own clock although that has passed. For an event still ahead, the alarm first serves
    // the tick at `start`.
    struct {
        CLOCK event;
        CLOCK armed;
    } cases[] = {
        {start - 0x100000, start - 0x100000 + amount},  // before the last pull-back
        {start - 0xFFFFF, start - 0xFFFFF},             // just inside the window: due at once
        {start + 10, start},                            // the first tick comes before it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        const std::vector<record> records{
            {5, start, marker(0, "start.tsf")}, {3, c.event, {0, 0, 1}}, {0, start + 100, {}}};
        write_end_snapshot(in_dir("end.tsf"), &records);
        // The trap by hand, and the machine not run on: the alarm as the
        // playback set it.
        ASSERT_EQ(event_playback_start(), 0);
        while (maincpu_int_status->num_traps > 0) {
            interrupt_run_trap(maincpu_int_status, maincpu_registers.pc);
        }
        ASSERT_TRUE(event_is_playing_back());
        EXPECT_EQ(event_alarm_clock(), c.armed);
        event_playback_stop();
    }
}

TEST_F(EventHistory, ShortPayloadsAreSkippedWithAMessage)
{
    const CLOCK start = maincpu_clk;
    write_start_snapshot(in_dir("start.tsf"), 0x99);
    // The first six payloads each end too early: type 3 has two bytes where joystick_event()
    // writes three, and in types 6 and 10 the text has no closing NUL. The complete type 3 record
    // after them must still reach port 2, which shows that a short one is passed over and does not
    // end the playback.
    const std::vector<record> records{
        {1, start + 9, std::vector<uint8_t>(63, 0xFF)},
        {2, start + 21, {1, 0}},
        {3, start + 30, {0, 0}},
        {6, start + 39, {8, 'a', 'b'}},
        {10, start + 51, {8, 0, 'x'}},
        {8, start + 60, {5, 0, 0, 0}},  // no reset mode
        {3, start + 69, {0, 0, 4}},
        {0, start + 99, {}},
    };
    write_end_snapshot(in_dir("end.tsf"), &records);
    start_playback();
    expect_replayed_at(run_until_playback_ends(1000), start + 99);
    EXPECT_EQ(joystick_port_live(2), 4) << "the events after the short ones are replayed";
    EXPECT_EQ(interrupt_pending(maincpu_int_status) & IK_RESET, 0u);
    const std::string log = log_text();
    for (int type : {1, 2, 3, 6, 10, 8}) {
        EXPECT_NE(log.find("Event of type " + std::to_string(type) + " at clock"),
                  std::string::npos)
            << type;
    }
}

TEST_F(EventHistory, AFailedEndSnapshotKeepsRecordingAndTheNextStopKeepsEverything)
{
    const CLOCK start = start_recording();
    run_to(start + 100);
    const CLOCK first = maincpu_clk;
    joystick_event(0x01);
    const CLOCK first_seen = next_boundary();
    // A folder where the end snapshot should go.
    std::filesystem::create_directory(in_dir("end.tsf"));
    // The request is accepted even so, because the file is only written in the trap; the failure
    // shows in the log and in the recording going on.
    ASSERT_EQ(event_record_stop(), 0);
    run_traps();
    EXPECT_NE(log_text().find("Could not create end snapshot file " + in_dir("end.tsf") + "."),
              std::string::npos);
    EXPECT_TRUE(event_is_recording());
    EXPECT_EQ(shown.recording, 1);
    run_to(start + 200);
    const CLOCK second = maincpu_clk;
    joystick_event(0x02);
    const CLOCK second_seen = next_boundary();
    run_to(start + SECOND + 10);
    const CLOCK stopped = maincpu_clk;
    EXPECT_EQ(shown.times.size(), 2u) << "the ticks go on";

    std::filesystem::remove(in_dir("end.tsf"));
    stop_recording();
    const std::vector<record> records = event_records(in_dir("end.tsf"));
    // Marker, two inputs, end and tail: the failed stop has left no end record between the inputs,
    // where it would cut the playback short.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1], (record{3, first, {0, 0, 1}}));
    EXPECT_EQ(records[2], (record{3, second, {0, 0, 2}}));
    EXPECT_EQ(records[3], (record{0, stopped, {}}));

    start_playback();
    EXPECT_EQ(run_until_port2(0x01, 1000), first_seen);
    EXPECT_EQ(run_until_port2(0x02, 1000), second_seen)
        << "input after the failed stop is replayed";
}

TEST_F(EventHistory, AReturnToTheMilestoneRestoresItsTickCount)
{
    const CLOCK start = start_recording();
    run_to(start + SECOND + 10);
    // One second has passed, so the milestone holds a tick count of 1. The count then runs to 3;
    // after the return the clock is back at the milestone and the next tick shown is 2, at its old
    // clock, not 4.
    ASSERT_EQ(event_set_milestone(), 0);
    const CLOCK milestone = run_traps();
    run_to(start + 3 * SECOND + 10);
    EXPECT_EQ(shown.times.back().current, 3);
    ASSERT_EQ(event_return_to_milestone(), 0);
    run_traps();
    EXPECT_TRUE(event_is_recording());
    expect_one_instruction_after(maincpu_clk, milestone);
    shown.times.clear();
    run_to(start + 2 * SECOND + 10);
    expect_times({{2, 0, start + 2 * SECOND}});
}

TEST_F(EventHistory, RequestsAreRefusedInTheWrongState)
{
    EXPECT_EQ(event_record_stop(), -1);
    EXPECT_EQ(event_playback_stop(), -1);
    EXPECT_EQ(event_set_milestone(), -1);
    EXPECT_EQ(event_return_to_milestone(), -1);
    // start_recording() below sets the mode again through its default argument, so this mode 3
    // does not get in its way.
    ASSERT_EQ(resource_set_value("EventStartMode", 3), 0);
    EXPECT_EQ(event_record_start(), -1) << "mode 3 needs a playback";
    start_recording();
    EXPECT_EQ(event_record_start(), -1);
    EXPECT_EQ(event_playback_start(), -1);
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, AnUnknownStartModeIsLoggedAndStartsNothing)
{
    // Setting -1 is accepted, unlike 4 above, and so is the request to record. The return values
    // therefore don't reveal the unknown mode; only the log line and the recording that never
    // begins do.
    ASSERT_EQ(resource_set_value("EventStartMode", -1), 0);
    ASSERT_EQ(event_record_start(), 0);
    run_traps();
    EXPECT_FALSE(event_is_recording());
    EXPECT_EQ(shown.recording, 0);
    EXPECT_NE(log_text().find("Unknown event start mode -1"), std::string::npos);
}

// The option is read before the machine's start-up reset, which would wipe
// a start snapshot loaded ahead of it: the playback starts with that reset.
TEST_F(EventHistory, ThePlaybackOptionStartsAPlaybackWithTheStartUpReset)
{
    mem_ram[MARK] = 0x12;
    const CLOCK start = start_recording();
    stop_recording();
    mem_ram[MARK] = 0;
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(event_cmdline_options_init(), 0);
    char program[] = "tavo", option[] = "-playback";
    char *argv[] = {program, option, nullptr};
    int argc = 2;
    EXPECT_EQ(cmdline_parse(&argc, argv), 0);
    cmdline_free();
    maincpu_run_for(100);
    EXPECT_FALSE(event_is_playing_back());

    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(1);
    ASSERT_LT(maincpu_clk, 100u) << "reset";
    // The step before took the reset and brought the clock below 100; this one runs the playback's
    // trap, which loads the start snapshot. That is why the clock is past `start` again
    // afterwards.
    maincpu_run_for(1);
    EXPECT_TRUE(event_is_playing_back());
    EXPECT_EQ(mem_ram[MARK], 0x12) << "the start snapshot stays loaded";
    EXPECT_GT(maincpu_clk, start);

    // The reset is raised before the playback is stopped, so it is still to come when the machine
    // runs on, and it must then find no playback waiting to start.
    interrupt_raise_reset(maincpu_int_status);
    event_playback_stop();
    maincpu_run_for(100);
    EXPECT_FALSE(event_is_playing_back()) << "only the first reset starts one";
}

}  // namespace

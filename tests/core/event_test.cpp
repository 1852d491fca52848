// The event history on the main CPU's clock and alarms, driven between two
// "instructions" by running the queued traps and the due alarms by hand. The
// machine snapshot is a stand-in defined here: a module holding the main
// clock and one byte of machine state, then the event module.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/joystick.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "c64/cpu/maincpu.h"
#include "c64/c64machine.h"
#include "services/machine_control.h"
#include "services/statusbar.h"
#include "support/scratch_files.h"

namespace {

struct shown_time {
    int current;
    int total;
    CLOCK clock;
    bool operator==(const shown_time &) const = default;
};

struct fake_machine {
    uint8_t state = 0;               // what the snapshots carry besides the clock
    std::vector<std::string> reads;  // every path c64snapshot_read was asked for
    std::vector<shown_time> times;
    int recording_shown = -1;
    int playback_shown = -1;
    std::string release_shown;
};
fake_machine machine;

}  // namespace

void ui_show_recording(int recording) { machine.recording_shown = recording; }
void ui_show_playback(int playing, const char *release)
{
    machine.playback_shown = playing;
    machine.release_shown = release != nullptr ? release : "";
}
void ui_show_event_time(int current, int total)
{
    machine.times.push_back({current, total, maincpu_clk});
}

int c64snapshot_write(const char *name, int, int, int event_mode)
{
    snapshot *s = snapshot_create(name, 1, 0, "C64");
    if (s == nullptr) {
        return -1;
    }
    snapshot_module *m = snapshot_module_create(s, "STANDIN", 0, 0);
    int result = m == nullptr || snapshot_module_write_dword(m, maincpu_clk) < 0 ||
                         snapshot_module_write_byte(m, machine.state) < 0 ||
                         snapshot_module_close(m) < 0
                     ? -1
                     : 0;
    if (result == 0) {
        result = event_snapshot_write(s, event_mode);
    }
    if (snapshot_close(s) < 0 || result < 0) {
        std::filesystem::remove(name);
        return -1;
    }
    return 0;
}

int c64snapshot_read(const char *name, int event_mode)
{
    machine.reads.push_back(name);
    uint8_t major = 0, minor = 0;
    snapshot *s = snapshot_open(name, &major, &minor, "C64");
    if (s == nullptr) {
        return -1;
    }
    snapshot_module *m = snapshot_module_open(s, "STANDIN", &major, &minor);
    uint32_t clk = 0;
    int result = m == nullptr || snapshot_module_read_dword(m, &clk) < 0 ||
                         snapshot_module_read_byte(m, &machine.state) < 0
                     ? -1
                     : 0;
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    if (result == 0) {
        maincpu_clk = clk;
        result = event_snapshot_read(s, event_mode);
    }
    snapshot_close(s);
    return result;
}

namespace {

constexpr CLOCK SECOND = 985248;  // PAL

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

// A stand-in snapshot with the clock, the state byte and, unless `records`
// is NULL, an "EVENT" module holding them as raw bytes (a record's size
// is its data's unless `sizes` gives another).
void write_snapshot(const std::string &path, CLOCK clk, const std::vector<record> *records,
                    const std::vector<uint32_t> &sizes = {})
{
    snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, "STANDIN", 0, 0);
    snapshot_module_write_dword(m, clk);
    snapshot_module_write_byte(m, machine.state);
    snapshot_module_close(m);
    if (records != nullptr) {
        m = snapshot_module_create(s, "EVENT", 0, 0);
        for (size_t i = 0; i < records->size(); ++i) {
            const record &r = (*records)[i];
            snapshot_module_write_dword(m, r.type);
            snapshot_module_write_dword(m, r.clock);
            snapshot_module_write_dword(m, i < sizes.size() ? sizes[i]
                                                            : static_cast<uint32_t>(r.data.size()));
            snapshot_module_write_byte_array(m, r.data.data(), r.data.size());
        }
        snapshot_module_close(m);
    }
    ASSERT_EQ(snapshot_close(s), 0);
}

class EventHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = {};
        log_ = std::make_unique<LogCapture>(scratch_.file("log.txt"));
        std::filesystem::create_directories(dir());
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        maincpu_clk = 1000;
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(event_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("EventSnapshotDir", dir().c_str()), 0);
        event_init();
        joystick_init();
    }

    void TearDown() override
    {
        joystick_shutdown();
        event_shutdown();
        resource_free_registry();
        maincpu_shutdown_timing();
        maincpu_shutdown();
        log_.reset();
    }

    std::string dir() const { return scratch_.file("events"); }
    std::string in_dir(const std::string &name) const { return dir() + path_separator() + name; }
    std::string log_text() { return log_->text(); }

    // What the CPU does at its next instruction boundary.
    static void run_traps()
    {
        while (maincpu_int_status->num_traps > 0) {
            interrupt_run_trap(maincpu_int_status, 0);
        }
    }

    // The clock moves on to `clk`, each alarm running at its own clock.
    static void run_to(CLOCK clk)
    {
        while (alarm_context_next_pending_clk(maincpu_alarm_context) <= clk) {
            maincpu_clk = alarm_context_next_pending_clk(maincpu_alarm_context);
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
        maincpu_clk = clk;
    }

    void start_recording(int mode = EVENT_START_MODE_FILE_SAVE)
    {
        ASSERT_EQ(resource_set_value("EventStartMode", mode), 0);
        ASSERT_EQ(event_record_start(), 0);
        run_traps();
        ASSERT_TRUE(event_is_recording());
    }

    void stop_recording()
    {
        ASSERT_EQ(event_record_stop(), 0);
        run_traps();
        ASSERT_FALSE(event_is_recording());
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

    ScratchDir scratch_;
    std::unique_ptr<LogCapture> log_;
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
    start_recording();
    EXPECT_EQ(machine.recording_shown, 1);
    const CLOCK start = maincpu_clk;
    stop_recording();
    EXPECT_EQ(machine.recording_shown, 0);
    EXPECT_EQ(
        event_records(in_dir("end.tsf")),
        (std::vector<record>{{5, start, marker(0, "start.tsf")}, {0, start, {}}, {0, 0, {}}}));

    joystick_port_assign(2, 0x10);
    maincpu_clk = 50000;
    start_playback();
    EXPECT_EQ(machine.reads, std::vector<std::string>{in_dir("start.tsf")});
    EXPECT_EQ(maincpu_clk, start) << "the start snapshot is restored";
    EXPECT_TRUE(event_is_playing_back());
    EXPECT_EQ(machine.release_shown, TAVO_VERSION);
    run_to(start + 10);
    EXPECT_FALSE(event_is_playing_back()) << "the end event ends the playback";
    EXPECT_EQ(machine.playback_shown, 0);
}

TEST_F(EventHistory, InputReplaysAtItsClockAndHostInputIsIgnoredMeanwhile)
{
    start_recording();
    const CLOCK start = maincpu_clk;
    machine.state = 0x5A;  // the start snapshot keeps the old state
    run_to(start + 300);
    joystick_event(0x01);
    run_to(start + 700);
    joystick_event(0x00);
    run_to(start + 900);
    stop_recording();

    machine.state = 0;
    start_playback();
    run_to(start + 299);
    joystick_port_assign(2, 0x08);  // host input
    EXPECT_EQ(joystick_port_live(2), 0);
    run_to(start + 300);
    EXPECT_EQ(joystick_port_live(2), 0x01);
    run_to(start + 699);
    EXPECT_EQ(joystick_port_live(2), 0x01);
    run_to(start + 700);
    EXPECT_EQ(joystick_port_live(2), 0x00);
    EXPECT_TRUE(event_is_playing_back());
    run_to(start + 900);
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, TicksOfTwoAndAHalfSecondsShowWhileRecordingAndInPlayback)
{
    start_recording();
    const CLOCK start = maincpu_clk;
    run_to(start + SECOND * 5 / 2);
    EXPECT_EQ(machine.times,
              (std::vector<shown_time>{
                  {0, 0, start}, {1, 0, start + SECOND}, {2, 0, start + 2 * SECOND}}));
    stop_recording();

    machine.times.clear();
    start_playback();
    run_to(start + 3 * SECOND);
    EXPECT_EQ(machine.times,
              (std::vector<shown_time>{
                  {0, 2, start}, {1, 2, start + SECOND}, {2, 2, start + 2 * SECOND}}));
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, AReplayedResetIsNotReplayedTwice)
{
    start_recording();
    const CLOCK start = maincpu_clk;
    run_to(start + 500);
    const int32_t soft = 0;
    event_record(8, &soft, sizeof soft);
    maincpu_clk = 6;  // the machine resets
    event_reset_hook();
    run_to(400);
    joystick_event(0x02);
    run_to(SECOND + 100);
    stop_recording();
    ASSERT_EQ(machine.times.size(), 2u);
    EXPECT_EQ(machine.times[1].clock, SECOND - 500) << "ticks go on across the reset";

    start_playback();
    int resets = 0;
    while (event_is_playing_back() && maincpu_clk < 3 * SECOND) {
        run_to(maincpu_clk + 50);
        if (interrupt_pending(maincpu_int_status) & IK_RESET) {
            interrupt_clear_reset(maincpu_int_status);
            resets++;
            maincpu_clk = 6;
            event_reset_hook();
            EXPECT_EQ(joystick_port_live(2), 0);
        }
    }
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(joystick_port_live(2), 0x02) << "the event after the reset is replayed";
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, AnImageAttachedTwiceStoresItsBytesOnceAndReplaysFromOneFile)
{
    const std::string image = scratch_.file("game.d64");
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    write_bytes(image, bytes);
    start_recording();
    const CLOCK start = maincpu_clk;
    run_to(start + 100);
    event_record_attach_image(8, image.c_str(), 1);
    run_to(start + 200);
    event_record_attach_image(8, image.c_str(), 0);
    event_record_attach_image(9, scratch_.file("missing.d64").c_str(), 0);
    stop_recording();
    EXPECT_NE(log_text().find("Cannot open image file " + scratch_.file("missing.d64")),
              std::string::npos);

    const std::vector<record> records = event_records(in_dir("end.tsf"));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1], (record{10, start + 100, cat({8, 1}, cat(text_bytes(image), bytes))}));
    EXPECT_EQ(records[2], (record{10, start + 200, cat({8, 0}, text_bytes(image))}));
    EXPECT_EQ(records[3].data, cat({9, 0}, text_bytes(scratch_.file("missing.d64"))));

    std::filesystem::remove(image);
    start_playback();
    run_to(start + 300);
    EXPECT_EQ(read_bytes(in_dir("img0000.d64")), bytes);
    EXPECT_EQ(scratch_.names(), (std::vector<std::string>{"events", "log.txt"}));
    const std::string log = log_text();
    EXPECT_EQ(log.find("Cannot find mapped name for " + image), std::string::npos);
    EXPECT_NE(log.find("Cannot find mapped name for " + scratch_.file("missing.d64")),
              std::string::npos)
        << "an image never stored has no file to attach";
    const std::vector<std::string> names{"end.tsf", "img0000.d64", "start.tsf"};
    EXPECT_EQ(
        [&] {
            std::vector<std::string> n;
            for (const auto &e : std::filesystem::directory_iterator(dir())) {
                n.push_back(e.path().filename().string());
            }
            std::sort(n.begin(), n.end());
            return n;
        }(),
        names);
}

TEST_F(EventHistory, AnEndSnapshotWithoutEventsLoadsTheStartSnapshotAndEnds)
{
    write_snapshot(in_dir("start.tsf"), 7000, nullptr);
    write_snapshot(in_dir("end.tsf"), 9000, nullptr);
    start_playback();
    EXPECT_EQ(machine.reads, std::vector<std::string>{in_dir("start.tsf")});
    EXPECT_EQ(maincpu_clk, 7000u);
    run_to(7001);
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, ARenamedStartSnapshotIsFoundThroughTheStartKeyElseBothPathsAreNamed)
{
    start_recording();
    stop_recording();
    std::filesystem::rename(in_dir("start.tsf"), in_dir("other.tsf"));

    start_playback();
    EXPECT_FALSE(event_is_playing_back());
    EXPECT_NE(log_text().find("Error reading start snapshot file. Tried " + in_dir("start.tsf") +
                              " and " + in_dir("start.tsf")),
              std::string::npos);

    ASSERT_EQ(resource_set_value("EventStartSnapshot", "other.tsf"), 0);
    machine.reads.clear();
    start_playback();
    EXPECT_EQ(machine.reads, (std::vector<std::string>{in_dir("start.tsf"), in_dir("other.tsf")}));
    EXPECT_TRUE(event_is_playing_back());
}

TEST_F(EventHistory, MarkerNamesAndImagePathsStayInsideTheSnapshotDirectory)
{
    write_snapshot(in_dir("start.tsf"), 7000, nullptr);
    write_snapshot(scratch_.file("s.tsf"), 7000, nullptr);
    const std::vector<uint8_t> bytes{9, 9, 9};
    const char *names[] = {"../s.tsf", "..\\s.tsf", "C:s.tsf", "..", "sub/s.tsf"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const std::vector<record> records{
            {5, 7000, marker(0, name)},
            {10, 7100, cat({8, 0}, cat(text_bytes("a.d64/../../x"), bytes))},
            {10, 7200, cat({8, 0}, cat(text_bytes("x.\\..\\..\\y"), bytes))},
            {0, 7300, {}},
        };
        write_snapshot(in_dir("end.tsf"), 9000, &records);
        machine.reads.clear();
        start_playback();
        EXPECT_EQ(machine.reads, std::vector<std::string>{in_dir("start.tsf")});
        run_to(7400);
        EXPECT_FALSE(event_is_playing_back());
        EXPECT_EQ(scratch_.names(), (std::vector<std::string>{"events", "log.txt", "s.tsf"}));
        EXPECT_EQ(read_bytes(in_dir("img0000")), bytes);
        EXPECT_EQ(read_bytes(in_dir("img0001")), bytes);
        std::filesystem::remove(in_dir("img0000"));
        std::filesystem::remove(in_dir("img0001"));
    }
}

TEST_F(EventHistory, MalformedMarkersCountAsNone)
{
    write_snapshot(in_dir("start.tsf"), 7000, nullptr);
    const std::vector<uint8_t> markers[] = {
        {},                          // no kind byte
        {0, 's', '.', 't'},          // name without its NUL
        {0, 's', 0, '1', '.', '0'},  // release without its NUL
        {2, '1'},                    // kind 2, release without its NUL
        {7, 0, 0},                   // unknown kind
    };
    for (const auto &m : markers) {
        const std::vector<record> records{{5, 7000, m}, {0, 7100, {}}};
        write_snapshot(in_dir("end.tsf"), 9000, &records);
        machine.reads.clear();
        start_playback();
        EXPECT_EQ(machine.reads, std::vector<std::string>{in_dir("start.tsf")});
        EXPECT_TRUE(event_is_playing_back());
        EXPECT_EQ(interrupt_pending(maincpu_int_status) & IK_RESET, 0u) << "no reset requested";
        run_to(7200);
        EXPECT_FALSE(event_is_playing_back());
    }
}

TEST_F(EventHistory, TheEventReaderRefusesHugeSizesAndStopsTicksBeforeTheClockWraps)
{
    write_snapshot(in_dir("start.tsf"), 7000, nullptr);
    const std::vector<record> huge{{3, 7000, {0, 0, 1}}, {0, 7100, {}}};
    write_snapshot(in_dir("end.tsf"), 9000, &huge, {0xFFFFFFF0});
    start_playback();
    EXPECT_FALSE(event_is_playing_back());
    EXPECT_NE(log_text().find("Could not find event section in end snapshot file."),
              std::string::npos);

    const std::vector<record> late{
        {3, 0, {0, 0, 1}}, {3, 0xFFFFFF00, {0, 0, 2}}, {0, 0xFFFFFFF0, {}}};
    write_snapshot(in_dir("end.tsf"), 9000, &late);
    start_playback();
    EXPECT_TRUE(event_is_playing_back());
}

TEST_F(EventHistory, ShortPayloadsAreSkippedWithAMessage)
{
    write_snapshot(in_dir("start.tsf"), 7000, nullptr);
    const std::vector<record> records{
        {1, 7010, std::vector<uint8_t>(63, 0xFF)},
        {2, 7020, {1, 0}},
        {3, 7030, {0, 0}},
        {6, 7040, {8, 'a', 'b'}},
        {10, 7050, {8, 0, 'x'}},
        {8, 7060, {5, 0, 0, 0}},  // no reset mode
        {3, 7070, {0, 0, 4}},
        {0, 7100, {}},
    };
    write_snapshot(in_dir("end.tsf"), 9000, &records);
    start_playback();
    run_to(7200);
    EXPECT_FALSE(event_is_playing_back());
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
    start_recording();
    const CLOCK start = maincpu_clk;
    run_to(start + 100);
    joystick_event(0x01);
    std::filesystem::remove_all(dir());
    ASSERT_EQ(event_record_stop(), 0);
    run_traps();
    EXPECT_NE(log_text().find("Could not create end snapshot file " + in_dir("end.tsf") + "."),
              std::string::npos);
    EXPECT_TRUE(event_is_recording());
    EXPECT_EQ(machine.recording_shown, 1);
    run_to(start + 200);
    joystick_event(0x02);
    run_to(start + SECOND + 10);
    EXPECT_EQ(machine.times.size(), 2u) << "the ticks go on";

    std::filesystem::create_directories(dir());
    machine.state = 1;
    ASSERT_EQ(c64snapshot_write(in_dir("start.tsf").c_str(), 1, 1, 0), 0);
    stop_recording();
    const std::vector<record> records = event_records(in_dir("end.tsf"));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1], (record{3, start + 100, {0, 0, 1}}));
    EXPECT_EQ(records[2], (record{3, start + 200, {0, 0, 2}}));
    EXPECT_EQ(records[3], (record{0, start + SECOND + 10, {}}));

    start_playback();
    run_to(start + 150);
    EXPECT_EQ(joystick_port_live(2), 0x01);
    run_to(start + 250);
    EXPECT_EQ(joystick_port_live(2), 0x02) << "input after the failed stop is replayed";
}

TEST_F(EventHistory, AReturnToTheMilestoneRestoresItsTickCount)
{
    start_recording();
    const CLOCK start = maincpu_clk;
    run_to(start + SECOND + 10);
    ASSERT_EQ(event_set_milestone(), 0);
    run_traps();
    run_to(start + 3 * SECOND + 10);
    EXPECT_EQ(machine.times.back().current, 3);
    ASSERT_EQ(event_return_to_milestone(), 0);
    run_traps();
    EXPECT_TRUE(event_is_recording());
    EXPECT_EQ(maincpu_clk, start + SECOND + 10);
    run_to(start + 2 * SECOND + 10);
    EXPECT_EQ(machine.times.back(), (shown_time{2, 0, start + 2 * SECOND}));
}

TEST_F(EventHistory, RequestsAreRefusedInTheWrongState)
{
    EXPECT_EQ(event_record_stop(), -1);
    EXPECT_EQ(event_playback_stop(), -1);
    EXPECT_EQ(event_set_milestone(), -1);
    EXPECT_EQ(event_return_to_milestone(), -1);
    ASSERT_EQ(resource_set_value("EventStartMode", 3), 0);
    EXPECT_EQ(event_record_start(), -1) << "mode 3 needs a playback";
    start_recording();
    EXPECT_EQ(event_record_start(), -1);
    EXPECT_EQ(event_playback_start(), -1);
    EXPECT_FALSE(event_is_playing_back());
}

TEST_F(EventHistory, AnUnknownStartModeIsLoggedAndStartsNothing)
{
    ASSERT_EQ(resource_set_value("EventStartMode", -1), 0);
    ASSERT_EQ(event_record_start(), 0);
    run_traps();
    EXPECT_FALSE(event_is_recording());
    EXPECT_EQ(machine.recording_shown, 0);
    EXPECT_NE(log_text().find("Unknown event start mode -1"), std::string::npos);
}

TEST_F(EventHistory, ThePlaybackOptionStartsAPlayback)
{
    start_recording();
    stop_recording();
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(event_cmdline_options_init(), 0);
    char program[] = "tavo", option[] = "-playback";
    char *argv[] = {program, option, nullptr};
    int argc = 2;
    EXPECT_EQ(cmdline_parse(&argc, argv), 0);
    run_traps();
    EXPECT_TRUE(event_is_playing_back());
    cmdline_free();
}

}  // namespace

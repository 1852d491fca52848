// The machine snapshot on the whole machine running the raster interrupt
// test KERNAL: which modules a file holds and in which order, what reading
// a bad or incomplete file does to the machine, a save that cannot be
// completed, and a restored machine that goes on exactly like the saved one.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#endif

#include "c64/c64.h"
#include "c64/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/snapshot.h"
#include "drive/drivecpu.h"
#include "services/storage.h"
#include "storage/tape/tape.h"
#include "support/drive_model.h"
#include "support/screenshot_machine_fixture.h"
#include "support/snapshot_file.h"
#include "support/t64_file.h"
#include "support/tap_file.h"

namespace {

// Boots a machine, writes and reads snapshots in many states, and compares what comes back with
// what was saved. Saving and loading go through a queued trap, so they happen between two
// instructions and one more instruction follows. capture() freezes the state to compare, while
// damaged files are made by changing header bytes or by taking a good file apart and joining it
// without one module. A refused or failed read is also judged by the resets in the log, so tests
// that count them restart the log first and let a frame pass. A separate fixture with a running
// drive checks that the drive is level with the computer when a save is done.
constexpr CLOCK PAL_FRAME = 312 * 63;
// Two frames and a bit: every line of the picture is drawn again.
constexpr CLOCK RUN_ON = 2 * PAL_FRAME + 4321;

// True drive emulation is on by default: "DRIVE" is there also while no
// unit runs (the machine has no drive ROMs here).
const std::vector<std::string> always = {"MAINCPU",     "C64MEM", "CIA1",   "CIA2",     "SID",
                                         "SIDEXTENDED", "DRIVE",  "VIC-II", "KEYBOARD", "JOYSTICK"};

// `names` with `inserted` placed before the first `before`.
std::vector<std::string> with(std::vector<std::string> names,
                              const std::vector<std::string> &inserted, const std::string &before)
{
    // If `before` is not in the list, the new names go to the end. Inserting twice before the same
    // name keeps the order of the calls: EVENT first and the tape modules second gives EVENT, the
    // tape modules, KEYBOARD.
    auto at = names.begin();
    while (at != names.end() && *at != before) {
        ++at;
    }
    names.insert(at, inserted.begin(), inserted.end());
    return names;
}

// What must come back exactly.
struct machine_state {
    std::vector<uint8_t> ram;
    std::vector<int> cpu;  // PC, A, X, Y, SP, status
    CLOCK clock = 0;
    std::vector<uint8_t> cia1, cia2, vicii;

    // The defaulted comparison takes in a new field by itself, but difference() does not. A field
    // added here needs a line there too, or a mismatch is reported with an empty text.
    bool operator==(const machine_state &) const = default;
};

// Peeks instead of reading, since a real read of $DC0D or $DD0D clears the CIA's interrupt flags
// and the capture would then disturb the run it is measuring.
std::vector<uint8_t> registers(uint16_t base, int count)
{
    std::vector<uint8_t> r;
    for (int i = 0; i < count; i++) {
        r.push_back(mem_peek_io(static_cast<uint16_t>(base + i)));
    }
    return r;
}

// The result is filled by position, so its order must follow the fields of machine_state. The
// register blocks share one type, and swapping two of them would still compile.
machine_state capture()
{
    const cpu_registers &c = maincpu_registers;
    // N and Z are kept outside p, so both are masked out of it and put back from c.n and c.z. With
    // p 0x24, n 0x80 and z 0x80 the status is 0xA4; with n and z both 0 it is 0x26. Comparing the
    // raw fields could report a difference where the status is the same.
    const int status = (c.p & 0x7D) | (c.n & 0x80) | (c.z == 0 ? 0x02 : 0);
    return {std::vector<uint8_t>(mem_ram, mem_ram + 0x10000),
            {static_cast<int>(c.pc), c.a, c.x, c.y, c.sp, status},
            maincpu_clk,
            registers(0xDC00, 16),
            registers(0xDD00, 16),
            registers(0xD000, 0x2F)};
}

// Where two states part, for the failure message.
std::string difference(const machine_state &a, const machine_state &b)
{
    std::ostringstream out;
    // Reports only the first difference of each block, because the return leaves the lambda and
    // the next block is still compared. For the CPU the index counts through the field's order, so
    // "CPU 2" means X.
    auto bytes = [&out](const char *what, const auto &x, const auto &y) {
        for (size_t i = 0; i < x.size() && i < y.size(); i++) {
            if (x[i] != y[i]) {
                out << what << " " << std::hex << i << ": " << int(x[i]) << " against " << int(y[i])
                    << std::dec << "; ";
                return;
            }
        }
    };
    bytes("RAM", a.ram, b.ram);
    bytes("CPU", a.cpu, b.cpu);
    bytes("CIA1", a.cia1, b.cia1);
    bytes("CIA2", a.cia2, b.cia2);
    bytes("VIC-II", a.vicii, b.vicii);
    if (a.clock != b.clock) {
        out << "clock " << a.clock << " against " << b.clock;
    }
    return out.str();
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// Returns void because the ASSERT macros leave the function with a plain return. Callers have to
// wrap the call in ASSERT_NO_FATAL_FAILURE to stop when it fails.
void gzip_file(const std::string &from, const std::string &to)
{
    const std::vector<uint8_t> bytes = read_bytes(from);
    gzFile gz = gzopen(to.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    // The last compressed data is written out only on closing, so a write error can first show
    // here.
    ASSERT_EQ(gzclose(gz), Z_OK);
}

class MachineSnapshot : public ScreenshotMachineFixture {
protected:
    MachineSnapshot() : ScreenshotMachineFixture("rasterkernal") {}

    void SetUp() override
    {
        ScreenshotMachineFixture::SetUp();
        ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
        ASSERT_NO_FATAL_FAILURE(boot());
        // The program leaves the CIAs alone: their timers and clocks run
        // too, without interrupts, so that they carry state of their own.
        maincpu_run_for(2 * PAL_FRAME + 5000);
        // The order matters for the time of day clock: storing the hours stops it and storing the
        // tenths starts it again, so $DC08 comes last. Timer B of the first CIA counts underflows
        // of timer A, which ties the two together in the saved state.
        static const struct {
            uint16_t address;
            uint8_t value;
        } stores[] = {
            {0xDC04, 0x34}, {0xDC05, 0x12}, {0xDC06, 0x78}, {0xDC07, 0x02}, {0xDC0E, 0x11},
            {0xDC0F, 0x41}, {0xDC0B, 0x11}, {0xDC0A, 0x59}, {0xDC09, 0x30}, {0xDC08, 0x07},
            {0xDD04, 0x40}, {0xDD05, 0x01}, {0xDD0E, 0x11}, {0xDD03, 0xFF}, {0xDD01, 0xA5},
        };
        for (const auto &s : stores) {
            mem_bank_write(0, s.address, s.value);
        }
        // Leaves the timers in the middle of their work. The second CIA's timer A, loaded with
        // 0x0140 or 320, has run out about ten times, while the first CIA's, loaded with 0x1234 or
        // 4660, is still in its first countdown.
        maincpu_run_for(3333);
    }

    // Runs `operation` where the machine's callers run it: in a trap
    // between two instructions, after which the CPU takes its registers
    // over; then one instruction runs. Its result, and in *clock the clock
    // right after it.
    template <typename F>
    static int between_instructions(F operation, CLOCK *clock = nullptr)
    {
        struct call {
            F &operation;
            // The operations used here give 0 or -1, so -2 coming back means the trap never ran.
            int result = -2;
            CLOCK clock = 0;
        } c{operation};
        // The trap takes a plain function, so the lambda captures nothing and reaches the
        // operation through `data`. The pointer to the local `c` stays valid because the trap runs
        // in maincpu_run_for below, before this function returns.
        EXPECT_EQ(interrupt_queue_trap(
                      [](uint16_t, void *data) {
                          auto *c = static_cast<call *>(data);
                          c->result = c->operation();
                          // Read after the operation, because a load sets maincpu_clk back to the
                          // value in the file.
                          c->clock = maincpu_clk;
                      },
                      &c),
                  0);
        maincpu_run_for(1);
        if (clock != nullptr) {
            *clock = c.clock;
        }
        return c.result;
    }
    static int save(const std::string &name, int save_roms, int save_disks, int event_mode,
                    CLOCK *clock = nullptr)
    {
        return between_instructions(
            [&] { return c64_snapshot_write(name.c_str(), save_roms, save_disks, event_mode); },
            clock);
    }
    static int load(const std::string &name, int event_mode, CLOCK *clock = nullptr)
    {
        return between_instructions([&] { return c64_snapshot_read(name.c_str(), event_mode); },
                                    clock);
    }

    // On to the first instruction boundary at or after `clock`.
    static void run_to(CLOCK clock) { maincpu_run_for(clock - maincpu_clk); }

    int resets() { return static_cast<int>(count_of(log_text(), "Main CPU: RESET.")); }

    // The program's raster interrupt counts the frames: the chip's line
    // alarms run and the machine goes on (a frame after a reset, once the
    // program has set itself up).
    static bool frames_go_on()
    {
        maincpu_run_for(PAL_FRAME);
        // The first frame lets a reset program set itself up, so only the second one is judged.
        // The counter is a byte, but one frame of 19656 clocks cannot bring it round to the same
        // value.
        const uint8_t frame = mem_ram[0x02];
        maincpu_run_for(PAL_FRAME);
        return mem_ram[0x02] != frame;
    }

    // Writes a snapshot and gives its bytes.
    std::vector<uint8_t> written(int save_roms, int save_disks, int event_mode)
    {
        const std::string file = dir_.file("written.tsf");
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value. After a
        // failed save the caller has to notice the bad bytes itself.
        EXPECT_EQ(save(file, save_roms, save_disks, event_mode), 0) << log_text();
        std::vector<uint8_t> bytes = read_bytes(file);
        std::filesystem::remove(file);
        return bytes;
    }

    std::string attach_t64()
    {
        const std::string name = dir_.file("tape.t64");
        write_bytes(name, t64_file({{1, "PROGRAM", 0x0801, 0x0900, 0}}, 1, 1));
        EXPECT_EQ(tape_attach_image(1, name.c_str()), 0) << log_text();
        return name;
    }
    std::string attach_tap()
    {
        tap_writer tap;
        tap.pulse(tap_writer::S, 2000);
        const std::string name = dir_.file("tape.tap");
        write_bytes(name, tap.file());
        EXPECT_EQ(tape_attach_image(1, name.c_str()), 0) << log_text();
        return name;
    }
};

TEST_F(MachineSnapshot, ModulesFollowTheFixedOrderAsTheFlagsAndTheTapeAsk)
{
    enum class tape { none, t64, tap };
    const std::vector<std::string> roms = with(always, {"C64ROM"}, "CIA1");
    const std::vector<std::string> deck = {"TAPE", "DATASETTE"};
    const std::vector<std::string> deck_and_image = {"TAPIMAGE", "TAPE", "DATASETTE"};
    // TAPIMAGE needs both save_disks and a TAP: the two T64 rows expect the same list whether
    // save_disks is 0 or 1. EVENT depends on event_mode alone.
    const struct {
        int save_roms, save_disks, event_mode;
        tape attached;
        std::vector<std::string> names;
    } cases[] = {
        {0, 0, 0, tape::none, always},
        {1, 0, 0, tape::none, roms},
        {0, 1, 1, tape::none, with(always, {"EVENT"}, "KEYBOARD")},
        {0, 0, 0, tape::t64, with(always, deck, "KEYBOARD")},
        {0, 1, 0, tape::t64, with(always, deck, "KEYBOARD")},
        {0, 0, 0, tape::tap, with(always, deck, "KEYBOARD")},
        {0, 1, 0, tape::tap, with(always, deck_and_image, "KEYBOARD")},
        {1, 1, 1, tape::tap, with(with(roms, {"EVENT"}, "KEYBOARD"), deck_and_image, "KEYBOARD")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "roms " << c.save_roms << ", disks " << c.save_disks << ", events "
                     << c.event_mode << ", tape " << static_cast<int>(c.attached));
        // Each row must start without the tape of the row before, or a row without a tape would
        // find TAPE and DATASETTE in its file.
        tape_detach_image(1);
        if (c.attached == tape::t64) {
            attach_t64();
        } else if (c.attached == tape::tap) {
            attach_tap();
        }
        const std::vector<uint8_t> file = written(c.save_roms, c.save_disks, c.event_mode);
        // Stops the test before the header is read by index: the version is at 19 and 20 and the
        // machine's name starts at 21.
        ASSERT_GE(file.size(), SNAPSHOT_HEADER_LENGTH);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[21]), 3), "C64");
        EXPECT_EQ(file[19], 1);
        EXPECT_EQ(file[20], 0);
        EXPECT_EQ(module_names(file), c.names);
    }
}

TEST_F(MachineSnapshot, TheTapeFollowsTheSnapshot)
{
    // Saved without a tape: loading detaches the tape of the moment.
    const std::string bare = dir_.file("bare.tsf");
    ASSERT_EQ(save(bare, 0, 0, 0), 0);
    attach_t64();
    ASSERT_EQ(load(bare, 0), 0) << log_text();
    EXPECT_EQ(tape_get_file_name(), nullptr);

    // Saved with a TAP image inside: loading brings a tape back.
    attach_tap();
    const std::string with_image = dir_.file("image.tsf");
    ASSERT_EQ(save(with_image, 0, 1, 0), 0);
    // With the deck empty, a file name found after the load can only have come from the snapshot.
    tape_detach_image(1);
    ASSERT_EQ(load(with_image, 0), 0) << log_text();
    EXPECT_NE(tape_get_file_name(), nullptr);
    tape_detach_image(1);
}

TEST_F(MachineSnapshot, RomsComeBackOnlyFromAFileThatHoldsThem)
{
    const struct {
        int save_roms;
        bool original_back;
    } cases[] = {{0, false}, {1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.save_roms);
        const uint8_t original = mem_basic_rom[0x10];
        const std::string file = dir_.file("roms.tsf");
        ASSERT_EQ(save(file, c.save_roms, 0, 0), 0);
        // Changed after the save, so the two cases part here: without ROMs in the file the flipped
        // byte survives the load, with them the original replaces it.
        mem_basic_rom[0x10] = static_cast<uint8_t>(original ^ 0xFF);
        ASSERT_EQ(load(file, 0), 0) << log_text();
        EXPECT_EQ(mem_basic_rom[0x10], c.original_back ? original : original ^ 0xFF);
        mem_basic_rom[0x10] = original;
    }
}

TEST_F(MachineSnapshot, AFileOfAnotherVersionIsRefusedWithOneSoftReset)
{
    const struct {
        uint8_t major, minor;
        const char *message;
    } cases[] = {
        {1, 1, "Snapshot version (1.1) not valid: expecting 1.0."},
        {2, 0, "Snapshot version (2.0) not valid: expecting 1.0."},
        {0, 9, "Snapshot version (0.9) not valid: expecting 1.0."},
    };
    std::vector<uint8_t> file = written(0, 0, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        file[19] = c.major;
        file[20] = c.minor;
        const std::string name = dir_.file("version.tsf");
        write_bytes(name, file);
        // Stored after the file was written, so reading the RAM module would replace the marker
        // with the older content.
        mem_ram[0x8000] = 0x55;
        restart_log();
        EXPECT_EQ(load(name, 0), -1);
        EXPECT_EQ(count_of(log_text(), c.message), 1u) << log_text();
        // Nothing of the file was read.
        EXPECT_EQ(mem_ram[0x8000], 0x55);
        maincpu_run_for(PAL_FRAME);
        EXPECT_EQ(resets(), 1) << log_text();
        EXPECT_TRUE(frames_go_on());
    }
}

TEST_F(MachineSnapshot, AFileThatIsNoC64SnapshotChangesNothing)
{
    std::vector<uint8_t> bad_magic = written(0, 0, 0);
    bad_magic[0] ^= 0x01;
    write_bytes(dir_.file("magic.tsf"), bad_magic);
    // The version is the right 1.0, which leaves the machine's name as the only reason to refuse
    // this file.
    snapshot *other = snapshot_create(dir_.file("other.tsf").c_str(), 1, 0, "C128");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(snapshot_close(other), 0);

    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"absent.tsf", nullptr},
        {"magic.tsf", nullptr},
        {"other.tsf", "SNAPSHOT: Wrong machine type."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        restart_log();
        machine_state before, after;
        // Both captures are taken inside the trap, directly around the read. Taken outside, they
        // would also see the instruction that runs after the trap, and the clock and CPU would
        // differ even when the read changed nothing.
        EXPECT_EQ(between_instructions([&] {
                      before = capture();
                      const int result = c64_snapshot_read(dir_.file(c.file).c_str(), 0);
                      after = capture();
                      return result;
                  }),
                  -1);
        EXPECT_TRUE(after == before) << difference(after, before);
        if (c.message != nullptr) {
            EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        }
        maincpu_run_for(PAL_FRAME);
        EXPECT_EQ(resets(), 0) << log_text();
    }
}

TEST_F(MachineSnapshot, AMissingModuleFailsTheReadOnlyWhereTheMachineCannotGoOnWithout)
{
    const struct {
        const char *module;
        int result;
    } cases[] = {
        {"MAINCPU", -1}, {"C64MEM", -1}, {"CIA1", -1},    {"CIA2", -1},    {"SID", -1},
        {"VIC-II", -1},  {"C64ROM", 0},  {"KEYBOARD", 0}, {"JOYSTICK", 0},
    };
    // Saved with the ROMs so that C64ROM is there to be left out.
    const std::vector<uint8_t> file = written(1, 0, 0);
    const std::vector<module_bytes> modules = split_modules(file);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.module);
        std::vector<module_bytes> kept;
        for (const module_bytes &m : modules) {
            if (m.name != c.module) {
                kept.push_back(m);
            }
        }
        // Makes sure exactly one module went. A name that matched nothing would leave a complete
        // file, and the rows that expect 0 would pass without testing anything.
        ASSERT_EQ(kept.size() + 1, modules.size());
        const std::string name = dir_.file("missing.tsf");
        write_bytes(name, join_modules(file, kept));
        restart_log();
        EXPECT_EQ(load(name, 0), c.result);
        maincpu_run_for(PAL_FRAME);
        EXPECT_EQ(resets(), c.result < 0 ? 1 : 0) << log_text();
        EXPECT_TRUE(frames_go_on());
    }
}

TEST_F(MachineSnapshot, AWriteIntoAMissingFolderFails)
{
    const std::string name = dir_.file("no/such/folder.tsf");
    EXPECT_EQ(save(name, 0, 0, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(name));
}

#ifndef _WIN32
TEST_F(MachineSnapshot, ASaveThatDoesNotFitLeavesNoFile)
{
    const size_t full = written(1, 0, 0).size();
    ASSERT_GT(full, 0x10000u);
    const size_t first_module = SNAPSHOT_HEADER_LENGTH + SNAPSHOT_MODULE_HEADER_LENGTH + 4;

    // Writing past RLIMIT_FSIZE raises this signal, which by default ends the process. Ignored, it
    // lets the write fail with an error that the save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const std::string name = dir_.file("limited.tsf");
    // The limits cut the file inside its first module, around 4096 bytes, halfway, and near the
    // end, down to a single missing byte. The last entry, `full`, is the control that must
    // succeed.
    for (size_t limit : {first_module, size_t(4096), size_t(4097), full / 2, full - 1000, full - 22,
                         full - 4, full - 1, full}) {
        SCOPED_TRACE(::testing::Message() << limit << " of " << full << " bytes");
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        small.rlim_cur = limit;
        const int result = between_instructions([&] {
            // The limit holds only around the write itself, so other files written by the process,
            // such as the log, are not cut off as well.
            EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            const int written = c64_snapshot_write(name.c_str(), 1, 0, 0);
            setrlimit(RLIMIT_FSIZE, &old);
            return written;
        });
        if (limit < full) {
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(std::filesystem::exists(name));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(read_bytes(name).size(), full);
        }
        std::filesystem::remove(name);
    }
    signal(SIGXFSZ, SIG_DFL);
}
#endif

TEST_F(MachineSnapshot, ARestoredMachineGoesOnExactlyLikeTheSavedOne)
{
    const std::string file = dir_.file("middle.tsf");
    CLOCK saved_at = 0;
    ASSERT_EQ(save(file, 0, 0, 0, &saved_at), 0);
    const std::string packed = dir_.file("middle.tsf.gz");
    ASSERT_NO_FATAL_FAILURE(gzip_file(file, packed));

    // The saved machine simply runs on to give the reference. The target is counted from the clock
    // of the save, and each restored run stops at the same clock, so any difference comes from the
    // snapshot.
    run_to(saved_at + RUN_ON);
    const machine_state expected = capture();
    std::vector<uint8_t> expected_shot;
    ASSERT_NO_FATAL_FAILURE(take_shot(expected_shot));

    // In the first case the machine is already RUN_ON clocks past the save and nothing else was
    // disturbed. The others add foreign state that the load has to undo. The file names are
    // references to strings that outlive the loop.
    const struct {
        const char *what;
        bool other_run;
        const std::string &file;
    } cases[] = {
        {"at once", false, file},
        {"after the machine ran something else", true, file},
        {"packed with gzip", true, packed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other_run) {
            // Overwrites the default screen memory with a pattern cut to a byte: 0x0401 times 7 is
            // 0x1C07, stored as 0x07. The colour, sprite and timer stores below upset the video
            // chip and a CIA as well.
            for (uint16_t a = 0x0400; a < 0x0800; a++) {
                mem_bank_write(0, a, static_cast<uint8_t>(a * 7));
            }
            mem_bank_write(0, 0xD021, 0x05);
            mem_bank_write(0, 0xD015, 0x00);
            mem_bank_write(0, 0xDC0E, 0x00);
            maincpu_run_for(3 * PAL_FRAME + 1717);
        }
        CLOCK restored_at = 0;
        ASSERT_EQ(load(c.file, 0, &restored_at), 0) << log_text();
        // Must hold before the run below, whose length is worked out from the restored clock. With
        // another clock the two machines would not have run equally long.
        ASSERT_EQ(restored_at, saved_at);
        run_to(saved_at + RUN_ON);
        const machine_state actual = capture();
        EXPECT_TRUE(actual == expected) << difference(actual, expected);
        std::vector<uint8_t> shot;
        ASSERT_NO_FATAL_FAILURE(take_shot(shot));
        EXPECT_TRUE(shot == expected_shot);
    }
}

// A unit with true drive emulation, the test model of a drive, runs beside
// the computer and is caught up once a frame.
using MachineSnapshotWithDrive = drive_model::with_test_dos<MachineFixture>;

TEST_F(MachineSnapshotWithDrive, TheDrivesAreCaughtUpBeforeTheSave)
{
    write_roms();
    ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
    ASSERT_EQ(machine_init(), 0) << log_text();
    drive_context *ctx = drive_contexts[0];
    ASSERT_EQ(ctx->drive->enable, 1);
    interrupt_raise_reset(maincpu_int_status);
    // Ends 5000 clocks after a whole number of frames, so that time has passed since the drive was
    // last caught up.
    maincpu_run_for(3 * PAL_FRAME + 5000);

    struct seen {
        std::string file;
        CLOCK behind_before = 0, behind_after = 0;
        int result = -2;
    } s{dir_.file("drive.tsf")};
    ASSERT_EQ(interrupt_queue_trap(
                  [](uint16_t, void *data) {
                      auto *s = static_cast<seen *>(data);
                      const drive_context *ctx = drive_contexts[0];
                      // Measured inside the trap on both sides of the write, so no instruction
                      // runs in between and a drop to zero can only be the work of the save.
                      s->behind_before = maincpu_clk - ctx->cpu->last_main_clock;
                      s->result = c64_snapshot_write(s->file.c_str(), 0, 0, 0);
                      s->behind_after = maincpu_clk - ctx->cpu->last_main_clock;
                  },
                  &s),
              0);
    maincpu_run_for(1);
    ASSERT_EQ(s.result, 0) << log_text();
    // Without a lag before the save, the zero afterwards would prove nothing.
    EXPECT_GT(s.behind_before, 0u);
    EXPECT_EQ(s.behind_after, 0u);
}

}  // namespace

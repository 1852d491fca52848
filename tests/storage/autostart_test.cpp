// Autostart in the whole machine with the test KERNAL tests/roms/
// autostartkernal.s, which prints READY., echoes and logs every key it takes
// from the keyboard buffer, loads through the serial traps and jumps to the
// loaded program on RUN. The program of these tests marks its start in the
// colours and at $02.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "c64/keybuf.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/snapshot.h"
#include "storage/attach.h"
#include "storage/autostart.h"
#include "storage/diskimage/diskimage.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/tape/tap.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapeimage.h"
#include "storage/vdrive/vdriveinternal.h"
#include "support/machine_fixture.h"
#include "support/tap_file.h"

namespace {

// Three seconds of a PAL C64, 3 * 985248 cycles: the wait after a reset before anything is typed.
constexpr CLOCK START_DELAY = 2955744;
// One byte holds the count, so typed() can show at most 255 keys.
constexpr uint16_t TYPED_COUNT = 0x033F;
constexpr uint16_t TYPED = 0x0340;
constexpr uint16_t MARK = 0x0002;

// At $C000: green border and background, $A5 at $02, then a loop.
const std::vector<uint8_t> hello_program = {0x00, 0xC0, 0xA9, 0x05, 0x8D, 0x20, 0xD0, 0x8D, 0x21,
                                            0xD0, 0xA9, 0xA5, 0x85, 0x02, 0x4C, 0x0C, 0xC0};

// A D64 whose first file is the program, named "HELLO" with $A0 filler.
void write_hello_disk(const std::string &path)
{
    // A failed ASSERT leaves just this helper, not the caller; SetUp therefore calls it as its
    // last step.
    ASSERT_EQ(vdrive_create_image_file(path.c_str(), "HELLO DISK,01", DISK_IMAGE_TYPE_D64), 0);
    std::vector<uint8_t> image = read_bytes(path);
    ASSERT_EQ(image.size(), 174848u);
    const auto sector = [&](int track, int s) {
        // The formula holds up to track 18 because tracks 1 to 17 have 21 sectors each. Sector
        // 18/1 is block 17 * 21 + 1 = 358, at byte 91648; 17/0 is block 336, at byte 86016.
        return &image[static_cast<size_t>(((track - 1) * 21 + s) * 256)];
    };
    // 18/1 is the first directory sector. Its two link bytes are skipped, so entry[0] is the file
    // type of the first slot.
    uint8_t *entry = sector(18, 1) + 2;
    entry[0] = 0x82;  // a closed PRG
    // Track and sector of the first data block, 17/0, which is filled below.
    entry[1] = 17;
    entry[2] = 0;
    std::fill(entry + 3, entry + 19, 0xA0);
    std::copy_n("HELLO", 5, entry + 3);
    // Low byte of the file's length in blocks.
    entry[28] = 1;
    uint8_t *data = sector(17, 0);
    // A link track of 0 marks the last sector of a file, and the second byte is then the index of
    // the last byte in use. The 17 program bytes lie at 2 to 18, so it is 17 + 1 = 18.
    data[0] = 0;
    data[1] = static_cast<uint8_t>(hello_program.size() + 1);
    std::copy(hello_program.begin(), hello_program.end(), data + 2);
    write_bytes(path, image);
}

// Boots the whole machine with the test KERNAL up to READY. before each test and puts a fresh
// HELLO disk in the scratch directory. The tests then start something, let the CPU run, and judge
// the outcome by the key log, the screen, the resources and the captured log text.
class Autostart : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        ASSERT_EQ(attach_resources_init(), 0);
        ASSERT_EQ(fsdevice_resources_init(), 0);
        // Defaults come after the resources are registered and before the values below, which they
        // would otherwise overwrite. The true drive emulation setting of 1 that several tests rely
        // on is in place from here.
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("Directory", dir_.path().string().c_str()), 0);
        ASSERT_EQ(resource_set_value("WarpMode", 1), 0);
        kernal = rom("autostartkernal");
        ASSERT_EQ(kernal.size(), 8192u);
        // The ROM files have to exist before machine_init.
        write_roms();
        maincpu_clk = 0;
        ASSERT_EQ(machine_init(), 0) << log_text();
        // The CPU takes this reset when it first runs; 50000 cycles are enough for the KERNAL to
        // print its prompt.
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(50000);
        // A failure here skips the test body, so a test can count on a booted machine with READY.
        // on the top row.
        ASSERT_EQ(screen_line(0), "READY.");
        disk_ = dir_.file("hello.d64");
        write_hello_disk(disk_);
    }
    void TearDown() override
    {
        // Autostart and the key buffer go before the base class takes down its part, the fsdevice
        // resources after it.
        autostart_shutdown();
        keybuf_shutdown();
        MachineFixture::TearDown();
        fsdevice_resources_shutdown();
    }

    static std::string typed()
    {
        // The length comes from the count byte, not from a terminator, so RETURN shows up as \r
        // and a count of 0 gives an empty string.
        return std::string(reinterpret_cast<const char *>(mem_ram + TYPED), mem_ram[TYPED_COUNT]);
    }
    // Row y of the screen as ASCII (screen codes $01-$1A as letters).
    static std::string screen_line(int y)
    {
        std::string line;
        for (int x = 0; x < 40; ++x) {
            const uint8_t c = mem_ram[0x0400 + y * 40 + x];
            // Letters are the codes 1 to 26, so 18 becomes 'R'. Space, digits and the full stop
            // have the same code in ASCII and pass unchanged.
            line += c >= 1 && c <= 26 ? char('A' + c - 1) : char(c);
        }
        // Trailing blanks are cut. On a blank row find_last_not_of gives npos, npos + 1 wraps to 0
        // and the result is empty.
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
    // Runs in small steps until the condition holds or the cycles are spent.
    template <typename F>
    bool run_until(F done, CLOCK limit = 2 * START_DELAY)
    {
        // The condition is tested before each step and once more after the last, so a state
        // reached in the final step still counts. Stepping by 2000 cycles stops the machine soon
        // after the condition turns true, which lets a test act in the middle of a load. The
        // default limit is twice the start delay, in emulated time.
        for (CLOCK spent = 0; spent < limit; spent += 2000) {
            if (done()) {
                return true;
            }
            maincpu_run_for(2000);
        }
        return done();
    }
    bool logged(const std::string &text) { return log_text().find(text) != std::string::npos; }
    size_t times_logged(const std::string &text)
    {
        const std::string log = log_text();
        size_t n = 0;
        // The search goes on one character after each hit. Tests use the count to show that a
        // message came once and was not repeated on later frames.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    static int key(const char *name)
    {
        // Stays -1 if the resource cannot be read; the EXPECT then names it and the test goes on.
        int value = -1;
        EXPECT_EQ(resource_get_value(name, &value), 0) << name;
        return value;
    }
    bool program_started() const { return mem_ram[MARK] == 0xA5; }

    std::string disk_;
};

TEST_F(Autostart, ADiskProgramByNumberLoadsThroughTheTrapsAndRuns)
{
    ASSERT_EQ(key("DriveTrueEmulation"), 1);
    // Number 1 picks the first directory entry, so the name HELLO comes from the disk itself. The
    // final 0 asks for a run; 1 would load only.
    ASSERT_EQ(autostart_autodetect(disk_.c_str(), nullptr, 1, 0), 0);
    EXPECT_TRUE(logged("AUTOSTART: Resetting the machine to autostart 'HELLO'\n")) << log_text();
    EXPECT_TRUE(logged("`" + disk_ + "' recognized as disk image."));

    // The reset comes first; then the start delay runs again from 6.
    maincpu_run_for(1000);
    // A clock this low shows that the reset has happened and restarted the cycle count.
    ASSERT_LT(maincpu_clk, 10000u);
    // Together with the 1000 cycles above this ends 39000 cycles short of the start delay, so
    // nothing may have been typed yet.
    maincpu_run_for(START_DELAY - 40000);
    EXPECT_EQ(typed(), "");
    ASSERT_TRUE(run_until([&] { return program_started(); })) << typed() << log_text();
    // With the traps in use the command is RUN with a colon; the test without traps expects it
    // plain.
    EXPECT_EQ(typed(), "LOAD\"HELLO\",8,1\rRUN:\r");
    // The colour registers have four bits, so the upper half of the value read is masked off.
    EXPECT_EQ(mem_read(0xD020) & 0x0F, 5);
    EXPECT_TRUE(logged("Loading program 'HELLO'"));
    EXPECT_TRUE(logged("Turning true drive emulation off."));
    EXPECT_TRUE(logged("Turning true drive emulation on."));
    EXPECT_TRUE(logged("AUTOSTART: Starting program."));
    EXPECT_EQ(key("DriveTrueEmulation"), 1) << "the saved value is back";
}

TEST_F(Autostart, WithoutNameOrNumberDisksLoadTheFirstFile)
{
    // Neither a name nor a number is given, so the pattern '*' is typed and the drive picks the
    // first file.
    ASSERT_EQ(autostart_autodetect(disk_.c_str(), nullptr, 0, 1), 0);
    EXPECT_TRUE(logged("Resetting the machine to autostart '*'"));
    ASSERT_TRUE(run_until([&] { return logged("Program loaded."); })) << log_text();
    EXPECT_EQ(typed(), "LOAD\"*\",8,1\r") << "load only: no RUN";
    // About five more frames, in which a RUN typed by mistake would start the program.
    maincpu_run_for(100000);
    EXPECT_FALSE(program_started());
}

TEST_F(Autostart, TheDeviceEntryRunsWhatUnit8HoldsAndCanBeTurnedOff)
{
    // autostart_device takes no file name: the disk has to be in the unit beforehand.
    ASSERT_EQ(attach_disk(8, disk_.c_str()), 0);
    ASSERT_EQ(autostart_device(8), 0);
    EXPECT_TRUE(logged("Resetting the machine to autostart '*'"));
    ASSERT_TRUE(run_until([&] { return program_started(); })) << typed() << log_text();
    EXPECT_EQ(typed(), "LOAD\"*\",8,1\rRUN:\r");

    // A new log, so that the count at the end leaves out the messages of the first start.
    restart_log();
    ASSERT_EQ(autostart_device(8), 0);
    // Turned off before the CPU has run at all, while the new start is still pending.
    autostart_disable();
    EXPECT_TRUE(logged("AUTOSTART: Error - Turned off."));
    // Twenty PAL frames of 19656 cycles beyond the delay, long enough for a late LOAD or a second
    // switch of the drive emulation to show.
    maincpu_run_for(START_DELAY + 20 * 19656);
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(times_logged("Now turning true drive emulation on."), 1u) << log_text();
}

TEST_F(Autostart, WithoutTrapsLoadAndRunAreTypedAtOnceWithTrueDriveEmulationOn)
{
    // Both settings are the reverse of what this start needs or leaves behind, so the 1 read at
    // the end must come from autostart.
    ASSERT_EQ(resource_set_value("VirtualDevices", 0), 0);
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    ASSERT_EQ(autostart_disk(disk_.c_str(), "HELLO", 0, 0), 0);
    // The LOAD line has 16 characters and RUN with RETURN 4. Only the typing is checked here, not
    // the load.
    ASSERT_TRUE(run_until([&] { return typed().size() >= 20; })) << log_text();
    EXPECT_EQ(typed(), "LOAD\"HELLO\",8,1\rRUN\r");
    EXPECT_EQ(key("DriveTrueEmulation"), 1);
    EXPECT_TRUE(logged("Turning true drive emulation on."));
}

TEST_F(Autostart, OtherTextWhereReadyIsDueTurnsItOffOnce)
{
    ASSERT_EQ(autostart_autodetect(disk_.c_str(), nullptr, 0, 0), 0);
    // Half the delay: READY. is on the screen but has not been looked at yet.
    maincpu_run_for(START_DELAY / 2);
    // The line above the cursor now says something else.
    const uint16_t line = mem_ram[0xD1] | mem_ram[0xD2] << 8;
    for (int i = 0; i < 6; ++i) {
        // The remainder turns ASCII into screen codes: 'E' is 69 and gives 5, while '.' is 46 and
        // stays. $D1/$D2 point to the cursor's line, so 40 bytes back is the row above.
        mem_ram[line - 40 + i] = static_cast<uint8_t>("ERROR."[i] % 64);
    }
    ASSERT_TRUE(run_until([&] { return logged("AUTOSTART: Error - Turned off."); })) << log_text();
    EXPECT_EQ(typed(), "");
    maincpu_run_for(20 * 19656);
    EXPECT_EQ(times_logged("Now turning true drive emulation on."), 1u) << log_text();
    // The user's own choice stays.
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    maincpu_run_for(20 * 19656);
    EXPECT_EQ(key("DriveTrueEmulation"), 0);
    // The text stops before "on" or "off", so a switch either way would raise the count.
    EXPECT_EQ(times_logged("Now turning true drive emulation"), 1u);

    // A reset finds autostart turned off and leaves it so.
    machine_request_reset(MACHINE_RESET_SOFT);
    maincpu_run_for(START_DELAY + 100000);
    EXPECT_EQ(times_logged("Turned off."), 1u);
    EXPECT_EQ(typed(), "");
}

TEST_F(Autostart, AFileOfNoKnownKindIsRefusedAndTurnsItOffOnce)
{
    const std::string missing = dir_.file("missing.prg");
    EXPECT_EQ(autostart_autodetect(missing.c_str(), nullptr, 0, 0), -1);
    EXPECT_TRUE(logged("AUTOSTART: Error - Cannot open `" + missing + "'."));
    EXPECT_TRUE(logged("AUTOSTART: Error - `" + missing + "' is not a valid file."));
    EXPECT_EQ(autostart_autodetect(nullptr, nullptr, 0, 0), -1);
    // Refusal happens at once, but the resource is put back while the machine runs, so it needs
    // these cycles to show.
    maincpu_run_for(START_DELAY + 20 * 19656);
    // No disk step saved a value: the turned-off state puts 0 back, once.
    EXPECT_EQ(times_logged("Now turning true drive emulation off."), 1u) << log_text();
    EXPECT_EQ(key("DriveTrueEmulation"), 0);
    // Unit 9 is refused, where unit 8 is accepted with a disk in it.
    EXPECT_EQ(autostart_device(9), -1);
}

TEST_F(Autostart, AUserResetDuringTheLoadRestoresTrueDriveEmulation)
{
    ASSERT_EQ(autostart_autodetect(disk_.c_str(), "HELLO", 0, 0), 0);
    // Stops in the middle of the start: the load has begun and the drive emulation is off for the
    // traps.
    ASSERT_TRUE(run_until([&] { return logged("Loading program 'HELLO'"); }));
    EXPECT_EQ(key("DriveTrueEmulation"), 0);
    machine_request_reset(MACHINE_RESET_SOFT);
    maincpu_run_for(100000);
    EXPECT_TRUE(logged("AUTOSTART: Turned off.\n")) << log_text();
    // The two texts differ in the word Error: a reset by the user ends the start without being
    // reported as a failure.
    EXPECT_FALSE(logged("Error - Turned off."));
    EXPECT_FALSE(logged("Starting program."));
    EXPECT_EQ(key("DriveTrueEmulation"), 1);

    // The user's own load later types nothing after it.
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    // Keys still queued must be taken from the buffer first, or they would mix with the ones fed
    // below.
    ASSERT_TRUE(
        run_until([&] { return keybuf_is_empty() && typed().find('\r') != std::string::npos; }));
    // Emptying the log leaves just the user's own line to compare with.
    mem_ram[TYPED_COUNT] = 0;
    ASSERT_EQ(keybuf_feed("LOAD\"HELLO\",8,1\r"), 0);
    ASSERT_TRUE(run_until([&] { return mem_ram[0x0335] == 0xC0; }, START_DELAY));
    maincpu_run_for(10 * 19656);
    EXPECT_EQ(typed(), "LOAD\"HELLO\",8,1\r");
    EXPECT_FALSE(program_started());
}

TEST_F(Autostart, AProgramFileServesItsDirectoryAndTypesItsName)
{
    const std::string folder = dir_.file("programs");
    std::filesystem::create_directories(folder);
    const std::string prg = (std::filesystem::path(folder) / "hello.prg").string();
    write_bytes(prg, hello_program);
    // This and the next setting are turned off so that the checks for 1 below prove autostart
    // switches them on.
    ASSERT_EQ(resource_set_value("VirtualDevices", 0), 0);
    ASSERT_EQ(resource_set_value("FSDevice8ConvertP00", 0), 0);
    // A disk in unit 8 beforehand makes its removal visible.
    ASSERT_EQ(attach_disk(8, disk_.c_str()), 0);

    ASSERT_EQ(autostart_autodetect(prg.c_str(), nullptr, 0, 0), 0);
    EXPECT_TRUE(logged("`" + prg + "' recognized as program/p00 file."));
    EXPECT_TRUE(logged("Preparing to load PRG file `" + prg + "'."));
    EXPECT_EQ(std::string(fsdevice_get_path(8)), folder);
    EXPECT_EQ(key("VirtualDevices"), 1);
    EXPECT_EQ(key("FSDevice8ConvertP00"), 1);
    EXPECT_EQ(key("DriveTrueEmulation"), 0);
    EXPECT_EQ(attach_get_image_name(8), nullptr) << "unit 8 detached";
    ASSERT_TRUE(run_until([&] { return program_started(); })) << typed() << log_text();
    // The host file name is typed in capitals and keeps its extension.
    EXPECT_EQ(typed(), "LOAD\"HELLO.PRG\",8,1\rRUN:\r");
}

TEST_F(Autostart, AP00FileTypesItsHeaderName)
{
    std::vector<uint8_t> p00 = {'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'G', 'R', 'E', 'E', 'T'};
    // A P00 header is 26 bytes: the signature with its zero, 16 bytes of name, a zero and the
    // record size. The program with its load address follows.
    p00.resize(26, 0);
    p00.insert(p00.end(), hello_program.begin(), hello_program.end());
    const std::string name = dir_.file("greet.p00");
    write_bytes(name, p00);
    ASSERT_EQ(autostart_prg(name.c_str(), 0), 0);
    ASSERT_TRUE(run_until([&] { return program_started(); })) << typed() << log_text();
    // Had the host name been used, .P00 would be part of it.
    EXPECT_EQ(typed(), "LOAD\"GREET\",8,1\rRUN:\r");
}

TEST_F(Autostart, ATapWaitsForPressPlayThenPressesIt)
{
    tap_writer w;
    w.cbm_program("ONE", 0x0801, {1, 2, 3});
    w.cbm_program("TWO", 0x0801, {4, 5, 6});
    const std::string tap = dir_.file("two.tap");
    write_bytes(tap, w.file());

    // Number 2 counts from 1, while current_file below counts from 0 and so reads 1.
    ASSERT_EQ(autostart_autodetect(tap.c_str(), nullptr, 2, 0), 0);
    EXPECT_TRUE(logged("`" + tap + "' recognized as tape image."));
    EXPECT_TRUE(logged("Resetting the machine to autostart '*'")) << "the number drops the name";
    maincpu_run_for(1000);
    ASSERT_LT(maincpu_clk, 10000u);
    tape_image *image = tape_get_image();
    ASSERT_NE(image->tap, nullptr);
    EXPECT_EQ(image->tap->current_file, 1) << "the reset keeps the position";

    ASSERT_TRUE(run_until([&] { return screen_line(2) == "PRESS PLAY ON TAPE"; })) << log_text();
    EXPECT_EQ(typed(), "LOAD\r");
    ASSERT_TRUE(run_until([&] { return logged("Starting program."); })) << log_text();
    EXPECT_EQ(image->tap->mode, 1) << "playing";
    // The log line comes before the KERNAL has taken all of RUN, so the test waits for 5 + 4
    // characters.
    ASSERT_TRUE(run_until([&] { return typed().size() == 9; }));
    EXPECT_EQ(typed(), "LOAD\rRUN\r");
}

TEST_F(Autostart, ATapeLoadWithANameTypesIt)
{
    tap_writer w;
    w.cbm_program("ONE", 0x0801, {1, 2, 3});
    const std::string tap = dir_.file("one.tap");
    write_bytes(tap, w.file());
    ASSERT_EQ(autostart_tape(tap.c_str(), "ONE", 0, 1), 0);
    // -1 stands before the first program.
    EXPECT_EQ(tape_get_image()->tap->current_file, -1) << "rewound";
    ASSERT_TRUE(run_until([&] { return logged("Program loaded."); })) << log_text();
    maincpu_run_for(10 * 19656);
    EXPECT_EQ(typed(), "LOAD\"ONE\"\r") << "load only";
}

TEST_F(Autostart, ASnapshotIsRecognisedAndADamagedOneReported)
{
    const std::string name = dir_.file("header.tsf");
    // Closed without any module, the file has a valid header and nothing to restore.
    snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(snapshot_close(s), 0);
    // Success here covers the header alone; the failure to restore comes later, once the machine
    // has reached READY.
    ASSERT_EQ(autostart_autodetect(name.c_str(), nullptr, 0, 0), 0);
    EXPECT_TRUE(logged("Loading snapshot file `" + name + "'."));
    EXPECT_TRUE(logged("`" + name + "' recognized as snapshot image."));
    EXPECT_TRUE(logged("Resetting the machine to autostart '" + name + "'"));
    ASSERT_TRUE(run_until([&] { return logged("Cannot load snapshot file."); })) << log_text();
    EXPECT_TRUE(logged("Restoring snapshot."));
    EXPECT_EQ(typed(), "");

    const std::string other = dir_.file("other.tsf");
    // A header for another machine is refused at once, without a reset.
    s = snapshot_create(other.c_str(), 1, 0, "PET");
    ASSERT_EQ(snapshot_close(s), 0);
    EXPECT_EQ(autostart_snapshot(other.c_str()), -1);
}

TEST_F(Autostart, ASnapshotIsRestoredAfterReady)
{
    const std::string name = dir_.file("state.tsf");
    // Differs from the $A5 of the program, so the two cannot be confused.
    mem_ram[MARK] = 0x5A;
    if (c64_snapshot_write(name.c_str(), 0, 0, 0) < 0) {
        GTEST_SKIP() << "the machine snapshot cannot be written yet";
    }
    ASSERT_EQ(autostart_snapshot(name.c_str()), 0);
    maincpu_run_for(1000);
    // With $5A gone from RAM, finding it again at the end can come from nowhere but the snapshot.
    EXPECT_NE(mem_ram[MARK], 0x5A) << "the reset filled RAM";
    ASSERT_TRUE(run_until([&] { return logged("Restoring snapshot."); }));
    maincpu_run_for(19656);
    EXPECT_FALSE(logged("Cannot load snapshot file.")) << log_text();
    EXPECT_EQ(mem_ram[MARK], 0x5A);
}

// Uses no machine fixture: the start delay of 0 is enough to refuse each way of starting. x.d64 is
// never created, and the logged reason is the setup, not the file.
TEST(AutostartSetup, WithoutAStartDelayNothingStarts)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    ASSERT_EQ(autostart_init(0, 1, 0xCC, 0xD1, 0xD3, 0xD5), 0);
    EXPECT_EQ(autostart_autodetect("x.d64", nullptr, 0, 0), -1);
    EXPECT_EQ(autostart_disk("x.d64", nullptr, 0, 0), -1);
    EXPECT_EQ(autostart_device(8), -1);
    EXPECT_NE(log.text().find("AUTOSTART: Error - Autostart is not available on this setup."),
              std::string::npos)
        << log.text();
    autostart_shutdown();
}

}  // namespace

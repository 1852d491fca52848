/*
 * Loads small text keymaps, presses host keys by scan code and checks which positions of the
 * emulated key matrix become live. A test normally calls init_with, presses or releases keys, lets
 * settle run past the keyboard delay and compares live_keys with the expected positions. Other
 * tests write the keymap back to a file and compare its text, or search the captured log for
 * messages about bad lines. The resources must exist before a keymap file can be set, and the
 * matrix hook is installed after keyboard_init, recording its calls in hook_calls.
 */
#include "c64/keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "c64/c64keyboard.h"
#include "c64/joystick.h"
#include "core/interrupt.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "support/input_fixture.h"
#include "support/scratch_files.h"

namespace {

// Holds a copy of the row words for each hook call. It lives outside the fixture because the hook
// is a lambda without captures, which cannot reach members; SetUp empties it so that calls from
// one test do not count in the next.
std::vector<std::vector<uint32_t>> hook_calls;

// A small map: C64 shift keys at their matrix places, a virtual right shift,
// and a few keys of every shift kind.
constexpr const char *BASE_MAP = R"(# test map
!CLEAR
!LSHIFT 1 7
!RSHIFT 6 4
!VSHIFT RSHIFT

42 1 7 2
54 6 4 4
30 1 2 8
45 2 7 0
90 0 7 1
  31:1,5,8
)";

class Keyboard : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        // Capture starts before the keyboard is set up, so messages from loading a keymap are in
        // the log when a test reads it.
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        hook_calls.clear();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(keyboard_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // A fixed seed makes std::rand repeat its sequence, so a delay drawn from it does not
        // differ between runs.
        std::srand(7);
    }

    void TearDown() override
    {
        // These run even when a test never called joystick_init, and again after
        // DefaultKeymapsLoad has already shut the keyboard down, so both shutdowns must accept
        // having nothing to do.
        keyboard_shutdown();
        joystick_shutdown();
        resource_free_registry();
        keyboard_resources_shutdown();
        log_.reset();
        MainTimingFixture::TearDown();
    }

    std::string write_map(const std::string &name, const std::string &text)
    {
        const std::string path = dir_.file(name);
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is handed to the keymap loader.
        std::ofstream(path) << text;
        return path;
    }

    // The keyboard initialised with the text as its positional keymap.
    void init_with(const std::string &text)
    {
        // A failed ASSERT here returns from init_with but not from the calling test, which then
        // carries on with the keyboard uninitialised.
        ASSERT_EQ(resource_set_value("KeymapPosFile", write_map("pos.tkm", text).c_str()), 0);
        keyboard_init();
        keyboard_set_matrix_hook(
            [](const uint32_t *rows) { hook_calls.emplace_back(rows, rows + KBD_ROWS); });
    }

    static std::string read_text(const std::string &path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Long enough for any keyboard delay (0 to 16383 cycles).
    static void settle() { run_cycles(0x4000); }

    // The pressed positions of the live matrix, both views checked to agree.
    static std::vector<std::pair<int, int>> live_keys()
    {
        // The matrix is stored twice, as column bits per row and as row bits per column, and a
        // change must update both. The loops test 32 bits, not just the valid ones, so that a
        // stray bit beyond the matrix is reported; the inner range checks then keep it from
        // indexing past the other array. Positions come out by row and then by column, and
        // expected lists must use that order: {1, 2} before {1, 7}.
        const keyboard_matrix &m = keyboard_live_matrix();
        std::vector<std::pair<int, int>> keys;
        for (int r = 0; r < KBD_ROWS; r++) {
            for (int c = 0; c < 32; c++) {
                if (m.rows[r] & (1u << c)) {
                    keys.emplace_back(r, c);
                    EXPECT_LT(c, KBD_COLS);
                    if (c < KBD_COLS) {
                        EXPECT_TRUE(m.columns[c] & (1u << r)) << r << "/" << c;
                    }
                }
            }
        }
        for (int c = 0; c < KBD_COLS; c++) {
            for (int r = 0; r < 32; r++) {
                if (m.columns[c] & (1u << r)) {
                    EXPECT_LT(r, KBD_ROWS);
                    if (r < KBD_ROWS) {
                        EXPECT_TRUE(m.rows[r] & (1u << c)) << r << "/" << c;
                    }
                }
            }
        }
        return keys;
    }

    using Keys = std::vector<std::pair<int, int>>;

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
};

TEST_F(Keyboard, WrittenKeymapReadsBackToTheSameMap)
{
    // Negative rows mark special keys: -1 and -2 are the joystick keysets, -3 the RESTORE keys, -4
    // the 40/80 and CAPS keys. They need no shift flag. Key 16 is given before 17 here, but the
    // writer orders a keyset by its key number, so 17 -1 0 comes out first.
    init_with(std::string(BASE_MAP) +
              "16 -1 8\n17 -1 0\n72 -2 5\n91 -3 0\n88 -3 1\n87 -4 0\n58 -4 1\n");
    const std::string first = dir_.file("first.tkm");
    ASSERT_EQ(keyboard_keymap_write_file(first.c_str()), 0);
    // Loading the written file and writing it again shows that the reader understands what the
    // writer produces; comparing the two texts alone would not show that the content is right,
    // hence the checks on expected blocks below.
    ASSERT_EQ(resource_set_value("KeymapPosFile", first.c_str()), 0) << "the active file reloads";
    const std::string second = dir_.file("second.tkm");
    ASSERT_EQ(keyboard_keymap_write_file(second.c_str()), 0);
    const std::string text = read_text(first);
    EXPECT_EQ(text, read_text(second));

    std::istringstream lines(text);
    std::string line;
    int comment_lines = 0;
    while (std::getline(lines, line) && !line.empty()) {
        EXPECT_EQ(line[0], '#');
        comment_lines++;
    }
    EXPECT_EQ(comment_lines, 32);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("# TAVO keyboard mapping file\n#\n# A Keyboard map is read in as patch to "
                         "the current map.\n",
                         0),
              0u);
    for (const char *expected :
         {"# '!UNDEF keysym'        remove keysym from table\n",
          "# 'keysym -4 1' CAPS (ASCII/DIN) key\n#\n\n",
          "\n!CLEAR\n!LSHIFT 1 7\n!RSHIFT 6 4\n!VSHIFT RSHIFT\n\n",
          "42 1 7 2\n54 6 4 4\n30 1 2 8\n45 2 7 0\n90 0 7 1\n31 1 5 8\n\n",
          "#\n# Joystick 1\n#\n17 -1 0\n16 -1 8\n\n", "#\n# Joystick 2\n#\n72 -2 5\n\n",
          "#\n# Restore key mappings\n#\n91 -3 0\n88 -3 1\n\n",
          "#\n# 40/80 column key mapping\n#\n87 -4 0\n\n",
          "#\n# CAPS (ASCII/DIN) key mapping\n#\n58 -4 1\n\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST_F(Keyboard, WriterFailsWithoutAFile)
{
    init_with(BASE_MAP);
    EXPECT_EQ(keyboard_keymap_write_file(nullptr), -1);
    EXPECT_EQ(keyboard_keymap_write_file(dir_.file("no/such/dir/map.tkm").c_str()), -1);
}

TEST_F(Keyboard, BadLinesAreLoggedAndSkipped)
{
    // Row -5 is below the special rows, keyset key 10 is past 9, and RESTORE has only the numbers
    // 0 and 1. The entry for 46 lacks its column and the one for 47 its shift flag, which a matrix
    // position needs. A bad line must not stop the ones after it, so 48 comes last.
    init_with("30 -5 2\n-7 1 1 0\n44 -1 10\n44 -3 2\n0 1 1 0\n46 2\n47 3 7\n48 3 4 8\n");
    const std::string log = log_->text();
    EXPECT_NE(log.find("Bad row/column value (-5/2) for keysym `30'."), std::string::npos) << log;
    EXPECT_NE(log.find("Bad row/column value (-1/10) for keysym `44'."), std::string::npos) << log;
    EXPECT_NE(log.find("Bad row/column value (-3/2) for keysym `44'."), std::string::npos) << log;
    EXPECT_NE(log.find("Could not find key `-7'!"), std::string::npos) << log;
    EXPECT_NE(log.find("Loading keymap `"), std::string::npos) << log;

    const std::string out = dir_.file("out.tkm");
    ASSERT_EQ(keyboard_keymap_write_file(out.c_str()), 0);
    const std::string text = read_text(out);
    EXPECT_NE(text.find("\n48 3 4 8\n\n"), std::string::npos) << "only the complete line is kept:\n"
                                                              << text;
    EXPECT_EQ(text.find("\n0 1 1 0"), std::string::npos);
    EXPECT_EQ(text.find("\n47 "), std::string::npos);
    EXPECT_EQ(text.find("\n46 "), std::string::npos);
}

TEST_F(Keyboard, PositionsOutsideTheMatrixWriteNothing)
{
    // The two shift keys are placed outside the matrix as well. Key 30 has flag 8, which takes
    // over a held shift, so with 42 and 54 down it would also show a shift position if those
    // places were not refused.
    init_with("!LSHIFT 20 3\n!RSHIFT 2 9\n42 20 3 2\n54 2 9 4\n40 16 0 8\n41 0 8 8\n43 3 -1 8\n30 "
              "1 2 8\n");
    for (int code : {42, 54, 40, 41, 43, 30}) {
        keyboard_host_key_down(code);
    }
    settle();
    EXPECT_EQ(live_keys(), (Keys{{1, 2}}));

    struct Bad {
        int row, column;
    };
    // Covers the first value past each edge and one far outside. Key 30 is still held from above,
    // so 1/2 must stay the only live position after both the delayed and the immediate call.
    for (Bad b : {Bad{16, 0}, Bad{-1, 0}, Bad{0, 8}, Bad{0, -1}, Bad{1000, 1000}}) {
        SCOPED_TRACE(std::to_string(b.row) + "/" + std::to_string(b.column));
        EXPECT_EQ(keyboard_set_key_delayed(b.row, b.column, 1), -1);
        keyboard_set_key_now(b.row, b.column, 1);
        settle();
        EXPECT_EQ(live_keys(), (Keys{{1, 2}}));
    }
    // The last valid position, showing that the limits do not refuse one too many.
    EXPECT_EQ(keyboard_set_key_delayed(15, 7, 1), 0);
    settle();
    EXPECT_EQ(live_keys(), (Keys{{1, 2}, {15, 7}}));
}

TEST_F(Keyboard, ChangesBecomeLiveTogetherAfterTheDelay)
{
    init_with(BASE_MAP);
    keyboard_host_key_down(30);
    keyboard_host_key_down(45);
    EXPECT_TRUE(live_keys().empty()) << "nothing is live before the alarm";
    settle();
    EXPECT_EQ(live_keys(), (Keys{{1, 2}, {2, 7}}));
    // Two presses share one alarm, so the hook runs once with both keys in its rows. The row is
    // the index and the column the bit: key 30 at 1/2 sets bit 2 of row 1.
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0][1], 1u << 2);
    EXPECT_EQ(hook_calls[0][2], 1u << 7);
}

TEST_F(Keyboard, PressAndReleaseBeforeTheAlarmNeverBecomeLive)
{
    init_with(BASE_MAP);
    keyboard_host_key_down(30);
    run_cycles(1);
    keyboard_host_key_up(30);
    settle();
    EXPECT_TRUE(live_keys().empty());
    // The hook still runs once, with an empty matrix, so a call does not mean that a key is down.
    ASSERT_EQ(hook_calls.size(), 1u) << "the release moved the one alarm";
}

TEST_F(Keyboard, ShiftFlags)
{
    init_with(BASE_MAP);
    // Positions from BASE_MAP, named to keep the expected lists readable.
    const std::pair<int, int> lshift{1, 7}, rshift{6, 4}, x{2, 7}, a{1, 2}, crsr{0, 7};

    keyboard_host_key_down(42);  // host left shift
    // The held host shift is remembered apart from the matrix: flag 0 takes 1/7 out while key 45
    // is down, and releasing 45 puts it back because 42 was never released.
    keyboard_host_key_down(45);  // flag 0: the C64 sees it unshifted
    settle();
    EXPECT_EQ(live_keys(), (Keys{x}));
    keyboard_host_key_up(45);
    settle();
    EXPECT_EQ(live_keys(), (Keys{lshift})) << "release restores the held shift";
    keyboard_host_key_down(30);  // flag 8: takes the held shift
    settle();
    EXPECT_EQ(live_keys(), (Keys{a, lshift}));
    keyboard_host_key_up(30);
    keyboard_host_key_up(42);
    settle();
    EXPECT_TRUE(live_keys().empty());

    keyboard_host_key_down(90);  // flag 1 with the right shift as virtual shift
    settle();
    EXPECT_EQ(live_keys(), (Keys{crsr, rshift}));
    keyboard_host_key_up(90);
    settle();
    EXPECT_TRUE(live_keys().empty());

    // Key 90 adds its virtual shift at 6/4, where the host right shift already is. Releasing 90
    // must not lift that position while 54 is still down.
    keyboard_host_key_down(54);  // host right shift held through a virtual shift
    keyboard_host_key_down(90);
    keyboard_host_key_up(90);
    settle();
    EXPECT_EQ(live_keys(), (Keys{rshift}));
}

TEST_F(Keyboard, UndefMovesTheLastEntryAndIncludePatches)
{
    // The table holds 42, 54, 30, 45, 90, 31. Removing 45 moves the last entry, 31, into its
    // place; 999 is not in the table and changes nothing; 50 is appended; and 30, already present,
    // is changed where it stands. That gives 42, 54, 30, 31, 90, 50. The included file has no
    // !CLEAR, so the other entries stay.
    const std::string extra = write_map("extra.tkm", "!UNDEF 45\n!UNDEF 999\n50 4 4 8\n30 7 7 0\n");
    init_with(std::string(BASE_MAP) + "!INCLUDE " + extra + "\n");
    const std::string out = dir_.file("out.tkm");
    ASSERT_EQ(keyboard_keymap_write_file(out.c_str()), 0);
    EXPECT_NE(
        read_text(out).find("\n42 1 7 2\n54 6 4 4\n30 7 7 0\n31 1 5 8\n90 0 7 1\n50 4 4 8\n\n"),
        std::string::npos)
        << read_text(out);
}

TEST_F(Keyboard, TableGrowsPastItsFirstRoom)
{
    std::string text = "!CLEAR\n";
    for (int code = 1; code <= 400; code++) {
        text += std::to_string(code) + " " + std::to_string(code % 8) + " " +
                std::to_string(code % 7) + " 8\n";
    }
    init_with(text);
    // The last key added must still be found after the table has grown: 400 % 8 is row 0 and 400 %
    // 7 is column 1.
    keyboard_host_key_down(400);
    settle();
    EXPECT_EQ(live_keys(), (Keys{{0, 1}}));
}

TEST_F(Keyboard, ClearUnassignsTheSpecialKeys)
{
    int calls = 0;
    // The callback is a lambda without captures, and a static pointer is one thing it can use to
    // reach the local count.
    static int *counter;
    counter = &calls;
    // !CLEAR drops what came before it, the 40/80 key as well as the matrix entry for 30, so
    // neither press below may have an effect.
    init_with("87 -4 0\n30 1 2 8\n!CLEAR\n31 1 5 8\n");
    keyboard_set_4080_key_callback([] { ++*counter; });
    keyboard_host_key_down(87);
    keyboard_host_key_down(30);
    settle();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(live_keys().empty());
}

TEST_F(Keyboard, KeysetKeysOfTheKeymapDriveTheControlPorts)
{
    joystick_init();  // the host layer assigns keyset 1 to port 1, keyset 2 to port 2
    // Key 30 already has a matrix position in BASE_MAP; the later line turns it into fire of
    // keyset 2. Key 72 becomes up of keyset 1.
    init_with(std::string(BASE_MAP) + "72 -1 8\n30 -2 0\n");
    keyboard_host_key_down(72);
    keyboard_host_key_down(30);  // a keyset key never reaches the matrix
    settle();
    EXPECT_EQ(joystick_port_live(1), 0x01);
    EXPECT_EQ(joystick_port_live(2), 0x10);
    EXPECT_TRUE(live_keys().empty());

    keyboard_host_key_down(45);
    settle();
    // The host keys are still down here. Clearing acts without the keyboard delay, on the matrix
    // and on both ports, so no settle follows.
    keyboard_clear_all();
    EXPECT_TRUE(live_keys().empty());
    EXPECT_EQ(joystick_port_live(1), 0);
    EXPECT_EQ(joystick_port_live(2), 0);
}

TEST_F(Keyboard, RestoreKeysRaiseTheNmiUntilAClearUnassignsThem)
{
    c64_keyboard_init_restore();
    init_with("91 -3 0\n88 -3 1\n");
    keyboard_set_matrix_hook(nullptr);
    // Reports whether an NMI is pending and then removes it; otherwise the request from the first
    // RESTORE key would make the check of the second pass by itself.
    const auto take_nmi = [] {
        const bool pending = interrupt_pending(maincpu_int_status) & IK_NMI;
        maincpu_int_status->global_pending_int &= ~IK_NMI;
        return pending;
    };
    keyboard_host_key_down(91);
    EXPECT_TRUE(take_nmi());
    keyboard_host_key_up(91);
    keyboard_host_key_down(88);
    EXPECT_TRUE(take_nmi()) << "the second RESTORE key";
    keyboard_host_key_up(88);

    // Changing the file of the active keymap loads it at once, so its !CLEAR takes effect without
    // another keyboard_init.
    ASSERT_EQ(
        resource_set_value("KeymapPosFile", write_map("cleared.tkm", "!CLEAR\n30 1 2 8\n").c_str()),
        0);
    keyboard_host_key_down(91);
    EXPECT_FALSE(take_nmi());
    keyboard_host_key_up(91);
}

TEST_F(Keyboard, KeymapIndexReloadsAndRefusesWhatItCannotLoad)
{
    init_with(BASE_MAP);
    // Index 1 selects the positional file and 0 the symbolic one; 2 is out of range. A missing
    // file can be set for the inactive map, and the error appears when the index switches to it.
    // The failed switch must leave the index at 1.
    EXPECT_EQ(resource_set_value("KeymapIndex", 2), -1);
    ASSERT_EQ(resource_set_value("KeymapSymFile", dir_.file("missing.tkm").c_str()), 0)
        << "not the active map";
    EXPECT_EQ(resource_set_value("KeymapIndex", 0), -1);
    EXPECT_NE(log_->text().find("Cannot load keymap `" + dir_.file("missing.tkm") + "'."),
              std::string::npos);
    int index = -1;
    ASSERT_EQ(resource_get_value("KeymapIndex", &index), 0);
    EXPECT_EQ(index, 1);

    // This map has no !CLEAR, yet key 45 must be gone after the switch: selecting another keymap
    // starts from an empty table instead of patching the old one.
    ASSERT_EQ(resource_set_value("KeymapSymFile", write_map("sym.tkm", "30 3 3 8\n").c_str()), 0);
    ASSERT_EQ(resource_set_value("KeymapIndex", 0), 0);
    keyboard_host_key_down(30);
    keyboard_host_key_down(45);  // only in the old map: the table was replaced
    settle();
    EXPECT_EQ(live_keys(), (Keys{{3, 3}}));
}

TEST_F(Keyboard, ReplayedMatrixBecomesLiveAtOnce)
{
    init_with(BASE_MAP);
    uint32_t rows[KBD_ROWS] = {};
    // Bits are columns: 0x81 is columns 0 and 7 of row 0, and 0x02 below is column 1 of the last
    // row. There is no settle, since a replayed matrix does not wait for the alarm.
    rows[0] = 0x81;
    rows[15] = 0x02;
    keyboard_event_playback(0, rows);
    EXPECT_EQ(live_keys(), (Keys{{0, 0}, {0, 7}, {15, 1}}));
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0][0], 0x81u);
}

TEST_F(Keyboard, SnapshotKeepsTheLiveMatrix)
{
    init_with(BASE_MAP);
    // Set without the delay, because the snapshot stores the live matrix and no cycles run before
    // it is written.
    keyboard_set_key_now(3, 4, 1);
    keyboard_set_key_now(9, 0, 1);
    const std::string with = dir_.file("with.snap");
    snapshot *s = snapshot_create(with.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(keyboard_snapshot_write(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    const std::string without = dir_.file("without.snap");
    s = snapshot_create(without.c_str(), 1, 0, "C64");
    ASSERT_EQ(snapshot_close(s), 0);

    keyboard_clear_matrix();
    keyboard_set_key_now(5, 5, 1);
    uint8_t major, minor;
    // A snapshot without keyboard data reads successfully and keeps 5/5; the one with data then
    // replaces the whole matrix, so 5/5 must be gone afterwards.
    s = snapshot_open(without.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keyboard_snapshot_read(s), 0);
    snapshot_close(s);
    EXPECT_EQ(live_keys(), (Keys{{5, 5}}));

    s = snapshot_open(with.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keyboard_snapshot_read(s), 0);
    snapshot_close(s);
    EXPECT_EQ(live_keys(), (Keys{{3, 4}, {9, 0}}));
}

TEST_F(Keyboard, DefaultKeymapsLoad)
{
    for (const char *name : {"win_pos.tkm", "win_sym.tkm"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(TAVO_SOURCE_DIR "/data/C64/") + name;
        // Both files are loaded through the positional resource, which is the active one, so the
        // symbolic map is parsed without changing KeymapIndex.
        ASSERT_EQ(resource_set_value("KeymapPosFile", path.c_str()), 0);
        keyboard_init();
        EXPECT_EQ(log_->text().find("Bad row"), std::string::npos) << log_->text();
        EXPECT_EQ(log_->text().find("Could not find"), std::string::npos) << log_->text();
        keyboard_host_key_down(30);  // A
        keyboard_host_key_down(42);  // left shift
        settle();
        EXPECT_EQ(live_keys(), (Keys{{1, 2}, {1, 7}}));
        // The keys are released and the keyboard shut down so that the second map starts with
        // nothing held from the first.
        keyboard_host_key_up(30);
        keyboard_host_key_up(42);
        settle();
        keyboard_shutdown();
    }
}

}  // namespace

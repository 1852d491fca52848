// The save dialogs' file names and the console log they open.
#include "services/savedlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace {

// What a text-mode line feed becomes in the file.
#ifdef _WIN32
const std::string nl = "\r\n";
#else
// Expected after text that went through the log stream. The prepared first line is written as raw
// bytes and keeps its plain line feed on either platform.
const std::string nl = "\n";
#endif

TEST(SaveDialogs, NamesGetTheirExtensionUnlessTheyEndWithItInAnyCase)
{
    struct row {
        const char *chosen;
        const char *extension;
        const char *saved;
    };
    // Just the wanted extension counts as present: shot.bmp keeps its own ending and still gets
    // .png.
    const row rows[] = {
        {"snap", "tsf", "snap.tsf"},         {"SNAP.TSF", "tsf", "SNAP.TSF"},
        {"list", "tfp", "list.tfp"},         {"list.Tfp", "tfp", "list.Tfp"},
        {"log", "dbg", "log.dbg"},           {"shot", "png", "shot.png"},
        {"shot.bmp", "png", "shot.bmp.png"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(savedlg_file_name(r.chosen, r.extension), r.saved) << r.chosen;
    }
}

TEST(SaveDialogs, OptionsStartWithAppendTickedAndPersist)
{
    // The options are shared by the whole process, so the test resets them first to see the
    // starting values and again at the end for later tests.
    savedlg_reset();
    EXPECT_EQ(savedlg_current().log_append, 1);
    EXPECT_EQ(savedlg_current().snapshot_disks, 0);
    EXPECT_EQ(savedlg_current().snapshot_roms, 0);
    EXPECT_STREQ(savedlg_current().driver_name, "");
    // savedlg_current gives access to the shared options themselves, so a write through it shows
    // up in the next call.
    savedlg_current().snapshot_roms = 1;
    EXPECT_EQ(savedlg_current().snapshot_roms, 1);
    savedlg_reset();
}

TEST(SaveDialogs, ConsoleLogAppendsOrStartsAfresh)
{
    ScratchDir dir;
    // Has no extension, so savedlg_open_log has to add .dbg itself to reach the file prepared
    // below.
    const std::string chosen = dir.file("console");
    write_bytes(chosen + ".dbg", {'o', 'l', 'd', '\n'});

    std::string name;
    FILE *log = savedlg_open_log(chosen.c_str(), 1, &name);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(name, chosen + ".dbg");
    std::fputs("new\n", log);
    std::fclose(log);
    auto bytes = read_bytes(name);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("old\n") + "new" + nl);

    // With 0 instead of 1 the log starts empty, so both earlier lines are gone.
    log = savedlg_open_log(chosen.c_str(), 0, &name);
    ASSERT_NE(log, nullptr);
    std::fputs("only\n", log);
    std::fclose(log);
    bytes = read_bytes(name);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "only" + nl);

    // A log in a folder that does not exist cannot be opened.
    EXPECT_EQ(savedlg_open_log(dir.file("missing/console").c_str(), 1, &name), nullptr);
    // The name is filled in even though opening failed.
    EXPECT_EQ(name, dir.file("missing/console") + ".dbg");
}

}  // namespace

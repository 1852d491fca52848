/*
 * Tests a rotation of ten numbered snapshot files in which quicksnap0 is the oldest. A save has a
 * fixed order: scan the folder's names into a table, plan the deletes and renames that free a
 * slot, run those steps, then write the file the plan names. quick_save runs this chain on real
 * files in a scratch directory, while other tests stop after planning and look at the steps.
 * Failures are brought in by exchanging the delete or rename function.
 */
#include "services/quicksnap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/util.h"
#include "support/scratch_files.h"

namespace {

int host_remove(const char *path) { return fs_unlink(path); }
int host_rename(const char *from, const char *to) { return fs_rename(from, to); }
const quicksnap_files host_files = {host_remove, host_rename};

// One quick save into the folder: scan, plan, run the steps, then write the
// snapshot's stand-in (its text names the save). False when a step failed.
bool quick_save(const ScratchDir &dir, const std::string &text,
                const quicksnap_files &files = host_files)
{
    // The folder is scanned anew for each save, so the plan rests on the files present and not on
    // a table kept from the save before.
    quicksnap_table table;
    quicksnap_scan(dir.names(), &table);
    const quicksnap_plan plan = quicksnap_plan_save(&table);
    // The steps hold bare file names, so the folder is passed with a closing slash. Returning
    // before the write keeps a half-finished rotation from losing a snapshot that still has the
    // target name.
    if (!quicksnap_run_steps(plan, dir.path().string() + "/", files)) {
        return false;
    }
    write_bytes(dir.file(plan.name), std::vector<uint8_t>(text.begin(), text.end()));
    return true;
}

std::string text_of(const ScratchDir &dir, int digit)
{
    const auto bytes = read_bytes(dir.file("quicksnap" + std::to_string(digit) + ".tsf"));
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> all_ten()
{
    // Names with a single digit sort in numeric order, so the list compares with dir.names() as it
    // is.
    std::vector<std::string> names;
    for (int i = 0; i < quicksnap_slots; ++i) {
        names.push_back("quicksnap" + std::to_string(i) + ".tsf");
    }
    return names;
}

TEST(QuickSnapshot, TenSavesFillTheSlotsAndTheEleventhDropsTheOldest)
{
    ScratchDir dir;
    for (int save = 0; save < quicksnap_slots; ++save) {
        ASSERT_TRUE(quick_save(dir, "save" + std::to_string(save)));
        // The count grows by one with each save: nothing is dropped while a slot is free.
        EXPECT_EQ(dir.names().size(), size_t(save + 1));
    }
    EXPECT_EQ(dir.names(), all_ten());
    for (int i = 0; i < quicksnap_slots; ++i) {
        EXPECT_EQ(text_of(dir, i), "save" + std::to_string(i));
    }

    // The folder is full now. File 0 goes, files 1 to 9 each move down by one and the new file
    // takes 9, so slot i holds save i + 1.
    ASSERT_TRUE(quick_save(dir, "save10"));
    EXPECT_EQ(dir.names(), all_ten());
    for (int i = 0; i < quicksnap_slots; ++i) {
        EXPECT_EQ(text_of(dir, i), "save" + std::to_string(i + 1)) << i;
    }
}

TEST(QuickSnapshot, GapsBelowNineAreClosedBeforeTheWrite)
{
    quicksnap_table table;
    // Files 0, 2 and 9 close up to 0, 1 and 2, which leaves slot 3 for the save. The order of the
    // renames matters: 2 has to give up its name before 9 can take it.
    quicksnap_scan({"quicksnap0.tsf", "quicksnap2.tsf", "quicksnap9.tsf"}, &table);
    EXPECT_EQ(table.newest, 9);
    EXPECT_EQ(table.count, 3);
    const quicksnap_plan plan = quicksnap_plan_save(&table);
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].kind, quicksnap_step::kind::rename);
    EXPECT_EQ(plan.steps[0].from, "quicksnap2.tsf");
    EXPECT_EQ(plan.steps[0].to, "quicksnap1.tsf");
    EXPECT_EQ(plan.steps[1].from, "quicksnap9.tsf");
    EXPECT_EQ(plan.steps[1].to, "quicksnap2.tsf");
    EXPECT_EQ(plan.slot, 3);
    EXPECT_EQ(plan.name, "quicksnap3.tsf");
    // Planning changes the table as well: newest goes from 9 to 3, the slot about to be written,
    // before any step has run.
    EXPECT_EQ(table.newest, 3);
}

TEST(QuickSnapshot, MissingFileZeroIsFilledByTheFirstFileAbove)
{
    ScratchDir dir;
    write_bytes(dir.file("quicksnap4.tsf"), {'4'});
    write_bytes(dir.file("quicksnap9.tsf"), {'9'});
    ASSERT_TRUE(quick_save(dir, "new"));
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"quicksnap0.tsf", "quicksnap1.tsf", "quicksnap2.tsf"}));
    // The files keep their relative age while they move down: 4 becomes 0 and 9 becomes 1.
    EXPECT_EQ(text_of(dir, 0), "4");
    EXPECT_EQ(text_of(dir, 1), "9");
    EXPECT_EQ(text_of(dir, 2), "new");
}

TEST(QuickSnapshot, ScanTakesOnlyDigitNamesOfThePattern)
{
    quicksnap_table table;
    quicksnap_scan({"quicksnapA.tsf", "quicksnap3.tsf", "quicksnap12.tsf", "quicksnap5.tsx",
                    "xquicksnap6.tsf", "QUICKSNAP7.TSF", "quicksnap.tsf"},
                   &table);
    // Two names fit: one digit between the prefix and the extension, with letters in any case.
    // quicksnap12 has two digits and quicksnap has none.
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.newest, 7);
    EXPECT_TRUE(table.present[3]);
    EXPECT_EQ(table.names[7], "QUICKSNAP7.TSF");
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9}) {
        EXPECT_FALSE(table.present[i]) << i;
    }

    // Scanning into the table filled above shows that old entries are cleared; newest is -1 when
    // there is no file.
    quicksnap_scan({}, &table);
    EXPECT_EQ(table.newest, -1);
    EXPECT_EQ(table.count, 0);
    const quicksnap_plan first = quicksnap_plan_save(&table);
    EXPECT_TRUE(first.steps.empty());
    EXPECT_EQ(first.name, "quicksnap0.tsf");
}

TEST(QuickSnapshot, NextNameKeepsTheLettersOfTheNewestFile)
{
    quicksnap_table table;
    // A lone file 7 leads to slot 8 and is not renumbered to 0, as a higher slot is still free.
    // The capitals carry over into the new name.
    quicksnap_scan({"QUICKSNAP7.TSF"}, &table);
    EXPECT_EQ(quicksnap_plan_save(&table).name, "QUICKSNAP8.TSF");
}

// A failing step stops the save before anything else changes: no file is
// overwritten and the oldest snapshots are not the ones kept.
int refuse_remove(const char *) { return -1; }
// Counts rename calls, refused ones included. Both functions below share it, so it is cleared
// before each measured save.
int renames_seen = 0;
int count_rename(const char *from, const char *to)
{
    ++renames_seen;
    return fs_rename(from, to);
}
int refuse_third_rename(const char *from, const char *to)
{
    // The count goes up first, so calls one and two rename the file and call three returns -1
    // without touching it.
    return ++renames_seen == 3 ? -1 : fs_rename(from, to);
}

TEST(QuickSnapshot, FailedDeleteOrRenameWritesNothing)
{
    struct row {
        const char *what;
        quicksnap_files files;
        int renames;
    };
    const row rows[] = {
        {"delete of file 0 fails", {refuse_remove, count_rename}, 0},
        {"third rename fails", {host_remove, refuse_third_rename}, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ScratchDir dir;
        for (int i = 0; i < quicksnap_slots; ++i) {
            ASSERT_TRUE(quick_save(dir, "save" + std::to_string(i)));
        }
        renames_seen = 0;
        EXPECT_FALSE(quick_save(dir, "save10", r.files));
        EXPECT_EQ(renames_seen, r.renames);
        for (const std::string &name : dir.names()) {
            // After a failed third rename some files have moved already, so the check is limited
            // to what holds in both rows: the new text is nowhere.
            const auto bytes = read_bytes(dir.file(name));
            EXPECT_NE(std::string(bytes.begin(), bytes.end()), "save10") << name;
        }
        // With the delete refused no rename was tried, so the ten files keep their names and
        // texts.
        if (r.renames == 0) {
            EXPECT_EQ(dir.names(), all_ten());
            for (int i = 0; i < quicksnap_slots; ++i) {
                EXPECT_EQ(text_of(dir, i), "save" + std::to_string(i));
            }
        }
    }
}

}  // namespace

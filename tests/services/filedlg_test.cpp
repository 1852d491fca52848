// The file dialogs' decisions: filter lists and their history, the keys and
// names each style remembers, Create Image's names and types, the preview
// lines and the string routines.
#include "services/filedlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"

namespace {

// The list as the system dialog reads it: strings up to the empty one.
std::vector<std::string> filter_strings(const char *text)
{
    // Moves from string to string by skipping the text and its NUL. The list must end with an
    // empty string, otherwise the loop would run past the buffer.
    std::vector<std::string> strings;
    for (const char *p = text; *p != '\0'; p += std::strlen(p) + 1) {
        strings.emplace_back(p);
    }
    return strings;
}

// Builds a dialog's filter list and returns its preselected index.
int preselect(unsigned int mask)
{
    // The builder allocates the text and the caller has to free it, even when only the index is
    // wanted.
    int index = -1;
    char *text = filedlg_build_filter(mask, &index);
    mem_free(text);
    return index;
}

// One dialog that closes with the final filter index.
void close_with(unsigned int mask, int final_index)
{
    // filedlg_record_filter is given no mask, so the index has meaning only against the list built
    // just before. Leaving out this call would record against an earlier dialog's filters.
    preselect(mask);
    filedlg_record_filter(final_index);
}

// The filter history and the remembered names are kept outside the fixture, so they would leak
// from test to test. filedlg_shutdown resets them on both sides of each test.
class FileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        filedlg_shutdown();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        // The tests also use the event snapshot keys, which start_dirs does not contain, so the
        // event resources are registered as well.
        ASSERT_EQ(event_resources_init(), 0);
        ASSERT_EQ(resource_register_table(start_dirs), 0);
    }
    void TearDown() override
    {
        filedlg_shutdown();
        resource_free_registry();
        // The strings are static and outlive the test object. They are freed after the registry
        // that refers to them, and reset to null so that the next test does not meet a dangling
        // pointer.
        for (char *&dir : dirs) {
            mem_free(dir);
            dir = nullptr;
        }
    }

    // Returns "<unset>" for a failed lookup or a null value, which keeps both apart from a key
    // that holds an empty string.
    static std::string key(const char *name)
    {
        const char *value = nullptr;
        return resource_get_value(name, &value) == 0 && value ? value : "<unset>";
    }

    static int set_dir(const char *value, int index)
    {
        return str_assign_copy(&dirs[index], value);
    }

    // Static because start_dirs, itself static, stores the addresses of these slots.
    static inline char *dirs[6] = {};
    static inline const resource_declaration start_dirs[] = {
        resource_string("InitialDefaultDir", "", &dirs[0], set_dir, 0),
        resource_string("InitialTapeDir", "", &dirs[1], set_dir, 1),
        resource_string("InitialDiskDir", "", &dirs[2], set_dir, 2),
        resource_string("InitialAutostartDir", "", &dirs[3], set_dir, 3),
        resource_string("InitialCartDir", "", &dirs[4], set_dir, 4),
        resource_string("InitialSnapshotDir", "", &dirs[5], set_dir, 5),
        RESOURCE_END,
    };
};

TEST_F(FileDialog, FilterListHoldsTheMasksFiltersInBitOrderEachNulEnded)
{
    // 0x29 has bits 0, 3 and 5 set, so three filters appear in that order, each as a description
    // followed by its patterns.
    int index = 0;
    char *text = filedlg_build_filter(0x29, &index);
    const std::vector<std::string> expected = {
        "All files (*.*)",
        "*.*",
        "Disk image files (*.d64;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.qdi)",
        "*.d64;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.qdi",
        "Zipped files (*.zip;*.bz2;*.gz;*.d6z;*.d7z;*.d8z;*.g6z;*.g4z;*.qdz)",
        "*.zip;*.bz2;*.gz;*.d6z;*.d7z;*.d8z;*.g6z;*.g4z;*.qdz",
    };
    EXPECT_EQ(filter_strings(text), expected);
    // Each string takes its length plus one NUL, so the byte after the sixth is where the list has
    // to be closed. A missing closing NUL would make a reader run on.
    size_t length = 0;
    for (const std::string &s : expected) {
        length += s.size() + 1;
    }
    EXPECT_EQ(text[length], '\0');  // the closing NUL
    EXPECT_EQ(index, 1);
    mem_free(text);

    // Every filter at once still fits, with its closing NUL.
    text = filedlg_build_filter(0x7FF, &index);
    // 0x7FF sets eleven bits, and two strings per filter make 22.
    EXPECT_EQ(filter_strings(text).size(), 22u);
    mem_free(text);
}

TEST_F(FileDialog, PreselectedFilterIsTheNewestOfTheHistoryInTheMask)
{
    // One earlier dialog. The index counts from one among the filters of that dialog's own mask,
    // so the same number can mean different filters.
    struct step {
        unsigned int mask;
        int final_index;  // the dialog closed showing this filter
    };
    struct row {
        const char *what;
        std::vector<step> history;
        unsigned int mask;
        int preselected;
    };
    // The history has to hold filter bits and not list indices. In mask 0x31 (bits 0, 4, 5) index
    // 2 is bit 4, which is the third filter of 0x39 (bits 0, 3, 4, 5), hence 3. In the last row
    // bits 2 and 8 are newer but not in the mask, so the older bit 3 wins and gives 2.
    const row rows[] = {
        {"no history", {}, 0x29, 1},
        {"disk filter then zipped", {{0x29, 2}, {0x29, 3}}, 0x29, 3},
        {"zipped then disk filter", {{0x29, 3}, {0x29, 2}}, 0x29, 2},
        {"only the flip-list filter", {{0x100, 1}}, 0x29, 1},
        {"tape filter from another mask", {{0x31, 2}}, 0x39, 3},
        {"newer entries outside the mask", {{0x29, 2}, {0x100, 1}, {0x05, 2}}, 0x39, 2},
    };
    for (const row &r : rows) {
        // Empties the history, so one row's dialogs do not influence the next.
        filedlg_shutdown();
        for (const step &s : r.history) {
            close_with(s.mask, s.final_index);
        }
        EXPECT_EQ(preselect(r.mask), r.preselected) << r.what;
    }
}

TEST_F(FileDialog, HistoryRecordsTheFinalFilterBitAndWrapsAfterEight)
{
    // Element 0 is the newest entry. Index 2 of mask 0x29 is bit 3, and index 3 is bit 5.
    close_with(0x29, 2);
    EXPECT_EQ(filedlg_filter_history()[0], 3);
    close_with(0x29, 3);
    EXPECT_EQ(filedlg_filter_history()[0], 5);
    // An index beyond the list records nothing.
    close_with(0x29, 4);
    EXPECT_EQ(filedlg_filter_history()[0], 5);

    // Eight newer entries push the disk filter out of the ring.
    close_with(0x29, 2);
    // Repeated filters are not merged: eight closings with bit 8 take up all eight places. Nothing
    // from mask 0x29 is left then, so the preselection returns to 1.
    for (int i = 0; i < 8; ++i) {
        close_with(0x100, 1);
    }
    EXPECT_EQ(filedlg_filter_history(), std::vector<int>(8, 8));
    EXPECT_EQ(preselect(0x29), 1);
}

TEST_F(FileDialog, AcceptingAnEventSnapshotStoresItsNameAndFolder)
{
    // Paths are built with the platform's separator, so the same expectations hold wherever the
    // tests run.
    const std::string sep(1, path_separator());
    const std::string folder = sep + "snaps";
    filedlg_accept(6, (folder + sep + "start.tsf").c_str());
    EXPECT_EQ(key("EventStartSnapshot"), "start.tsf");
    EXPECT_EQ(key("EventSnapshotDir"), folder + sep);  // the key adds the separator
    EXPECT_EQ(filedlg_initial_name(6), "start.tsf");
    EXPECT_EQ(filedlg_initial_dir(6), folder + sep);

    // The start and end snapshots share the folder key but have separate name keys, so accepting
    // an end snapshot must leave the start name alone.
    filedlg_accept(7, (folder + sep + "end.tsf").c_str());
    EXPECT_EQ(key("EventEndSnapshot"), "end.tsf");
    EXPECT_EQ(key("EventStartSnapshot"), "start.tsf");
}

TEST_F(FileDialog, EachStyleRemembersItsOwnNameAndFolder)
{
    const std::string sep(1, path_separator());
    // This style keeps its folder in a resource but has no name key, so the name lives in the
    // module and is gone after filedlg_shutdown. Its folder is stored without a trailing
    // separator, unlike the event folder.
    filedlg_accept(2, (sep + "disks" + sep + "game.d64").c_str());
    EXPECT_EQ(key("InitialDiskDir"), sep + "disks");
    EXPECT_EQ(filedlg_initial_name(2), "game.d64");
    EXPECT_EQ(filedlg_initial_name(1), "");
    EXPECT_EQ(filedlg_initial_dir(1), "");
    EXPECT_EQ(filedlg_initial_dir(2), sep + "disks");

    filedlg_shutdown();
    EXPECT_EQ(filedlg_initial_name(2), "");
}

TEST_F(FileDialog, InitialNameIsCutToTheFileBuffer)
{
    // Covers both sources of a name: style 7 reads it from a resource, style 3 from what was last
    // accepted. Each has to cut 300 characters to 259.
    const std::string long_name(300, 'n');
    ASSERT_EQ(resource_set_value("EventEndSnapshot", long_name.c_str()), 0);
    EXPECT_EQ(filedlg_initial_name(7), long_name.substr(0, 259));
    filedlg_accept(3, long_name.c_str());
    EXPECT_EQ(filedlg_initial_name(3), long_name.substr(0, 259));
}

TEST_F(FileDialog, StylesNameTheirKeysAndPanels)
{
    // name_key is null for the styles that remember their file name in memory rather than in a
    // resource.
    struct row {
        int style;
        const char *dir_key;
        const char *name_key;
        int panel;
        bool preview;
    };
    const row rows[] = {
        {0, "InitialDefaultDir", nullptr, 0, false},
        {1, "InitialTapeDir", nullptr, 1251, true},
        {2, "InitialDiskDir", nullptr, 1250, true},
        {3, "InitialAutostartDir", nullptr, 1250, true},
        {4, "InitialCartDir", nullptr, 0, false},
        {5, "InitialSnapshotDir", nullptr, 0, false},
        {6, "EventSnapshotDir", "EventStartSnapshot", 0, false},
        {7, "EventSnapshotDir", "EventEndSnapshot", 0, false},
    };
    for (const row &r : rows) {
        const filedlg_style &s = filedlg_styles[r.style];
        EXPECT_STREQ(s.initial_dir_key, r.dir_key) << r.style;
        // Null and "" are treated alike here, because both sides turn a missing key into an empty
        // string.
        EXPECT_STREQ(s.file_name_key ? s.file_name_key : "", r.name_key ? r.name_key : "");
        EXPECT_EQ(s.template_id, r.panel) << r.style;
        // A contents reader belongs to exactly those rows that have a panel number other than 0.
        EXPECT_EQ(s.contents_reader != nullptr, r.preview) << r.style;
    }
}

TEST(FileDialogCreateImage, DiskImageNamesTypesAndFilters)
{
    constexpr int d64 = 0;
    constexpr int d71 = 1;
    constexpr int disk_mask_filters = 3;  // all files, disk images, zipped files
    // One Create Image run: the typed name and type index give the created name and type, and the
    // filter shown before decides together with the name which filter follows.
    struct row {
        const char *typed;
        int type_index;
        const char *created;  // from the typed name
        unsigned int type;
        int filter_shown;  // before
        int filter_after;  // 0: unchanged
    };
    // An extension is added only when the typed name has none, and the type comes from the index
    // alone: "game.d81" with index 0 keeps its name but is created as type 1541. "game.D64" keeps
    // its capital letter.
    const row rows[] = {
        {"game", d71, "game.d71", 1571, 1, 1},
        {"game", d64, "game.d64", 1541, 3, 0},  // the zipped filter stays
        {"game.D64", d71, "game.D64", 1571, 2, 1},
        {"game.d81", d64, "game.d81", 1541, 3, 0},
        {"disk.img", d64, "disk.img", 1541, 1, 3},
        {"disk.img", d64, "disk.img", 1541, 3, 3},
        {"my.disk.G64", 5, "my.disk.G64", 100, 2, 1},
        {"a.qdi", 6, "a.qdi", 0, 2, 1},
    };
    for (const row &r : rows) {
        // The plan does not contain the finished name; filedlg_image_name combines it with the
        // typed text. The error has to be checked first, since a null error is what marks a usable
        // plan.
        const filedlg_image_plan plan = filedlg_plan_disk_image(r.typed, r.type_index);
        EXPECT_EQ(plan.error, nullptr) << r.typed;
        EXPECT_EQ(filedlg_image_name(plan, r.typed), r.created) << r.typed;
        EXPECT_EQ(plan.type, r.type) << r.typed;
        EXPECT_EQ(filedlg_filter_after_create(plan, r.filter_shown, disk_mask_filters),
                  r.filter_after)
            << r.typed << " with filter " << r.filter_shown;
    }

    // An empty and a null name are refused with the same message, which the plan carries in its
    // error field.
    EXPECT_STREQ(filedlg_plan_disk_image("", d64).error, "Please enter a filename.");
    EXPECT_STREQ(filedlg_plan_disk_image(nullptr, d64).error, "Please enter a filename.");
}

TEST(FileDialogCreateImage, TapeImagesGetTheTapExtensionWhenTheNameHasNone)
{
    // Tapes need no type index. As with disks, an existing extension such as ".raw" is kept and
    // ".tap" is not added to it.
    const filedlg_image_plan plain = filedlg_plan_tape_image("t");
    EXPECT_EQ(plain.error, nullptr);
    EXPECT_EQ(filedlg_image_name(plain, "t"), "t.tap");
    EXPECT_EQ(plain.type, 1531u);
    const filedlg_image_plan dotted = filedlg_plan_tape_image("t.raw");
    EXPECT_EQ(filedlg_image_name(dotted, "t.raw"), "t.raw");
    EXPECT_STREQ(filedlg_plan_tape_image("").error, "Please enter a filename.");
}

TEST(FileDialogPreview, LinesEndAtLineFeedsWithoutCarriageReturns)
{
    using lines = std::vector<std::string>;
    // A line is delivered when its line feed arrives, so text after the last one is left out:
    // "a\nlast" yields only "a". Two line feeds in a row still produce empty lines.
    EXPECT_EQ(filedlg_preview_lines("a\r\nb\n"), (lines{"a", "b"}));
    EXPECT_EQ(filedlg_preview_lines("a\nlast"), (lines{"a"}));
    EXPECT_EQ(filedlg_preview_lines("\n\n"), (lines{"", ""}));
    EXPECT_EQ(filedlg_preview_lines(""), lines{});
    EXPECT_EQ(filedlg_preview_lines(nullptr), lines{});
    // The excess beyond 255 characters is discarded up to the line feed and does not become a line
    // of its own.
    const std::string long_line(300, 'x');
    EXPECT_EQ(filedlg_preview_lines((long_line + "\nnext\n").c_str()),
              (lines{long_line.substr(0, 255), "next"}));
}

TEST(TextDialog, LineFeedsBecomeCarriageReturnAndLineFeed)
{
    // A carriage return goes in front of each line feed, including leading and consecutive ones,
    // so blank lines are preserved.
    EXPECT_EQ(textdlg_crlf("a\nb"), "a\r\nb");
    EXPECT_EQ(textdlg_crlf("\n\nend\n"), "\r\n\r\nend\r\n");
    EXPECT_EQ(textdlg_crlf(""), "");
}

TEST(UiStrings, CopyAlwaysEndsTheBufferAndDupCopiesOrPassesNull)
{
    char buffer[8];
    // The filler makes a write beyond the given size visible. That size includes the NUL, so 4
    // leaves room for "012" and its NUL in bytes 0 to 3, and byte 4 must still be 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    uistr_copy(buffer, "0123456789", 4);
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(buffer[4], 'x');  // nothing past n
    uistr_copy(buffer, "abc", sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    uistr_copy(buffer, "abcdefg", sizeof buffer);  // exactly fits
    EXPECT_STREQ(buffer, "abcdefg");
    // A null source empties the buffer, so old text does not remain in it.
    uistr_copy(buffer, nullptr, sizeof buffer);
    EXPECT_STREQ(buffer, "");

    // Null passes through uistr_dup, and uistr_free accepts it, so a caller can pair the two
    // without testing the pointer. A real copy belongs to the caller until it is freed.
    EXPECT_EQ(uistr_dup(nullptr), nullptr);
    char *copy = uistr_dup("text");
    EXPECT_STREQ(copy, "text");
    uistr_free(copy);
    uistr_free(nullptr);
}

}  // namespace

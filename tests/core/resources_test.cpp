/*
 * Drives the resource registry through a small table of integer and string keys whose values live
 * in file-scope variables. The fixture opens a log file in a scratch directory, initialises the
 * registry for machine "C64", registers the table and applies the factory values, so a test starts
 * from known settings. Tests then set keys by name, by format, from text or from a sectioned
 * configuration file. They compare the return code with the backing variables, the log text and
 * the recorded callbacks. The variables and the callback record outlive a single test, which is
 * why setup and teardown reset them in a fixed order.
 */
#include "core/resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#endif

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A small module with keys of both types. Setters refuse negative numbers and
// the text "bad", so refusals can be provoked from tests and from files.
int sample_rate;
int speed;
int drive8_type;
int drive9_type;
// Null until the first factory run and again after TearDown, so no text carries over from one test
// to the next.
char *model_name;
// Holds null or a block from mem_strdup. Both the setter and TearDown pass it to mem_free, so it
// must not be pointed at a literal.
char *empty_default;

int set_sample_rate(int value, int)
{
    // The check comes before the store, so a refused value leaves the variable as it was: after an
    // attempt to set -5 the rate still reads 44100.
    if (value < 0) {
        return -1;
    }
    sample_rate = value;
    return 0;
}

int set_speed(int value, int)
{
    if (value < 0) {
        return -1;
    }
    speed = value;
    return 0;
}

// Serves two keys. The registry passes the last argument of the key's table row as unit, so the
// row with 8 writes drive8_type; any other number writes drive9_type. Negative values are accepted
// here, unlike in the setters above.
int set_drive_type(int value, int unit)
{
    (unit == 8 ? drive8_type : drive9_type) = value;
    return 0;
}

int set_model_name(const char *value, int)
{
    // Null is an acceptable value and must be tested first, because strcmp may not be given a null
    // pointer.
    if (value != nullptr && std::strcmp(value, "bad") == 0) {
        return -1;
    }
    str_assign_copy(&model_name, value);
    return 0;
}

// Frees before copying, as a simple setter may: it must never be handed a
// pointer to its own current value.
int set_empty_default(const char *value, int)
{
    mem_free(empty_default);
    // Null stays null instead of becoming empty text; the reapply test tells the two apart.
    empty_default = value != nullptr ? mem_strdup(value) : nullptr;
    return 0;
}

// Row order matters: the save test expects the lines of the section in this order, and the factory
// run goes through the rows until one is refused. RESOURCE_END closes the table, and the trailing
// 8 and 9 reach set_drive_type as its unit.
const resource_declaration sample_table[] = {
    resource_int("SoundSampleRate", 44100, &sample_rate, set_sample_rate),
    resource_int("Speed", 100, &speed, set_speed),
    resource_int("Drive8Type", 1541, &drive8_type, set_drive_type, 8),
    resource_int("Drive9Type", 0, &drive9_type, set_drive_type, 9),
    resource_string("ModelName", "6581", &model_name, set_model_name),
    resource_string("EmptyDefault", "", &empty_default, set_empty_default),
    RESOURCE_END,
};

// One call of record_callback. Both texts are copied into strings, so a record stays valid
// whatever happens to the pointers that were passed.
struct callback_record {
    std::string tag;
    std::string name;  // "(null)" for a NULL key name
};
// Kept in call order, which lets tests check by index which callback ran first.
std::vector<callback_record> callback_log;

void record_callback(const char *name, void *data)
{
    // The data pointer must lead to a terminated string. It is a void pointer to non-const, so the
    // tests register static char arrays instead of literals. A null name is replaced, since a
    // std::string cannot be built from null.
    callback_log.push_back({static_cast<const char *>(data), name != nullptr ? name : "(null)"});
}

class ResourcesTest : public ::testing::Test {
protected:
    // The log is attached before the registry is touched, so that messages from registration land
    // in the file too. The ASSERT lines end a test early if the table or its factory values are
    // not accepted, as later checks would mean nothing.
    void SetUp() override
    {
        log_path = (dir / "log.txt").string();
        log_file = std::fopen(log_path.c_str(), "w");
        log_set_file(log_file);
        callback_log.clear();
        resource_init_registry("C64");
        ASSERT_EQ(resource_register_table(sample_table), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // Emptied a second time so that tests count from zero even if applying the factory values
        // recorded something.
        callback_log.clear();
    }

    // The registry goes first, while the variables its rows point to still hold their values; then
    // the strings are released. The log is detached before its stream is closed, so the logger is
    // not left with a closed stream.
    void TearDown() override
    {
        resource_free_registry();
        str_assign_copy(&model_name, nullptr);
        mem_free(empty_default);
        empty_default = nullptr;
        log_close_file();  // leaves a stream it was given open
        std::fclose(log_file);
    }

    std::string log_text()
    {
        // The log stream is still open and buffered, while read_text opens the file a second time
        // by its path. Without the flush the latest messages could be missing.
        std::fflush(log_file);
        return read_text(log_path);
    }

    // A file that cannot be opened yields an empty string, not an error, so tests that care about
    // absence ask fs::exists.
    static std::string read_text(const fs::path &path)
    {
        std::ifstream in(path);  // text mode: the host's line ends read as "\n"
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Replaces any earlier content. Binary mode keeps the "\n" and "\r\n" of the test data as they
    // are on every host.
    static void write_text(const fs::path &path, const std::string &text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // Must stay declared before dir: members are initialised in declaration order, and dir takes
    // its value from scratch.path().
    ScratchDir scratch;
    fs::path dir = scratch.path();
    std::string log_path;
    FILE *log_file = nullptr;
};

TEST_F(ResourcesTest, LookupIgnoresCaseButNotOtherDifferences)
{
    // Expected types: 0 for an integer key, 1 for a string key, -1 when no key matches. A missing
    // last letter, a trailing blank and an empty name all count as no match.
    struct Case {
        const char *name;
        int type;
    } cases[] = {
        {"SoundSampleRate", 0},
        {"soundsamplerate", 0},
        {"SOUNDSAMPLERATE", 0},
        {"modelname", 1},
        {"SoundSampleRat", -1},
        {"SoundSampleRate ", -1},
        {"", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resource_get_type(c.name), c.type) << c.name;
    }
    EXPECT_EQ(resource_set_value("soundsamplerate", 22050), 0);
    EXPECT_EQ(sample_rate, 22050);
    // The type query is silent; only reads and writes warn.
    EXPECT_EQ(log_text(), "");
}

TEST_F(ResourcesTest, LaterRegistrationHidesEarlierOne)
{
    // Static because the setter below is a lambda without captures, which can reach static
    // variables but not locals.
    static int other_rate;
    static const resource_declaration hiding[] = {
        resource_int("SOUNDSAMPLERATE", 8000, &other_rate,
                     [](int value, int) {
                         other_rate = value;
                         return 0;
                     }),
        RESOURCE_END,
    };
    ASSERT_EQ(resource_register_table(hiding), 0);
    EXPECT_EQ(resource_set_value("SoundSampleRate", 11025), 0);
    EXPECT_EQ(other_rate, 11025);
    // The hidden key's variable is untouched: the write went to the later row alone.
    EXPECT_EQ(sample_rate, 44100);
    int value = 0;
    // The factory value follows the same lookup, giving 8000 from the hiding row and not 44100.
    EXPECT_EQ(resource_get_factory_value("soundsamplerate", &value), 0);
    EXPECT_EQ(value, 8000);
}

TEST_F(ResourcesTest, ManyKeysShareBucketsAndSurviveGrowth)
{
    // Far more keys than buckets and than the registry's first capacity, with
    // names that differ only in a few characters.
    constexpr int count = 3000;
    // Static so that the setter lambda can reach it without a capture; the row's number i comes
    // back to it as index.
    static int values[count];
    std::vector<std::string> names;
    std::vector<resource_declaration> table;
    for (int i = 0; i < count; i++) {
        names.push_back("Unit" + std::to_string(i) + "Mode");
    }
    // A second loop is needed because the rows hold c_str() pointers into names. Were the vector
    // still growing, moving its strings could leave those pointers dangling.
    for (int i = 0; i < count; i++) {
        table.push_back(resource_int(
            names[i].c_str(), -1, &values[i],
            [](int value, int index) {
                values[index] = value;
                return 0;
            },
            i));
    }
    table.push_back(RESOURCE_END);
    ASSERT_EQ(resource_register_table(table.data()), 0);
    names.clear();  // the registry keeps its own copies

    for (int i = 0; i < count; i++) {
        std::string upper = "UNIT" + std::to_string(i) + "MODE";
        // Storing i * 3 gives each key a value of its own, for example 8997 for "UNIT2999MODE", so
        // a lookup that lands on the wrong key shows up below.
        ASSERT_EQ(resource_set_value(upper.c_str(), i * 3), 0) << upper;
    }
    for (int i = 0; i < count; i++) {
        // Starts at -1, which is no multiple of 3 used here, so a read that leaves the variable
        // alone is noticed.
        int value = -1;
        ASSERT_EQ(resource_get_by_format("unit%dmode", &value, i), 0);
        EXPECT_EQ(value, i * 3);
        EXPECT_EQ(values[i], i * 3);
    }
    // The keys registered before the growth must still be found and hold their values.
    EXPECT_EQ(sample_rate, 44100);
    EXPECT_EQ(resource_get_type("SoundSampleRate"), 0);
}

TEST_F(ResourcesTest, InconsistentRowStopsRegistrationKeepingEarlierRows)
{
    static int value;
    static char *text;
    auto int_setter = [](int, int) { return 0; };
    auto string_setter = [](const char *, int) { return 0; };
    // Each case breaks one rule. An integer row needs a variable and a setter; a string row needs
    // both of these and also a factory text that is not null.
    struct Case {
        resource_declaration bad;
    } cases[] = {
        {resource_int("BadInt", 0, nullptr, int_setter)},
        {resource_int("BadInt", 0, &value, nullptr)},
        {resource_string("BadInt", nullptr, &text, string_setter)},
        {resource_string("BadInt", "", nullptr, string_setter)},
        {resource_string("BadInt", "", &text, nullptr)},
    };
    for (const Case &c : cases) {
        // Begins every case anew; otherwise a "Before" found in the second case could stem from
        // the first.
        resource_init_registry("C64");
        const resource_declaration table[] = {
            resource_int("Before", 0, &value, int_setter),
            c.bad,
            resource_int("After", 0, &value, int_setter),
            RESOURCE_END,
        };
        EXPECT_EQ(resource_register_table(table), -1);
        EXPECT_EQ(resource_get_type("Before"), 0);
        EXPECT_EQ(resource_get_type("After"), -1);
    }
    const std::string log = log_text();
    const std::string message = "Inconsistent resource declaration 'BadInt'.";
    size_t count = 0;
    // Counts the message by resuming the search one character past the last hit. Five cases must
    // give exactly five messages, one per bad row.
    for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) {
        count++;
    }
    EXPECT_EQ(count, std::size(cases));
}

TEST_F(ResourcesTest, CallbacksRunOnlyAfterTheSetterAccepted)
{
    static char key_a[] = "key A", key_b[] = "key B", global[] = "global";
    ASSERT_EQ(resource_add_callback("SoundSampleRate", record_callback, key_a), 0);
    ASSERT_EQ(resource_add_callback("soundsamplerate", record_callback, key_b), 0);
    ASSERT_EQ(resource_add_callback(nullptr, record_callback, global), 0);
    // A callback cannot be attached to a key that does not exist, whereas a null name above means
    // the global list.
    EXPECT_EQ(resource_add_callback("NoSuchKey", record_callback, key_a), -1);

    EXPECT_EQ(resource_set_value("SoundSampleRate", -5), -1);
    EXPECT_EQ(sample_rate, 44100);
    EXPECT_TRUE(callback_log.empty());

    EXPECT_EQ(resource_set_value("SOUNDSAMPLERATE", 48000), 0);
    ASSERT_EQ(callback_log.size(), 3u);
    // Lists are pushed at the front; the key's own list runs before the global one.
    EXPECT_EQ(callback_log[0].tag, "key B");
    EXPECT_EQ(callback_log[1].tag, "key A");
    EXPECT_EQ(callback_log[2].tag, "global");
    // Callbacks receive the name as registered, not the upper-case spelling used by the caller.
    for (const callback_record &r : callback_log) {
        EXPECT_EQ(r.name, "SoundSampleRate");
    }

    // Every setting form follows the same rule.
    callback_log.clear();
    EXPECT_EQ(resource_set_from_text("SoundSampleRate", "-1"), -1);
    EXPECT_EQ(resource_toggle("Speed", nullptr), 0);
    EXPECT_EQ(resource_reapply("SoundSampleRate"), 0);
    // The refused "-1" adds nothing. Toggling Speed adds one record, as that key has no callbacks
    // of its own. Reapplying the rate adds three: key B, key A and global. That makes 0 + 1 + 3 =
    // 4, with Speed's record first.
    ASSERT_EQ(callback_log.size(), 4u);
    EXPECT_EQ(callback_log[0].tag, "global");
    EXPECT_EQ(callback_log[0].name, "Speed");
}

TEST_F(ResourcesTest, UnknownKeysAndWrongTypesAreRefused)
{
    // Both variables hold marker values, so the checks at the end show that a refused read does
    // not write to its output.
    int value = 7;
    const char *text = "unchanged";
    EXPECT_EQ(resource_set_value("NoSuchKey", 1), -1);
    EXPECT_EQ(resource_set_value("NoSuchKey", "x"), -1);
    EXPECT_EQ(resource_get_value("NoSuchKey", &value), -1);
    EXPECT_EQ(resource_toggle("NoSuchKey", &value), -1);
    EXPECT_EQ(resource_reapply("NoSuchKey"), -1);
    EXPECT_EQ(resource_format_line("NoSuchKey", "\n"), "");
    EXPECT_EQ(resource_write_line(log_file, "NoSuchKey"), -1);
    const std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("Trying to assign value to unknown resource `NoSuchKey'."));
    EXPECT_THAT(log, HasSubstr("Trying to read value from unknown resource `NoSuchKey'."));
    EXPECT_THAT(log, HasSubstr("Trying to toggle boolean value of unknown resource `NoSuchKey'."));
    EXPECT_THAT(log, HasSubstr("Trying to save unknown resource 'NoSuchKey'"));

    // The type of the argument selects the integer or string form, and a key of the other type
    // refuses it: even the text "5" is not converted for Speed. Conversion from text belongs to
    // resource_set_from_text.
    EXPECT_EQ(resource_set_value("ModelName", 5), -1);
    EXPECT_EQ(resource_set_value("Speed", "5"), -1);
    EXPECT_EQ(resource_get_value("ModelName", &value), -1);
    EXPECT_EQ(resource_get_value("Speed", &text), -1);
    EXPECT_EQ(value, 7);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(speed, 100);
    EXPECT_STREQ(model_name, "6581");
}

TEST_F(ResourcesTest, TextConvertsIntegersDecimally)
{
    // Conversion skips leading blanks, takes a sign and stops at the first character that is no
    // digit: "42abc" gives 42 and "0x10" gives 0. Text without a number gives 0 without being
    // refused, and too large a number is held at the largest 32-bit int.
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"12", 12},    {"  -7", -7}, {"+3", 3}, {"abc", 0},
        {"42abc", 42}, {"0x10", 0},  {"", 0},   {"99999999999", 2147483647},
    };
    for (const Case &c : cases) {
        // Drive8Type fits this test because its setter accepts negatives; the sample rate's setter
        // would refuse "-7".
        ASSERT_EQ(resource_set_from_text("Drive8Type", c.text), 0) << c.text;
        EXPECT_EQ(drive8_type, c.value) << c.text;
    }
    EXPECT_EQ(resource_set_from_text("ModelName", "8580"), 0);
    EXPECT_STREQ(model_name, "8580");
}

TEST_F(ResourcesTest, FormatFormsBuildTheKeyName)
{
    // The value stands between the format and the format's arguments: 1571 is stored, and 9 turns
    // "Drive%dType" into "Drive9Type".
    EXPECT_EQ(resource_set_by_format("Drive%dType", 1571, 9), 0);
    EXPECT_EQ(drive9_type, 1571);
    int value = 0;
    EXPECT_EQ(resource_get_by_format("drive%dtype", &value, 9), 0);
    EXPECT_EQ(value, 1571);
    EXPECT_EQ(resource_set_by_format("%sName", "8580", "Model"), 0);
    const char *text = nullptr;
    EXPECT_EQ(resource_get_by_format("Model%s", &text, "Name"), 0);
    EXPECT_STREQ(text, "8580");
    // The built name "Drive12Type" matches no key, so the call fails as it does for a plain
    // unknown name.
    EXPECT_EQ(resource_set_by_format("Drive%dType", 1, 12), -1);
}

TEST_F(ResourcesTest, ToggleNegatesAndReportsTheNewValue)
{
    // Toggling is a logical not, not a change of sign: zero becomes 1, and any other value, -3
    // included, becomes 0.
    struct Case {
        int before, after;
    } cases[] = {{0, 1}, {1, 0}, {1541, 0}, {-3, 0}};
    for (const Case &c : cases) {
        // Written directly, past the setter: the toggle has to work from the variable itself, not
        // from a value remembered at the last set.
        drive8_type = c.before;
        int out = -99;
        EXPECT_EQ(resource_toggle("Drive8Type", &out), 0);
        EXPECT_EQ(out, c.after);
        EXPECT_EQ(drive8_type, c.after);
    }
    // A string key has no truth value to negate and is refused.
    EXPECT_EQ(resource_toggle("ModelName", nullptr), -1);
}

TEST_F(ResourcesTest, ReapplyHandsTheSetterACopyOfItsOwnString)
{
    ASSERT_EQ(resource_set_value("EmptyDefault", "kept"), 0);
    // set_empty_default frees its current text before it duplicates the argument. Handed its own
    // pointer, it would read freed memory, so "kept" can survive only through a copy made
    // beforehand.
    EXPECT_EQ(resource_reapply("EmptyDefault"), 0);
    EXPECT_STREQ(empty_default, "kept");
    // The cast gives the argument the type const char *, which selects the string form.
    ASSERT_EQ(resource_set_value("EmptyDefault", static_cast<const char *>(nullptr)), 0);
    EXPECT_EQ(resource_reapply("EmptyDefault"), 0);
    EXPECT_EQ(empty_default, nullptr);
}

TEST_F(ResourcesTest, FactoryDefaultsStopAtTheFirstRefusal)
{
    static char key[] = "rate", global[] = "global";
    resource_add_callback("SoundSampleRate", record_callback, key);
    resource_add_callback(nullptr, record_callback, global);
    // Direct writes bypass the registry and call no callbacks, so the records below come from the
    // factory run alone.
    sample_rate = 1;
    drive9_type = 2;

    EXPECT_EQ(resource_set_factory_defaults(), 0);
    EXPECT_EQ(sample_rate, 44100);
    EXPECT_EQ(drive9_type, 0);
    // Six keys are reset, yet there are two records: the one callback that belongs to a key, then
    // the global one, run once at the end with a null name.
    ASSERT_EQ(callback_log.size(), 2u);
    EXPECT_EQ(callback_log[0].name, "SoundSampleRate");
    EXPECT_EQ(callback_log[1].tag, "global");
    EXPECT_EQ(callback_log[1].name, "(null)");

    // "Refuses" refuses its factory value: keys registered after it keep theirs,
    // and the global callbacks do not run.
    static int refuse_value;
    static const resource_declaration refusing[] = {
        resource_int("Refuses", -1, &refuse_value, set_speed),
        resource_int("LateKey", 5, &refuse_value, set_speed),
        RESOURCE_END,
    };
    ASSERT_EQ(resource_register_table(refusing), 0);
    callback_log.clear();
    sample_rate = 1;
    refuse_value = 77;
    // The rows of sample_table were registered first, so the rate is restored and its callback
    // recorded before "Refuses" ends the run.
    EXPECT_EQ(resource_set_factory_defaults(), -1);
    EXPECT_EQ(sample_rate, 44100);
    EXPECT_EQ(refuse_value, 77);
    ASSERT_EQ(callback_log.size(), 1u);
    EXPECT_EQ(callback_log[0].tag, "rate");
}

TEST_F(ResourcesTest, LinesAreWrittenAsTheyStand)
{
    // Strings are written between quotes and integers without. A value such as "%d%s%n" must
    // appear character by character, so it may not be used as a print format itself.
    struct Case {
        const char *name;
        const char *value;  // for "ModelName"; nullptr for an integer case
        const char *line;
    } cases[] = {
        {"SoundSampleRate", nullptr, "SoundSampleRate=44100\r\n"},
        {"ModelName", "8580", "ModelName=\"8580\"\r\n"},
        {"ModelName", "%d%s%n", "ModelName=\"%d%s%n\"\r\n"},
        {"ModelName", "", "ModelName=\"\"\r\n"},
    };
    for (const Case &c : cases) {
        if (c.value != nullptr) {
            ASSERT_EQ(resource_set_value(c.name, c.value), 0);
        }
        EXPECT_EQ(resource_format_line(c.name, "\r\n"), c.line);
    }
    // A null string is written as nothing after the equals sign, while an empty one gets a pair of
    // quotes. The line also carries the registered spelling, although the key was asked for in
    // lower case.
    ASSERT_EQ(resource_set_value("ModelName", static_cast<const char *>(nullptr)), 0);
    EXPECT_EQ(resource_format_line("modelname", "\n"), "ModelName=\n");
}

// Configuration file.

const char other_sections_before[] = "[C128]\n"
                                     "SoundSampleRate=8000\n"
                                     "Unknown To Us=\"x\"\n"
                                     "\n";
// Both the lower-case key and the quoted integer are accepted on load, giving 22050 and 1571.
const char c64_section[] = "[C64]\n"
                           "soundsamplerate=22050\n"
                           "ModelName=\"8580\"\n"
                           "Drive8Type=\"1571\"\n"
                           "\n";
// These keys exist in the registry as well. If loading ran past the "[VIC20]" header, speed would
// become 10 and the model "2001".
const char other_sections_after[] = "[VIC20]\n"
                                    "Speed=10\n"
                                    "[PET]\n"
                                    "ModelName=\"2001\"\n";

TEST_F(ResourcesTest, LoadReadsOnlyTheMachineSection)
{
    const fs::path path = dir / "tavo.ini";
    write_text(path, std::string(other_sections_before) + c64_section + other_sections_after);
    static char key[] = "model", global[] = "global";
    resource_add_callback("ModelName", record_callback, key);
    resource_add_callback(nullptr, record_callback, global);

    EXPECT_EQ(resource_load_file(path.string().c_str()), 0);
    EXPECT_EQ(sample_rate, 22050);
    EXPECT_STREQ(model_name, "8580");
    EXPECT_EQ(drive8_type, 1571);
    EXPECT_EQ(speed, 100);  // from the VIC20 section: not applied
    // The key's own callbacks per line; the global ones once at the end.
    ASSERT_EQ(callback_log.size(), 2u);
    EXPECT_EQ(callback_log[0].tag, "model");
    EXPECT_EQ(callback_log[0].name, "ModelName");
    EXPECT_EQ(callback_log[1].tag, "global");
    EXPECT_EQ(callback_log[1].name, "(null)");
    EXPECT_THAT(log_text(), HasSubstr("Reading configuration file `" + path.string() + "'."));
}

TEST_F(ResourcesTest, SaveRewritesOnlyTheMachineSectionAndKeepsABackup)
{
    const fs::path path = dir / "tavo.ini";
    const std::string original =
        std::string(other_sections_before) + c64_section + other_sections_after;
    write_text(path, original);
    // The percent sign checks that the text passes through saving and loading as plain characters.
    ASSERT_EQ(resource_set_value("ModelName", "100%d"), 0);

    EXPECT_EQ(resource_save_file(path.string().c_str()), 0);
    // The backup's name is the file's name with its last character replaced by "~", so "tavo.ini"
    // becomes "tavo.in~".
    EXPECT_EQ(read_text(dir / "tavo.in~"), original);
    // The section is written anew from the registry: keys in table order, registered spelling,
    // current values. The rate is therefore 44100 from memory, not the 22050 the old file held.
    EXPECT_EQ(read_text(path), std::string(other_sections_before) +
                                   "[C64]\n"
                                   "SoundSampleRate=44100\n"
                                   "Speed=100\n"
                                   "Drive8Type=1541\n"
                                   "Drive9Type=0\n"
                                   "ModelName=\"100%d\"\n"
                                   "EmptyDefault=\"\"\n"
                                   "\n" +
                                   other_sections_after);
    EXPECT_THAT(log_text(), HasSubstr("Writing configuration file `" + path.string() + "'."));

    // Saving again keeps the other sections once more and replaces the backup.
    ASSERT_EQ(resource_set_value("Speed", 50), 0);
    // Must be read before the next save, which moves this content to the backup.
    const std::string first_save = read_text(path);
    EXPECT_EQ(resource_save_file(path.string().c_str()), 0);
    EXPECT_EQ(read_text(dir / "tavo.in~"), first_save);
    // Both variables are spoiled directly, so the values checked below can only have come from the
    // file.
    speed = 0;
    str_assign_copy(&model_name, nullptr);
    EXPECT_EQ(resource_load_file(path.string().c_str()), 0);
    EXPECT_EQ(speed, 50);
    EXPECT_STREQ(model_name, "100%d");
}

TEST_F(ResourcesTest, SaveWithoutMachineSectionAppendsIt)
{
    const fs::path path = dir / "tavo.ini";
    write_text(path, other_sections_before);
    EXPECT_EQ(resource_save_file(path.string().c_str()), 0);
    const std::string saved = read_text(path);
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for a prefix.
    EXPECT_EQ(saved.rfind(other_sections_before, 0), 0u);
    EXPECT_THAT(saved, HasSubstr("[C64]\nSoundSampleRate=44100\n"));

    // No old file: only the section, and no backup.
    const fs::path fresh = dir / "fresh.ini";
    EXPECT_EQ(resource_save_file(fresh.string().c_str()), 0);
    EXPECT_EQ(read_text(fresh).rfind("[C64]\nSoundSampleRate=44100\n", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "fresh.in~"));
}

TEST_F(ResourcesTest, SaveKeepsLongLinesOfOtherSectionsWhole)
{
    const fs::path path = dir / "tavo.ini";
    // Past the line reader's 1023 characters, with a "[" where a second piece
    // would begin.
    const std::string long_line =
        "Path=\"" + std::string(1017, 'a') + "[x" + std::string(400, 'a') + "\"";
    // The opening Path=" has 6 characters and 1017 more follow, so the "[" has index 1023, the
    // first one a reader with that limit would leave over. Taken for a section header, it would
    // end or misplace a section. The line stands on both sides of "[C64]" because sections before
    // and after it are both copied.
    write_text(path, "[C128]\n" + long_line + "\n" + c64_section + "[PET]\n" + long_line + "\n");
    EXPECT_EQ(resource_save_file(path.string().c_str()), 0);
    const std::string saved = read_text(path);
    EXPECT_EQ(saved.rfind("[C128]\n" + long_line + "\n[C64]\n", 0), 0u);
    EXPECT_THAT(saved, HasSubstr("\n[PET]\n" + long_line + "\n"));
}

TEST_F(ResourcesTest, SaveFailures)
{
    // The file cannot be created.
    EXPECT_EQ(resource_save_file((dir / "missing" / "tavo.ini").string().c_str()), -4);

    // The old file cannot be moved aside, because its backup name is taken by
    // a directory that cannot be removed: the file must stay as it was.
    const fs::path path = dir / "tavo.ini";
    const std::string original = std::string(other_sections_before) + c64_section;
    write_text(path, original);
    // The inner directory keeps "tavo.in~" from being empty, so an ordinary remove fails on it.
    fs::create_directories(dir / "tavo.in~" / "inside");
    EXPECT_EQ(resource_save_file(path.string().c_str()), -3);
    EXPECT_EQ(read_text(path), original);
}

// A full disk while saving: the old file stays as it was, and so does the
// backup of the save before; nothing half-written is left beside them.
TEST_F(ResourcesTest, SaveOnAFullDiskLeavesTheOldFile)
{
    const fs::path path = dir / "tavo.ini";
    const std::string original = std::string(other_sections_before) + c64_section;
    const std::string previous_backup = "[C64]\nSpeed=1\n";
    struct Case {
        const char *what;
        long long space;  // bytes the disk takes before it is full
    } cases[] = {
        {"no space at all", 0},
        {"full halfway", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written again for each case, so the second does not depend on what the
        // first left behind.
        write_text(path, original);
        write_text(dir / "tavo.in~", previous_backup);
        save_file_simulate_full_disk(c.space);
        EXPECT_EQ(resource_save_file(path.string().c_str()), -4);
        // Passing -1 ends the simulation; the last save of this test needs the disk to accept data
        // again.
        save_file_simulate_full_disk(-1);
        EXPECT_EQ(read_text(path), original);
        EXPECT_EQ(read_text(dir / "tavo.in~"), previous_backup);
        // New content goes to a file of this name first, and a failed save has to remove it.
        EXPECT_FALSE(fs::exists(dir / "tavo.ini.new"));
    }
    // The failures leave nothing that blocks a later save: it succeeds, and the backup now holds
    // the original in place of the older text.
    EXPECT_EQ(resource_save_file(path.string().c_str()), 0);
    EXPECT_EQ(read_text(dir / "tavo.in~"), original);
    EXPECT_THAT(read_text(path), HasSubstr("[C64]\nSoundSampleRate=44100\n"));
}

#ifndef _WIN32
// The same with the host's own writes failing: every file of the process
// stops growing at a few bytes.
TEST_F(ResourcesTest, SaveWhenTheHostsWritesFailLeavesTheOldFile)
{
    const fs::path path = dir / "tavo.ini";
    const std::string original = std::string(other_sections_before) + c64_section;
    write_text(path, original);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that the save can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The result is stored and checked after limit and handler are restored, because a failing
    // check would itself write output.
    const int result = resource_save_file(path.string().c_str());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, -4);
    EXPECT_EQ(read_text(path), original);
    EXPECT_FALSE(fs::exists(dir / "tavo.in~"));
    EXPECT_FALSE(fs::exists(dir / "tavo.ini.new"));
}
#endif

// Lines of any length are read whole. One longer than a line may be has its
// value refused, and nothing of its tail is read as a key of its own.
TEST_F(ResourcesTest, OverlongLinesAreReadWholeAndRefused)
{
    const std::string prefix = "ModelName=\"";
    // The prefix has 11 characters, so 1011 letters and the closing quote bring the line to
    // exactly 1023, the longest that is accepted.
    const std::string fits = prefix + std::string(1023 - prefix.size() - 1, 'D') + "\"";
    ASSERT_EQ(fits.size(), 1023u);
    // Split after 1023 characters, the tail would read "Speed=7".
    const std::string overlong = prefix + std::string(1023 - prefix.size(), 'D') + "Speed=7\"";
    const fs::path path = dir / "tavo.ini";

    write_text(path, "[C64]\n" + fits + "\nDrive9Type=3\n");
    EXPECT_EQ(resource_load_file(path.string().c_str()), 0);
    EXPECT_EQ(std::string(model_name), std::string(1023 - prefix.size() - 1, 'D'));

    write_text(path, "[C64]\n" + overlong + "\nDrive9Type=4\n");
    // The overlong line makes the result -2, but loading goes on: the model keeps the text of the
    // first load and the next line still sets Drive9Type to 4.
    EXPECT_EQ(resource_load_file(path.string().c_str()), -2);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(std::string(model_name), std::string(1023 - prefix.size() - 1, 'D'));
    EXPECT_EQ(drive9_type, 4);
    const std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("Cannot assign value to resource `ModelName'."));
    EXPECT_THAT(log, HasSubstr(path.string() + ": Invalid resource specification at line 2."));
    EXPECT_THAT(log, Not(HasSubstr("line 3")));

    // Nor does a section header hide in a long line of another section.
    write_text(path, "[C128]\nX=\"" + std::string(1020, 'x') + "[C64]\nSpeed=9\n");
    EXPECT_EQ(resource_load_file(path.string().c_str()), -3);
    EXPECT_EQ(speed, 100);
}

TEST_F(ResourcesTest, LoadResults)
{
    // Result codes: -1 when the file cannot be opened, -3 when no header matches "[C64]" exactly,
    // -2 when a line was malformed or its value refused, otherwise 0. An unknown key does not
    // change the result.
    struct Case {
        const char *what;
        const char *content;  // nullptr: no file
        int result;
    } cases[] = {
        {"no file", nullptr, -1},
        {"no section", "[C128]\nSpeed=1\n", -3},
        {"header compared with case", "[c64]\nSpeed=1\n", -3},
        {"header with more text", "[C64]x\n[ C64]\nSpeed=1\n", -3},
        {"empty section", "[C64]\n", 0},
        {"line without equals", "[C64]\nSpeed\n", -2},
        {"refused value", "[C64]\nSpeed=-4\n", -2},
        {"unknown key only warns", "[C64]\nNoSuchKey=1\n", 0},
        {"blank before equals", "[C64]\nSpeed =1\n", 0},
    };
    for (const Case &c : cases) {
        const fs::path path = dir / "case.ini";
        // The case without content needs the path to be absent, and the others should not meet an
        // earlier case's file.
        fs::remove(path);
        if (c.content != nullptr) {
            write_text(path, c.content);
        }
        EXPECT_EQ(resource_load_file(path.string().c_str()), c.result) << c.what;
    }
    // No case assigns Speed. In "Speed =1" the blank belongs to the name, so the key is unknown
    // and merely causes a warning.
    EXPECT_EQ(speed, 100);
}

TEST_F(ResourcesTest, LoadReportsBadLinesWithTheirNumbersAndGoesOn)
{
    const fs::path path = dir / "tavo.ini";
    write_text(path,
               "[C128]\n"              // 1
               "[C64]\n"               // 2
               "Speed=20\n"            // 3
               "Missing=1\n"           // 4
               "just text\n"           // 5
               "ModelName=bad\n"       // 6
               "\n"                    // 7
               "Drive8Type=x1\n"       // 8
               "  Drive9Type=9  \r\n"  // 9
               "[PET]\n"
               "Drive9Type=3\n");
    // One bad line is enough for -2, yet the good lines before and after it are applied. Reported
    // numbers count from the top of the file, not from the section header.
    EXPECT_EQ(resource_load_file(path.string().c_str()), -2);
    EXPECT_EQ(speed, 20);
    EXPECT_STREQ(model_name, "6581");
    EXPECT_EQ(drive8_type, 0);
    // Blanks around the line and the carriage return are dropped. The 3 under "[PET]" lies outside
    // the section and is not applied.
    EXPECT_EQ(drive9_type, 9);
    const std::string p = path.string();
    const std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("Unknown resource `Missing'."));
    EXPECT_THAT(log, HasSubstr(p + ": Unknown resource specification at line 4."));
    EXPECT_THAT(log, HasSubstr(p + ": Invalid resource specification at line 5."));
    EXPECT_THAT(log, HasSubstr("Cannot assign value to resource `ModelName'."));
    EXPECT_THAT(log, HasSubstr(p + ": Invalid resource specification at line 6."));
    EXPECT_THAT(log, Not(HasSubstr("line 8")));
}

TEST_F(ResourcesTest, StringValuesLoseOneEnclosingPairOfQuotes)
{
    // Quotes go only as a pair, one at each end, and only once: a lone quote or an unclosed one
    // stays, and a doubled pair around q leaves a single pair.
    struct Case {
        const char *line;
        const char *value;
    } cases[] = {
        {"ModelName=\"8580\"", "8580"},
        {"ModelName=\"\"", ""},
        {"ModelName=", ""},
        {"ModelName=plain", "plain"},
        {"ModelName=\"", "\""},
        {"ModelName=\"a=b\"", "a=b"},
        {"ModelName=\"\"q\"\"", "\"q\""},
        {"ModelName=\"half", "\"half"},
    };
    const fs::path path = dir / "tavo.ini";
    for (const Case &c : cases) {
        write_text(path, std::string("[C64]\n") + c.line + "\n");
        ASSERT_EQ(resource_load_file(path.string().c_str()), 0) << c.line;
        EXPECT_STREQ(model_name, c.value) << c.line;
    }
}

TEST_F(ResourcesTest, ApplyLineReportsEachKindOfLine)
{
    const fs::path path = dir / "lines.txt";
    write_text(path, "Speed=3\n\nnothing\nNope=1\n[Next]\nSpeed=4\n");
    FILE *stream = std::fopen(path.string().c_str(), "r");
    ASSERT_NE(stream, nullptr);
    // Codes per line: 1 for an applied or blank line, -1 for one without an equals sign, -2 for an
    // unknown key, 0 for a section header. The loop uses up the first five lines, from "Speed=3"
    // to "[Next]".
    const int expected[] = {1, 1, -1, -2, 0};
    for (int result : expected) {
        EXPECT_EQ(resource_apply_line(stream), result);
    }
    EXPECT_EQ(speed, 3);
    // The header has been consumed, so the next call continues with the line after it. The
    // function itself does not check which section it is in.
    EXPECT_EQ(resource_apply_line(stream), 1);
    EXPECT_EQ(resource_apply_line(stream), 0);  // end of stream
    std::fclose(stream);
    EXPECT_EQ(speed, 4);
}

TEST_F(ResourcesTest, WriteLinePutsTheLineWithNewline)
{
    const fs::path path = dir / "out.txt";
    FILE *stream = std::fopen(path.string().c_str(), "w");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(resource_set_value("ModelName", "%s%s%s"), 0);
    EXPECT_EQ(resource_write_line(stream, "ModelName"), 0);
    // Asked for as "speed", the key is written in its registered spelling.
    EXPECT_EQ(resource_write_line(stream, "speed"), 0);
    // Closing flushes the stream, which has to happen before the file is read back.
    std::fclose(stream);
    EXPECT_EQ(read_text(path), "ModelName=\"%s%s%s\"\nSpeed=100\n");
}

}  // namespace

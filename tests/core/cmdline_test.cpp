/*
 * Checks the command line from the option table to the start-up state. Options set resources or
 * call a function, names may be shortened while they stay unique, and the arguments left over
 * become the autostart image or an error. The fixture registers a small set of resources and
 * options beside the standard ones and sends the log to a scratch file, from which the tests read
 * the messages. check() drives the whole start-up check, while other tests call the parser, the
 * lookup and the help text directly. Resources, options and start-up state are global, so reset()
 * has to run before a case that expects defaults.
 */
#include "core/cmdline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/util.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

int sound;
int sound_rate;
int core_dump;
int printer_mode;
char *device_name;

// The position here is the param that a declaration in `keys` hands to set_int, so the two lists
// must change together.
int *const int_keys[] = {&sound, &sound_rate, &core_dump, &printer_mode};

int set_int(int value, int param)
{
    *int_keys[param] = value;
    return 0;
}

int set_device_name(const char *value, int)
{
    // Stores a copy, since the value may belong to an argument list that is gone later; TearDown
    // releases it by assigning null.
    str_assign_copy(&device_name, value);
    return 0;
}

// DoCoreDump is here for the standard options -core and +core, which change it; the other keys
// serve the module options below.
const resource_declaration keys[] = {
    resource_int("Sound", 0, &sound, set_int, 0),
    resource_int("SoundRate", 44100, &sound_rate, set_int, 1),
    resource_int("DoCoreDump", 0, &core_dump, set_int, 2),
    resource_int("PrinterMode", 0, &printer_mode, set_int, 3),
    resource_string("DeviceName", "lp", &device_name, set_device_name),
    RESOURCE_END,
};

int refuse(const char *argument, int)
{
    // Refuses a missing argument as well as "bad", so -fail, which takes none, is always refused.
    return argument != nullptr && std::strcmp(argument, "bad") != 0 ? 0 : -1;
}

// Option names that are prefixes of others, in both orders: "-pruser" comes
// after the longer names it is a prefix of.
const cmdline_option module_options[] = {
    cmdline_set("-sound", "Sound", 1, "Enable sound"),
    cmdline_set("+sound", "Sound", 0, "Disable sound"),
    cmdline_set_arg("-soundrate", "SoundRate", "<rate>", "Sample rate"),
    cmdline_set("-prusertxtdev", "PrinterMode", 1, "Text device"),
    cmdline_set("-pruseroutput", "PrinterMode", 2, "Output"),
    cmdline_set("-pruser", "PrinterMode", 3, "User-port printer"),
    cmdline_set_arg("-prdev", "DeviceName", "<name>", "Printer device"),
    cmdline_call("-fail", refuse, 0, "Always refused"),
    cmdline_call_arg("-check", refuse, 0, "<value>", "Refuses \"bad\""),
    CMDLINE_END,
};

// Builds the registries, the options and the log anew for each test and takes them down again,
// since all of them are global state.
class CmdlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_path = (dir / "log.txt").string();
        // Opened before reset(), so that messages from the registration land in the file too.
        log_file = std::fopen(log_path.c_str(), "w");
        log_set_file(log_file);
        reset();
    }

    void TearDown() override
    {
        cmdline_free();
        cmdline_startup_clear();
        resource_free_registry();
        str_assign_copy(&device_name, nullptr);
        main_set_console_mode(0);
        // The log must let go of the stream before it is closed, or a later message would be
        // written to a closed file.
        log_close_file();  // leaves a stream it was given open
        std::fclose(log_file);
    }

    // Also used between the cases of one test. It starts both registries over, because settings
    // made by one argument list would otherwise show in the next.
    void reset()
    {
        resource_init_registry("C64");
        // In a helper a failed ASSERT leaves only the helper, so the caller's loop would go on
        // with a half-built registry, though the test is marked as failed.
        ASSERT_EQ(resource_register_table(keys), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // Empties the option registry, so that the standard and the module options aren't
        // registered on top of those from an earlier call.
        cmdline_init();
        ASSERT_EQ(main_register_options(), 0);
        ASSERT_EQ(cmdline_register_table(module_options), 0);
        cmdline_startup_clear();
        main_set_console_mode(0);
    }

    std::string log_text()
    {
        // The file is read through a second stream, which sees only what has been flushed.
        std::fflush(log_file);
        std::ifstream in(log_path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the start-up's argument check on a copy of the arguments and
    // returns its result and the messages it produced.
    int check(const std::vector<std::string> &args, std::string *messages)
    {
        // Owns the text that argv points into, so it must not change once the pointers are taken.
        // The first entry stands for the program name.
        std::vector<std::string> storage = {"tavo"};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &s : storage) {
            argv.push_back(s.data());
        }
        // Ends the array with a null as main() gets it; argc doesn't count it.
        argv.push_back(nullptr);
        // The log grows over the whole test, so only the part after this length belongs to the
        // call.
        size_t before = log_text().size();
        int result = main_check_arguments(static_cast<int>(storage.size()), argv.data());
        *messages = log_text().substr(before);
        return result;
    }

    // Has to stay above dir, which is initialised from it: members are built in the order of their
    // declaration.
    ScratchDir scratch;
    fs::path dir = scratch.path();
    std::string log_path;
    FILE *log_file = nullptr;
};

const char parse_failure[] =
    "Error parsing command-line options, bailing out. For help use '-help'\n";

// The rows cover shortened names, exact names that are prefixes of others, and leftovers. "-so"
// fits both -sound and -soundrate and is refused, "-soundr" fits only the second, and "-sound" is
// taken because it matches exactly. After "--" nothing is an option, so the next argument is a
// leftover.
TEST_F(CmdlineTest, ArgumentListsGiveTheirResultAndMessage)
{
    struct Case {
        std::vector<std::string> args;
        int result;
        const char *message;  // "" when none is expected
        // The values expected afterwards, even when the result is -1, because parsing doesn't undo
        // what it has already set.
        int sound, sound_rate, printer_mode;
        const char *autostart;  // nullptr: none
    } cases[] = {
        {{}, 0, "", 0, 44100, 0, nullptr},
        {{"-soundr", "22050"}, 0, "", 0, 22050, 0, nullptr},
        {{"-sound"}, 0, "", 1, 44100, 0, nullptr},
        {{"-sound", "+so"}, 0, "", 0, 44100, 0, nullptr},
        {{"-so"}, -1, "Option '-so' is ambiguous.\n", 0, 44100, 0, nullptr},
        {{"-pruser"}, 0, "", 0, 44100, 3, nullptr},
        {{"-prusert"}, 0, "", 0, 44100, 1, nullptr},
        {{"-pru"}, -1, "Option '-pru' is ambiguous.\n", 0, 44100, 0, nullptr},
        {{"-soundrate"}, -1, "Option '-soundrate' requires a parameter.\n", 0, 44100, 0, nullptr},
        {{"-soundr"}, -1, "Option '-soundrate' requires a parameter.\n", 0, 44100, 0, nullptr},
        {{"-"}, -1, "Invalid option '-'.\n", 0, 44100, 0, nullptr},
        {{"+"}, -1, "Invalid option '+'.\n", 0, 44100, 0, nullptr},
        {{"-nosuch"}, -1, "Unknown option '-nosuch'.\n", 0, 44100, 0, nullptr},
        {{"-SOUND"}, -1, "Unknown option '-SOUND'.\n", 0, 44100, 0, nullptr},
        {{"-fail"}, -1, "Option '-fail' not valid.\n", 0, 44100, 0, nullptr},
        {{"-check", "bad"},
         -1,
         "Argument 'bad' not valid for option `-check'.\n",
         0,
         44100,
         0,
         nullptr},
        {{"-check", "good"}, 0, "", 0, 44100, 0, nullptr},
        // Settings made before an error stay.
        {{"-sound", "-nosuch", "-pruser"}, -1, "Unknown option '-nosuch'.\n", 1, 44100, 0, nullptr},
        {{"-soundrate", "abc"}, 0, "", 0, 0, 0, nullptr},
        {{"--", "-sound"}, 0, "", 0, 44100, 0, "-sound"},
        {{"--anything", "-sound"}, 0, "", 0, 44100, 0, "-sound"},
        {{"game.d64"}, 0, "", 0, 44100, 0, "game.d64"},
        {{"-sound", "game.d64"}, 0, "", 1, 44100, 0, "game.d64"},
        {{"a.d64", "b.d64", "c.d64"},
         -1,
         "Extra arguments on command-line:  b.d64 c.d64\n",
         0,
         44100,
         0,
         "a.d64"},
        // Options after the first leftover are not parsed.
        {{"game.d64", "-sound"},
         -1,
         "Extra arguments on command-line:  -sound\n",
         0,
         44100,
         0,
         "game.d64"},
        {{"-autostart", "x.d64", "y.prg"},
         -1,
         "Extra arguments on command-line:  y.prg\n",
         0,
         44100,
         0,
         "x.d64"},
        {{"-autostart", "x.d64"}, 0, "", 0, 44100, 0, "x.d64"},
        {{"-soundrate", "1", "-default"}, 0, "", 0, 44100, 0, nullptr},
    };
    for (const Case &c : cases) {
        reset();
        std::string label = ::testing::PrintToString(c.args);
        std::string messages;
        EXPECT_EQ(check(c.args, &messages), c.result) << label;
        if (c.result == 0) {
            // Success must be silent, so the whole text is compared and not just searched.
            EXPECT_EQ(messages, "") << label;
        } else {
            EXPECT_THAT(messages, HasSubstr(c.message)) << label;
            // Extra arguments are found only after the parsing itself has succeeded, so the
            // parser's failure line isn't expected with them.
            if (std::strncmp(c.message, "Extra", 5) != 0) {
                EXPECT_THAT(messages, HasSubstr(parse_failure)) << label;
            }
        }
        EXPECT_EQ(sound, c.sound) << label;
        EXPECT_EQ(sound_rate, c.sound_rate) << label;
        EXPECT_EQ(printer_mode, c.printer_mode) << label;
        const cmdline_startup_state &startup = cmdline_startup();
        // Checked for failures too: "a.d64 b.d64" style lists return -1 but still keep the first
        // name for the autostart.
        EXPECT_EQ(startup.has_autostart, c.autostart != nullptr) << label;
        if (c.autostart != nullptr) {
            EXPECT_EQ(startup.autostart_name, c.autostart) << label;
            EXPECT_EQ(startup.autostart_mode, 0) << label;
        }
    }
}

TEST_F(CmdlineTest, ParseMovesLeftoversToTheFront)
{
    std::vector<std::string> storage = {"tavo", "-prdev", "my printer", "-sound", "a", "-b", "c"};
    std::vector<char *> argv;
    for (std::string &s : storage) {
        argv.push_back(s.data());
    }
    int argc = static_cast<int>(argv.size());
    // The count goes in as 7 and comes back as 4: -prdev with its value and -sound are used up,
    // and the rest close up behind the program name. Parsing stops at "a", so the unknown "-b" is
    // no error.
    ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[0], "tavo");
    EXPECT_STREQ(argv[1], "a");
    EXPECT_STREQ(argv[2], "-b");
    EXPECT_STREQ(argv[3], "c");
    EXPECT_STREQ(device_name, "my printer");
    EXPECT_EQ(sound, 1);
}

// Without an exact match the first registered option that fits is returned, along with the
// ambiguity flag: "-pruse" gives -prusertxtdev and 1. "-pruser" is found exactly although it comes
// after two longer names.
TEST_F(CmdlineTest, FindOptionReportsAmbiguityOnlyWithoutAnExactMatch)
{
    struct Case {
        const char *text;
        const char *found;  // nullptr: none
        int ambiguous;
    } cases[] = {
        {"-sound", "-sound", 0},
        {"-soundr", "-soundrate", 0},
        {"-so", "-sound", 1},
        {"+s", "+sound", 0},
        {"-pruser", "-pruser", 0},
        {"-pruse", "-prusertxtdev", 1},
        {"-pruseroutput", "-pruseroutput", 0},
        {"-zzz", nullptr, 0},
        {"-soundrates", nullptr, 0},
    };
    for (const Case &c : cases) {
        // Neither 0 nor 1, so a lookup that leaves the flag unset fails, also when no option is
        // found.
        int ambiguous = -1;
        const cmdline_option *option = cmdline_find_option(c.text, &ambiguous);
        if (c.found == nullptr) {
            EXPECT_EQ(option, nullptr) << c.text;
        } else {
            ASSERT_NE(option, nullptr) << c.text;
            EXPECT_STREQ(option->name, c.found) << c.text;
        }
        EXPECT_EQ(ambiguous, c.ambiguous) << c.text;
    }
}

TEST_F(CmdlineTest, StandardOptionsFillTheStartupState)
{
    std::string messages;
    // Giving -1 twice checks that the later tape replaces the earlier. Units 8 to 11 go to
    // disk_name[0] to disk_name[3], and -autoload differs from -autostart only in the mode, 1
    // instead of 0.
    ASSERT_EQ(check({"-1", "first.tap", "-1", "second.tap", "-8", "eight.d64", "-9", "nine.d64",
                     "-10", "ten.d64", "-11", "eleven.d64", "-autoload", "x.t64", "-core"},
                    &messages),
              0);
    const cmdline_startup_state &startup = cmdline_startup();
    EXPECT_EQ(startup.tape_name, "second.tap");
    EXPECT_EQ(startup.disk_name[0], "eight.d64");
    EXPECT_EQ(startup.disk_name[1], "nine.d64");
    EXPECT_EQ(startup.disk_name[2], "ten.d64");
    EXPECT_EQ(startup.disk_name[3], "eleven.d64");
    EXPECT_TRUE(startup.has_autostart);
    EXPECT_EQ(startup.autostart_name, "x.t64");
    EXPECT_EQ(startup.autostart_mode, 1);
    EXPECT_EQ(core_dump, 1);

    // No reset() comes between the two calls, so +core has to undo the setting left by -core.
    ASSERT_EQ(check({"+core", "-console"}, &messages), 0);
    EXPECT_EQ(core_dump, 0);
    EXPECT_EQ(main_is_console_mode(), 1);
}

TEST_F(CmdlineTest, AttachRefusesOtherUnitsWithAMessage)
{
    size_t before = log_text().size();
    // The refusal shows only in the log: the result is still 0, and neither the tape nor a disk
    // name may change.
    EXPECT_EQ(cmdline_attach("x.d64", 12), 0);
    EXPECT_THAT(log_text().substr(before),
                HasSubstr("cmdline_attach(): unexpected unit number 12?!\n"));
    const cmdline_startup_state &startup = cmdline_startup();
    EXPECT_TRUE(startup.tape_name.empty());
    for (const std::string &disk : startup.disk_name) {
        EXPECT_TRUE(disk.empty());
    }
}

TEST_F(CmdlineTest, HelpListsAndExitsNormally)
{
    // Named by the build tree, not by the per-process scratch directory: a
    // death test may run its statement in a freshly started process.
    const std::string listing =
        (fs::path(TAVO_BINARY_DIR) / "tests" / "cmdline_help_listing.txt").string();
    for (const char *option : {"-help", "-h", "-?", "-he"}) {
        // The help ends the process, so it runs in a child, whose redirected output leaves the
        // test's own alone. Exit code 1 would mean that check() returned, and the unknown option
        // behind the help option must not be reached.
        EXPECT_EXIT(
            {
                std::freopen(listing.c_str(), "w", stdout);
                std::string messages;
                check({option, "-nosuch"}, &messages);
                std::exit(1);
            },
            ::testing::ExitedWithCode(0), "")
            << option;
        std::ifstream in(listing);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        // A search from the end limited to position 0 tests whether the text starts with the
        // heading.
        EXPECT_EQ(text.rfind("\nAvailable command-line options:\n", 0), 0u) << option;
        EXPECT_THAT(
            text, HasSubstr("\n-help\n\tShow a list of the available options and exit normally\n"))
            << option;
        EXPECT_THAT(text, HasSubstr("\n-soundrate <rate>\n\tSample rate\n")) << option;
        EXPECT_THAT(text, HasSubstr("\n-pruser\n\tUser-port printer\n")) << option;
    }
}

TEST_F(CmdlineTest, HelpTextListsEveryOptionWithItsParameter)
{
    // Drops the fixture's options, so that the text can be compared as a whole.
    cmdline_init();
    const cmdline_option table[] = {
        cmdline_set("-sound", "Sound", 1, "Enable sound"),
        cmdline_set_arg("-soundrate", "SoundRate", "<rate>", "Sample rate"),
        cmdline_call_arg("-bare", refuse, 0, nullptr, "No parameter text"),
        CMDLINE_END,
    };
    ASSERT_EQ(cmdline_register_table(table), 0);
    // An option without a parameter text is listed by its bare name, although it takes an
    // argument.
    EXPECT_EQ(cmdline_build_help_text(), "\n"
                                         "-sound\n\tEnable sound\n"
                                         "-soundrate <rate>\n\tSample rate\n"
                                         "-bare\n\tNo parameter text\n");
}

TEST_F(CmdlineTest, RegistryKeepsItsOwnCopiesOfNames)
{
    cmdline_init();
    std::vector<std::string> names, keys_text;
    for (int i = 0; i < 250; i++) {
        // The trailing x keeps a name from being a prefix of another, as "-opt1" would be of
        // "-opt10".
        names.push_back("-opt" + std::to_string(i) + "x");
        keys_text.push_back("Key" + std::to_string(i));
    }
    std::vector<cmdline_option> table;
    for (int i = 0; i < 250; i++) {
        // The table borrows pointers into the strings, so both lists must be complete first: a
        // growing vector may move its strings.
        table.push_back(cmdline_set(names[i].c_str(), keys_text[i].c_str(), i, "d"));
    }
    table.push_back(CMDLINE_END);
    ASSERT_EQ(cmdline_register_table(table.data()), 0);
    // Clearing the sources shows whether the registry copied the names; pointers it had merely
    // kept would now dangle.
    names.clear();
    keys_text.clear();
    table.clear();

    ASSERT_EQ(cmdline_num_options(), 250);
    // The index one past the last option gives null rather than an entry.
    EXPECT_EQ(cmdline_option_at(250), nullptr);
    for (int i = 0; i < 250; i++) {
        const cmdline_option *option = cmdline_option_at(i);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(std::string(option->name), "-opt" + std::to_string(i) + "x");
        EXPECT_EQ(std::string(option->resource_name), "Key" + std::to_string(i));
        int ambiguous = -1;
        EXPECT_EQ(cmdline_find_option(("-opt" + std::to_string(i) + "x").c_str(), &ambiguous),
                  option);
        EXPECT_EQ(ambiguous, 0);
    }
}

}  // namespace

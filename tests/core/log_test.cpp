/*
 * Tests the log, which sends each message to a file and to the platform's line output, with a
 * prefix built from channel and level. The fixture clears the log's global state, sets up the
 * resource registry and hands the log a stream of its own. Tests then read that file back and
 * capture standard output to see both destinations. Those about opening files first call
 * log_close_file() to let go of the fixture's stream, then steer the log through the LogFileName
 * resource or the command line.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;

// A log file is a text file: the Windows runtime writes "\r\n" for "\n"
// unless the program switched every file to untranslated mode at start.
std::string read_text(const std::string &name)
{
    // Opened in binary so that the bytes arrive as stored. The loop then drops a carriage return
    // only when a newline follows; one standing alone is kept and would show up in a comparison.
    std::ifstream in(name, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    return lines;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Used for platform lines, where only the end is compared and whatever stands before the log's own
// text is ignored. The size check comes first because the subtraction would wrap for a shorter
// text.
bool ends_with(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Each test starts with no channels, no log output and a registry holding
// only the log's key; the log file is a stream the test owns.
class Log : public testing::Test {
protected:
    // The log's state is global, so leftovers are closed before anything is set up. The registry
    // has to exist before the log can register its key, and the name is emptied so that no file is
    // opened by name.
    void SetUp() override
    {
        log_close_file();
        log_close_all_channels();
        resource_init_registry("C64");
        ASSERT_EQ(log_register_resources(), 0);
        ASSERT_EQ(resource_set_value("LogFileName", ""), 0);

        // Binary mode keeps the file's bytes equal to what the log wrote, and with them the
        // positions that ftell() reports.
        file_ = std::fopen(path("captured.log").c_str(), "w+b");
        ASSERT_NE(file_, nullptr);
        ASSERT_EQ(log_set_file(file_), 0);
    }

    // The log lets go of the stream before it is closed here: the test opened it, so the test
    // closes it. The log's resources are freed while the registry still exists.
    void TearDown() override
    {
        log_close_file();
        log_close_all_channels();
        log_free_resources();
        resource_free_registry();
        cmdline_free();
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    // The stream may still hold text in its buffer, and the file is read back through a second
    // stream that sees only what has been flushed.
    std::string file_text()
    {
        std::fflush(file_);
        return read_text(path("captured.log"));
    }

    ScratchDir scratch_;
    // Taken from scratch_, so it must be declared after it.
    fs::path dir_ = scratch_.path();
    FILE *file_ = nullptr;
};

// The native platform's line output is standard output; the Windows build
// sends it to the debugger, out of a test's reach.
#ifdef _WIN32
constexpr bool platform_lines_visible = false;
#else
constexpr bool platform_lines_visible = true;
#endif

enum class level { message, warning, error, plain };

// The text is passed as an argument to "%s" and never as the format itself, so a percent sign in
// it would be written as it stands.
int print(level l, log_channel channel, const char *text)
{
    switch (l) {
    case level::message:
        return log_print_message(channel, "%s", text);
    case level::warning:
        return log_print_warning(channel, "%s", text);
    case level::error:
        return log_print_error(channel, "%s", text);
    case level::plain:
        return log_print_plain("%s", text);
    }
    return -1;
}

// The level shows only next to a channel name. On the default channel, or one with an empty name,
// a warning and an error look just like a message.
TEST_F(Log, PrefixNamesTheChannelAndTheLevel)
{
    struct prefix_case {
        const char *channel_name;  // nullptr: the default channel
        level l;
        const char *want;
    };
    const prefix_case cases[] = {
        {"VDrive", level::message, "VDrive: disk full"},
        {"VDrive", level::warning, "VDrive: Warning - disk full"},
        {"VDrive", level::error, "VDrive: Error - disk full"},
        {nullptr, level::message, "disk full"},
        {nullptr, level::warning, "disk full"},
        {nullptr, level::error, "disk full"},
        {"", level::warning, "disk full"},
        {"", level::error, "disk full"},
        {nullptr, level::plain, "disk full"},
    };
    for (const prefix_case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.channel_name ? c.channel_name : "(default)")
                                        << " level " << static_cast<int>(c.l));
        log_channel channel =
            c.channel_name != nullptr ? log_open_channel(c.channel_name) : LOG_DEFAULT;
        // All cases write to the same file, so each remembers where it starts and checks only the
        // text added after that point.
        long before = std::ftell(file_);
        testing::internal::CaptureStdout();
        int result = print(c.l, channel, "disk full");
        std::string platform = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(file_text().substr(static_cast<size_t>(before)), std::string(c.want) + "\n");
        if (platform_lines_visible) {
            std::vector<std::string> lines = split_lines(platform);
            ASSERT_EQ(lines.size(), 1u) << platform;
            EXPECT_TRUE(ends_with(lines[0], c.want)) << lines[0];
            // The comparison of line endings alone would miss a level word placed in front of the
            // text, so its absence is checked separately.
            if (c.channel_name == nullptr || *c.channel_name == '\0') {
                EXPECT_EQ(lines[0].find("Warning"), std::string::npos);
                EXPECT_EQ(lines[0].find("Error"), std::string::npos);
            }
        }
    }
}

// Covers four kinds of channel number: the discarding one, one that was closed, one beyond the
// open range and a negative one. Each print must return -1 and leave both outputs empty.
TEST_F(Log, DiscardedAndUnopenedChannelsWriteNothing)
{
    log_channel closed = log_open_channel("Tape");
    ASSERT_EQ(log_close_channel(closed), 0);
    const log_channel channels[] = {LOG_DISCARD, closed, 57, -3};
    for (log_channel channel : channels) {
        SCOPED_TRACE(channel);
        testing::internal::CaptureStdout();
        EXPECT_EQ(log_print_message(channel, "lost"), -1);
        EXPECT_EQ(log_print_warning(channel, "lost"), -1);
        EXPECT_EQ(log_print_error(channel, "lost"), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(file_text(), "");
}

TEST_F(Log, MessageIsFormattedOnce)
{
    log_channel channel = log_open_channel("Drive");
    testing::internal::CaptureStdout();
    log_print_message(channel, "Unit %d: %s at $%04X.", 8, "ROM", 0xE5C6);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_text(), "Drive: Unit 8: ROM at $E5C6.\n");
}

// The file gets the message as it stands plus one newline, so "ends\n" leaves an empty line behind
// it. The platform gets one line for each piece, 2 + 2 = 4 in all, with the prefix repeated on
// each piece that has text.
TEST_F(Log, MultiLineMessagesGiveOnePlatformLineEachAndOneFileEntry)
{
    log_channel channel = log_open_channel("VDrive");
    testing::internal::CaptureStdout();
    log_print_warning(channel, "first\nsecond");
    log_print_message(channel, "ends\n");
    std::string platform = testing::internal::GetCapturedStdout();

    // In the file only the first line carries the prefix.
    EXPECT_EQ(file_text(), "VDrive: Warning - first\nsecond\nVDrive: ends\n\n");
    if (platform_lines_visible) {
        std::vector<std::string> lines = split_lines(platform);
        ASSERT_EQ(lines.size(), 4u) << platform;
        EXPECT_TRUE(ends_with(lines[0], "VDrive: Warning - first")) << lines[0];
        EXPECT_TRUE(ends_with(lines[1], "VDrive: Warning - second")) << lines[1];
        EXPECT_TRUE(ends_with(lines[2], "VDrive: ends")) << lines[2];
        // The empty piece after a final newline has no prefix.
        EXPECT_EQ(lines[3].find("VDrive"), std::string::npos) << lines[3];
    }
}

// A new channel takes the lowest free number, and only when there is none does the range grow.
// With 3 and 1 closed, the next three opens give 1, 3 and 5. Equal names are allowed and get
// separate channels.
TEST_F(Log, ClosedSlotsAreReusedFirst)
{
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(log_open_channel(("Unit " + std::to_string(i)).c_str()), i);
    }
    EXPECT_EQ(log_close_channel(3), 0);
    EXPECT_EQ(log_close_channel(3), -1);
    EXPECT_EQ(log_close_channel(1), 0);
    EXPECT_EQ(log_open_channel("again"), 1);
    EXPECT_EQ(log_open_channel("again"), 3);
    EXPECT_EQ(log_open_channel("new"), 5);
    EXPECT_EQ(log_close_channel(6), -1);
    EXPECT_EQ(log_close_channel(-2), -1);

    testing::internal::CaptureStdout();
    log_print_message(3, "x");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_text(), "again: x\n");

    // Closing all channels also starts the numbering again from 0.
    log_close_all_channels();
    EXPECT_EQ(log_open_channel("first"), 0);
}

TEST_F(Log, InitOpensTheNamedFileUnlessAChannelExists)
{
    log_close_file();
    std::string name = path("tavo.log");
    ASSERT_EQ(resource_set_value("LogFileName", name.c_str()), 0);
    ASSERT_EQ(log_init(), 0);
    testing::internal::CaptureStdout();
    log_print_message(log_open_channel("C64"), "ready");
    testing::internal::GetCapturedStdout();
    log_close_file();
    EXPECT_EQ(read_text(name), "C64: ready\n");

    // A channel already open makes the start of the log fail.
    fs::remove(name);
    // The channel opened above is still there, as log_close_file() closes the file but no
    // channels. The old file was removed first, so its absence afterwards shows that the refused
    // start did not create it.
    EXPECT_EQ(log_init(), -1);
    EXPECT_FALSE(fs::exists(name));
}

// Changing the name while the log is open moves it to the new file at once. The channel stays
// valid, and text written before the change remains in the first file.
TEST_F(Log, SettingTheNameSwitchesAnOpenLog)
{
    log_close_file();
    std::string first = path("first.log");
    std::string second = path("second.log");
    ASSERT_EQ(resource_set_value("LogFileName", first.c_str()), 0);
    ASSERT_EQ(log_init(), 0);
    log_channel channel = log_open_channel("Attach");
    testing::internal::CaptureStdout();
    log_print_message(channel, "one");
    ASSERT_EQ(resource_set_value("LogFileName", second.c_str()), 0);
    log_print_message(channel, "two");
    testing::internal::GetCapturedStdout();
    log_close_file();
    EXPECT_EQ(read_text(first), "Attach: one\n");
    EXPECT_EQ(read_text(second), "Attach: two\n");
}

// The directory does not exist, so log_init() fails. Setting a usable name afterwards opens that
// file by itself, with no second call to log_init().
TEST_F(Log, NameGivenAfterAFailedOpenStillTakesEffect)
{
    log_close_file();
    ASSERT_EQ(resource_set_value("LogFileName", path("missing/dir/x.log").c_str()), 0);
    EXPECT_EQ(log_init(), -1);
    std::string name = path("later.log");
    EXPECT_EQ(resource_set_value("LogFileName", name.c_str()), 0);
    testing::internal::CaptureStdout();
    log_print_message(LOG_DEFAULT, "found");
    testing::internal::GetCapturedStdout();
    log_close_file();
    EXPECT_EQ(read_text(name), "found\n");
}

TEST_F(Log, DashMeansStandardOutputWhichStaysOpen)
{
    log_close_file();
    ASSERT_EQ(resource_set_value("LogFileName", "-"), 0);
    // Capturing starts before log_init(), so that everything the log sends to standard output from
    // its start is caught.
    testing::internal::CaptureStdout();
    ASSERT_EQ(log_init(), 0);
    log_print_message(log_open_channel("Sound"), "on");
    log_close_file();
    // This text only arrives if log_close_file() left standard output open, unlike a file the log
    // opened by name.
    std::fputs("still open\n", stdout);
    std::string out = testing::internal::GetCapturedStdout();
    const size_t first = out.find("Sound: on\n");
    EXPECT_NE(first, std::string::npos) << out;
    // Where the platform's line output is standard output too, once only.
    EXPECT_EQ(out.find("Sound: on\n", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("still open\n"), std::string::npos) << out;
}

TEST_F(Log, LogFileOptionSetsTheKey)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(log_register_options(), 0);
    int ambiguous = 0;
    const cmdline_option *option = cmdline_find_option("-logfile", &ambiguous);
    ASSERT_NE(option, nullptr);
    EXPECT_STREQ(option->param_text, "<name>");
    EXPECT_STREQ(option->description, "Specify log file name");

    std::string name = path("option.log");
    // The strings own the storage that argv points into, so the vector must not change once the
    // pointers are taken. argv ends with a null pointer that argc does not count.
    std::vector<std::string> args = {"tavo", "-logfile", name};
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    const char *value = nullptr;
    ASSERT_EQ(resource_get_value("LogFileName", &value), 0);
    EXPECT_STREQ(value, name.c_str());

    // The option changes the current value only; the factory value has to remain the empty name.
    const char *factory = nullptr;
    ASSERT_EQ(resource_get_factory_value("LogFileName", &factory), 0);
    EXPECT_STREQ(factory, "");
}

// A refused null must leave the stream set earlier in use, which the message arriving in the
// fixture's file shows.
TEST_F(Log, SetFileRefusesNull)
{
    EXPECT_EQ(log_set_file(nullptr), -1);
    testing::internal::CaptureStdout();
    log_print_message(LOG_DEFAULT, "kept");
    testing::internal::GetCapturedStdout();
    EXPECT_NE(file_text().find("kept"), std::string::npos);
}

}  // namespace

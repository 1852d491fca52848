/*
 * Tests the Windows host layer: argument quoting, spawning with redirected output, paths,
 * temporary names, start-up and fatal signals. The program serves as its own child process: main
 * looks at the first argument before GoogleTest does and, on a helper flag, echoes arguments or
 * floods standard output instead of running tests. The spawn tests launch the running executable
 * with such a flag and compare the exit status and the files it left in a scratch directory. Tests
 * on the fixture shut the host layer down afterwards.
 */
#include "services/platform.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runmode.h"
#include "services/hostnames.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;

namespace {

// Run as a spawned helper, the program writes its arguments one a line to
// standard output, a word to standard error, and ends with this status.
constexpr const char *helper_flag = "--tavo-echo-arguments";
// Neither 0 nor -1, so a passed-on exit status cannot be mistaken for plain success or a failed
// spawn.
constexpr int helper_status = 7;

int run_helper(int argc, char **argv)
{
    // In text mode the runtime would write each "\n" as "\r\n", and the file, read back in binary,
    // would not match the expected text.
    _setmode(1, _O_BINARY);
    // Arguments 0 and 1 are the program and the flag; the echoed ones start at 2.
    for (int i = 2; i < argc; i++) {
        std::printf("%s\n", argv[i]);
    }
    std::fputs("helper", stderr);
    return helper_status;
}

// Writes 100 MB to standard output, as a compression bomb unpacks.
constexpr const char *flood_flag = "--tavo-flood";
constexpr long long flood_size = 100ll << 20;

int run_flood()
{
    _setmode(1, _O_BINARY);
    static const char block[65536] = {};
    // 104857600 bytes in blocks of 65536 make exactly 1600 rounds, so the total is met without a
    // partial block.
    for (long long done = 0; done < flood_size; done += sizeof block) {
        if (std::fwrite(block, 1, sizeof block, stdout) != sizeof block) {
            return 3;
        }
    }
    return 0;
}

// The returned length excludes the terminator, so it sizes the string directly; a failed call
// returns 0 and gives an empty string.
std::string own_executable()
{
    char name[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    return std::string(name, length);
}

// A file that cannot be opened reads as an empty string, so a comparison with "" would not tell a
// missing file from an empty one.
std::string read_file(const fs::path &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Arguments a C runtime's parser must see unchanged.
const char *const tricky_arguments[] = {
    "plain",
    "two words",
    "",
    "say \"hi\"",
    "\"",
    "C:\\my dir\\",
    "C:\\dir\\",
    "a\\\"b",
    "a\\\\\"b c",
    "tab\there",
    "\\\\server\\share",
    "trailing\\\\",
};

class Win32HostTest : public ::testing::Test {
protected:
    void TearDown() override { host_shutdown(); }

    std::string path(const char *name) const { return (dir / name).string(); }

    // Must stay declared before dir: members are initialised in this order, and dir takes its
    // value from scratch.
    ScratchDir scratch;
    fs::path dir = scratch.path();
};

TEST(Win32QuotingTest, RoundTripsThroughTheSystemParser)
{
    for (const char *argument : tricky_arguments) {
        // The system parser treats the first word as a program name under rules of its own, so
        // "prog" fills that place and the quoted argument is parsed[1].
        std::string line = "prog " + hostname_quote_windows_arg(argument);
        // Widening char by char is enough because the tricky arguments are all ASCII.
        std::wstring wide(line.begin(), line.end());
        int count = 0;
        LPWSTR *parsed = CommandLineToArgvW(wide.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(count, 2) << line;
        // A wrong count has already been reported; the guard keeps parsed[1] from being read when
        // quoting lost the argument.
        if (count == 2) {
            std::wstring back = parsed[1];
            EXPECT_EQ(std::string(back.begin(), back.end()), argument) << line;
        }
        LocalFree(parsed);
    }
}

TEST_F(Win32HostTest, SpawnPassesRawArgumentsAndRedirects)
{
    std::string helper = own_executable();
    std::vector<const char *> argv = {helper.c_str(), helper_flag};
    std::string expected;
    for (const char *argument : tricky_arguments) {
        argv.push_back(argument);
        // The empty argument adds a bare newline, so one dropped on the way shows up as a missing
        // line.
        expected += std::string(argument) + "\n";
    }
    argv.push_back(nullptr);

    std::string out = path("out");
    std::string err = path("err");
    EXPECT_EQ(host_spawn_redirected(helper.c_str(), argv.data(), out.c_str(), err.c_str()),
              helper_status);
    EXPECT_EQ(read_file(out), expected);
    EXPECT_EQ(read_file(err), "helper");
}

TEST_F(Win32HostTest, SpawnFailures)
{
    const char *missing[] = {"tavo-no-such-program", nullptr};
    EXPECT_EQ(host_spawn_redirected(missing[0], missing, path("out").c_str(), nullptr), -1);

    std::string helper = own_executable();
    const char *argv[] = {helper.c_str(), helper_flag, nullptr};
    // The directory "missing" is never created, so the output file cannot be opened.
    std::string bad = path("missing\\out");
    EXPECT_EQ(host_spawn_redirected(helper.c_str(), argv, bad.c_str(), nullptr), -1);
    EXPECT_EQ(host_spawn_redirected(helper.c_str(), argv, nullptr, bad.c_str()), -1);
    // The descriptors are back: a later spawn redirects again.
    std::string out = path("out");
    std::string err = path("err");
    EXPECT_EQ(host_spawn_redirected(helper.c_str(), argv, out.c_str(), err.c_str()), helper_status);
    EXPECT_EQ(read_file(err), "helper");
}

// A program whose output grows past the limit is stopped, failing; one
// that stays below it ends as it would.
TEST_F(Win32HostTest, SpawnStopsOutputPastItsLimit)
{
    std::string helper = own_executable();
    const char *flood[] = {helper.c_str(), flood_flag, nullptr};
    std::string out = path("out");
    // The flood ends with 0 if it runs to completion, so any other status shows it was cut short.
    // The size is only bracketed, above 1048576 and below 104857600 bytes, since output may
    // overshoot the limit before the stop.
    EXPECT_NE(host_spawn_redirected(helper.c_str(), flood, out.c_str(), nullptr, 1 << 20), 0);
    EXPECT_GT(fs::file_size(out), 1u << 20);
    EXPECT_LT(fs::file_size(out), static_cast<uintmax_t>(flood_size));

    // Reuses the flood's output file: reading back just "x" and a newline also proves that the old
    // content was dropped.
    const char *echo[] = {helper.c_str(), helper_flag, "x", nullptr};
    EXPECT_EQ(host_spawn_redirected(helper.c_str(), echo, out.c_str(), nullptr, 1 << 20),
              helper_status);
    EXPECT_EQ(read_file(out), "x\n");
}

TEST_F(Win32HostTest, BootPathIsTheExecutablesDirectory)
{
    std::string exe = own_executable();
    // Cuts before the last backslash, so C:\t\a.exe gives C:\t and the expected names add their
    // own separator.
    std::string boot = exe.substr(0, exe.find_last_of('\\'));
    EXPECT_EQ(host_boot_path(), boot);
    EXPECT_EQ(host_settings_load_path(), boot + "\\tavo.ini");
    EXPECT_EQ(host_fliplist_path(), boot + "\\fliplist-C64.tfp");
    EXPECT_EQ(host_default_system_path("C64"),
              boot + "\\C64;" + boot + "\\DRIVES;" + boot + "\\PRINTER");
}

TEST_F(Win32HostTest, TempNameIsTempDirectlyFollowedByRuntimeName)
{
    // Copied into strings because later _putenv_s calls may invalidate getenv's pointers. An unset
    // variable is saved as "", which _putenv_s removes again at the end.
    std::string saved_temp = std::getenv("temp") ? std::getenv("temp") : "";
    std::string saved_tmp = std::getenv("tmp") ? std::getenv("tmp") : "";
    std::string temp_dir = path("t1");
    std::string tmp_dir = path("t2");
    fs::create_directories(temp_dir);
    fs::create_directories(tmp_dir);

    struct row {
        const char *temp;
        const char *tmp;
        std::string expected_dir;
    };
    // With both set, temp wins; the empty value in the second row removes temp, leaving tmp to
    // supply the directory.
    const row rows[] = {
        {temp_dir.c_str(), tmp_dir.c_str(), temp_dir},
        {"", tmp_dir.c_str(), tmp_dir},
    };
    for (const row &r : rows) {
        _putenv_s("temp", r.temp);
        _putenv_s("tmp", r.tmp);
        std::string name = host_temp_file_name();
        // The runtime's name brings its own leading backslash.
        EXPECT_EQ(name.rfind(r.expected_dir + "\\", 0), 0u) << name;
        // The search starts past the directory and its backslash; a further one would mean a
        // doubled separator or a subdirectory.
        EXPECT_EQ(name.find('\\', r.expected_dir.size() + 1), std::string::npos) << name;
        EXPECT_TRUE(fs::is_regular_file(name)) << name;
    }
    // tmp still names an existing directory here, so the empty result shows that a bad temp does
    // not fall back to it.
    _putenv_s("temp", path("missing").c_str());
    EXPECT_EQ(host_temp_file_name(), "");

    _putenv_s("temp", saved_temp.c_str());
    _putenv_s("tmp", saved_tmp.c_str());
}

TEST_F(Win32HostTest, StartupKeepsProgramNameAndDirectory)
{
    // The dot in the directory name checks that only the file's own extension is cut.
    char first[] = "C:\\emu.d\\tavo.exe";
    char *argv[] = {first, nullptr};
    int argc = 1;
    ASSERT_EQ(host_startup(&argc, argv), 0);
    EXPECT_EQ(host_program_name(), "tavo");
    EXPECT_EQ(host_startup_dir(), fs::current_path().string());
    EXPECT_EQ(host_path_is_relative("C:\\tavo"), 0);
    EXPECT_EQ(host_path_is_relative("C64\\kernal"), 1);
}

TEST_F(Win32HostTest, ConsoleModeAsksNoQuestion)
{
    main_set_console_mode(1);
    EXPECT_EQ(ui_ask_monitor_on_jam("JAM at $1000"), 1);
}

TEST(Win32HostDeathTest, FatalSignalsEndWithMinusOne)
{
    struct row {
        int core_dumps_wanted;
        int signal_number;
    };
    const row rows[] = {{0, SIGINT}, {0, SIGTERM}, {0, SIGSEGV}, {0, SIGILL}, {1, SIGTERM}};
    for (const row &r : rows) {
        // The statement runs in a child process, so the signal ends that child and the remaining
        // rows still run.
        EXPECT_EXIT(
            {
                host_signals_init(r.core_dumps_wanted);
                std::raise(r.signal_number);
                // Interrupt and termination wait for the next frame's check.
                host_check_signals();
            },
            ::testing::ExitedWithCode(-1), "")
            << r.signal_number;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Checked before GoogleTest starts, so that its output cannot mix with the bytes the parent
    // compares.
    if (argc >= 2 && std::strcmp(argv[1], helper_flag) == 0) {
        return run_helper(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], flood_flag) == 0) {
        return run_flood();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

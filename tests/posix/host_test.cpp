#include "services/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class PosixHostTest : public ::testing::Test {
protected:
    void TearDown() override { host_shutdown(); }

    std::string path(const char *name) const { return (dir / name).string(); }

    ScratchDir scratch;
    fs::path dir = scratch.path();
};

TEST_F(PosixHostTest, SpawnRedirectsOutputAndReturnsStatus)
{
    struct row {
        const char *name;
        std::vector<const char *> argv;
        int status;
        const char *out;
        const char *err;
    };
    const std::vector<row> rows = {
        {"both streams and an exit status",
         {"sh", "-c", "printf out; printf err >&2; exit 3"},
         3,
         "out",
         "err"},
        {"arguments arrive unquoted",
         {"sh", "-c", "printf '[%s]' \"$@\"", "sh", "a b", "\"q\"", "back\\", "", "$HOME"},
         0,
         "[a b][\"q\"][back\\][][$HOME]",
         ""},
        {"killed by a signal", {"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, "", ""},
    };
    for (const row &r : rows) {
        std::vector<const char *> argv = r.argv;
        argv.push_back(nullptr);
        std::string out = path("out");
        std::string err = path("err");
        EXPECT_EQ(host_spawn_redirected(argv[0], argv.data(), out.c_str(), err.c_str()), r.status)
            << r.name;
        EXPECT_EQ(read_file(out), r.out) << r.name;
        EXPECT_EQ(read_file(err), r.err) << r.name;
    }
}

TEST_F(PosixHostTest, SpawnTruncatesTargetsAndLeavesUnnamedStreamAlone)
{
    std::string out = path("out");
    std::ofstream(out) << "old content that is longer";
    const char *argv[] = {"sh", "-c", "printf new; printf ignored >&2", nullptr};

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host_spawn_redirected("sh", argv, out.c_str(), nullptr), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ignored");
    EXPECT_EQ(read_file(out), "new");
}

// An output limit stops a program whose output grows past it, and leaves
// one that stays below alone.
TEST_F(PosixHostTest, SpawnStopsOutputAtItsLimit)
{
    const char *big[] = {"sh", "-c", "head -c 100000 /dev/zero", nullptr};
    const char *small[] = {"sh", "-c", "head -c 4096 /dev/zero", nullptr};
    std::string out = path("out");
    EXPECT_NE(host_spawn_redirected("sh", big, out.c_str(), nullptr, 8192), 0);
    EXPECT_EQ(fs::file_size(out), 8192u);
    EXPECT_EQ(host_spawn_redirected("sh", small, out.c_str(), nullptr, 8192), 0);
    EXPECT_EQ(fs::file_size(out), 4096u);
    EXPECT_EQ(host_spawn_redirected("sh", big, out.c_str(), nullptr), 0);
    EXPECT_EQ(fs::file_size(out), 100000u);
}

TEST_F(PosixHostTest, SpawnOfMissingProgramFails)
{
    const char *argv[] = {"tavo-no-such-program", nullptr};
    EXPECT_EQ(host_spawn_redirected(argv[0], argv, path("out").c_str(), nullptr), -1);
    EXPECT_EQ(host_spawn_redirected("/no/such/dir/prog", argv, nullptr, nullptr), -1);
}

TEST_F(PosixHostTest, SpawnDoesNotRunWhenARedirectionFails)
{
    std::string marker = path("ran");
    std::string script = "touch '" + marker + "'";
    const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
    std::string bad = path("missing/out");

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(host_spawn_redirected("sh", argv, bad.c_str(), nullptr), -1);
    EXPECT_EQ(host_spawn_redirected("sh", argv, nullptr, bad.c_str()), -1);
    std::string log = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(fs::exists(marker));
    EXPECT_NE(log.find("open(\"" + bad + "\") failed: No such file or directory."),
              std::string::npos)
        << log;
}

TEST_F(PosixHostTest, SpawnKeepsRedirectionWhenStandardStreamsAreClosed)
{
    // With descriptor 1 closed the target file may be opened as 1 itself.
    const char *argv[] = {"sh", "-c", "printf out; printf err >&2", nullptr};
    std::string out = path("out");
    std::string err = path("err");
    int saved = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    int status = host_spawn_redirected("sh", argv, out.c_str(), err.c_str());
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(out), "out");
    EXPECT_EQ(read_file(err), "err");
}

TEST_F(PosixHostTest, TempNamesFollowTmpdir)
{
    const char *old = std::getenv("TMPDIR");
    std::string saved = old != nullptr ? old : "";

    setenv("TMPDIR", dir.c_str(), 1);
    std::string name = host_temp_file_name();
    EXPECT_EQ(fs::path(name).parent_path(), dir);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const char *value : {"", static_cast<const char *>(nullptr)}) {
        if (value != nullptr) {
            setenv("TMPDIR", value, 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::string fallback = host_temp_file_name();
        EXPECT_EQ(fallback.rfind("/tmp/", 0), 0u) << fallback;
        fs::remove(fallback);
    }

    setenv("TMPDIR", dir.string().append("/missing").c_str(), 1);
    EXPECT_EQ(host_temp_file_name(), "");

    if (old != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST_F(PosixHostTest, PathsLieBelowTheExecutablesDirectory)
{
    // Test programs are built into the tests folder of the build tree.
    std::string boot = fs::canonical(TAVO_BINARY_DIR "/tests").string();
    EXPECT_EQ(host_boot_path(), boot);
    EXPECT_EQ(host_settings_load_path(), boot + "/tavo.ini");
    EXPECT_EQ(host_settings_save_path(), boot + "/tavo.ini");
    EXPECT_EQ(host_fliplist_path(), boot + "/fliplist-C64.tfp");

    std::string system = boot + "/C64;" + boot + "/DRIVES;" + boot + "/PRINTER";
    EXPECT_EQ(host_default_system_path("C64"), system);
    // The first machine name fixes the path until shutdown.
    EXPECT_EQ(host_default_system_path("OTHER"), system);
    host_shutdown();
    EXPECT_EQ(host_default_system_path("OTHER"),
              boot + "/OTHER;" + boot + "/DRIVES;" + boot + "/PRINTER");
}

TEST_F(PosixHostTest, StartupKeepsProgramNameAndDirectory)
{
    char first[] = "/opt/emu.d/tavo.bin";
    char *argv[] = {first, nullptr};
    int argc = 1;
    ASSERT_EQ(host_startup(&argc, argv), 0);
    EXPECT_EQ(host_program_name(), "tavo");
    EXPECT_EQ(host_startup_dir(), fs::current_path().string());

    host_shutdown();
    EXPECT_EQ(host_program_name(), "");
    EXPECT_EQ(host_startup_dir(), "");
}

TEST_F(PosixHostTest, PathStyleIsPosix)
{
    EXPECT_EQ(host_path_is_relative("C:\\tavo"), 1);
    EXPECT_EQ(host_path_is_relative("/tavo"), 0);
}

TEST_F(PosixHostTest, LogLinesGoToStandardOutput)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(host_debug_log_line("VDrive: Warning - ", "no disk"), 0);
    EXPECT_EQ(host_debug_log_line("", "bare"), 0);
    EXPECT_EQ(host_debug_log_line("", ""), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "VDrive: Warning - no disk\nbare\n\n");
}

TEST_F(PosixHostTest, BoxesOnlyLog)
{
    ::testing::internal::CaptureStdout();
    ui_error_box("Cannot load %s.", "kernal");
    ui_startup_error_box("Invalid option '-x'.");
    EXPECT_EQ(ui_ask_monitor_on_jam("JAM at $1000"), 1);
    std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Cannot load kernal."), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid option '-x'."), std::string::npos) << log;
}

TEST(PosixHostDeathTest, FatalSignalsEndWithMinusOne)
{
    struct row {
        int core_dumps_wanted;
        int signal_number;
        bool handled;
    };
    // SIGILL: the sanitizers leave it to the program, unlike SIGSEGV.
    const row rows[] = {
        {0, SIGINT, true},  {0, SIGTERM, true}, {0, SIGILL, true},
        {1, SIGTERM, true}, {1, SIGILL, false},
    };
    for (const row &r : rows) {
        auto raise_after_init = [&] {
            host_signals_init(r.core_dumps_wanted);
            std::raise(r.signal_number);
            // Interrupt and termination wait for the next frame's check.
            host_check_signals();
        };
        if (r.handled) {
            EXPECT_EXIT(raise_after_init(), ::testing::ExitedWithCode(255), "") << r.signal_number;
        } else {
            EXPECT_EXIT(raise_after_init(), ::testing::KilledBySignal(r.signal_number), "")
                << r.signal_number;
        }
    }
}

}  // namespace

namespace {

// SIGINT and SIGTERM may arrive inside the allocator, where shutting down
// would deadlock: they take effect only at the per-frame check.
TEST(PosixHostDeathTest, TerminationWaitsForTheFrameCheck)
{
    EXPECT_EXIT(
        {
            host_signals_init(0);
            std::raise(SIGTERM);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            host_signals_init(0);
            host_check_signals();
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace

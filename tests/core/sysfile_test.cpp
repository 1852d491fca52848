/*
 * Exercises the search for system files and the loading of ROM images against real files in a
 * scratch directory. Each fixture test sets the "Directory" key, then calls the locate, open or
 * load functions and compares the returned status, the path found and the text of the log. The
 * current directory, the registry and the log are process-wide state, so the fixture sets them up
 * before each test and puts them back afterwards. The last test adds a thread, so that a load that
 * opened a FIFO would fail instead of hanging.
 */
#include "core/sysfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/platform.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;

namespace {

// A scratch directory as the current directory, a registry with "Directory"
// and a log file to read the messages from.
class SysfileTest : public ::testing::Test {
protected:
    // The directory changes first, so that relative elements of "Directory" resolve inside the
    // scratch directory. The registry has to exist before the sysfile resources are registered in
    // it.
    void SetUp() override
    {
        old_cwd = fs::current_path();
        fs::current_path(dir);
        log_path = (dir / "log.txt").string();
        log_file = fopen(log_path.c_str(), "w");
        log_set_file(log_file);
        resource_init_registry("C64");
        sysfile_init("C64");
        sysfile_register_resources();
    }

    void TearDown() override
    {
        sysfile_free_resources();
        sysfile_shutdown();
        resource_free_registry();
        log_close_file();
        fclose(log_file);
        // Leave the scratch directory before the members are destroyed, since ScratchDir goes away
        // after TearDown.
        fs::current_path(old_cwd);
    }

    // The log is written through a buffered stream and read through a second one, so it is flushed
    // first. The text accumulates over the whole test.
    std::string log_text()
    {
        fflush(log_file);
        std::ifstream in(log_path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Byte i holds i & 0xFF, so the first byte loaded tells how many leading bytes were skipped.
    void write_file(const fs::path &path, size_t length)
    {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < length; ++i) {
            out.put(static_cast<char>(i & 0xFF));
        }
    }

    fs::path old_cwd;
    ScratchDir scratch;
    // Initialised from scratch, so it has to stay declared after it.
    fs::path dir = scratch.path();
    std::string log_path;
    FILE *log_file = nullptr;
};

TEST_F(SysfileTest, DefaultPathIsSearchedBeforeARelativeElement)
{
    // The first default directory is "C64" beside the program.
    const fs::path machine_dir = fs::path(host_boot_path()) / "C64";
    const fs::path in_default = machine_dir / "tavo_sysfile_order_test";
    write_file(in_default, 4);
    write_file(dir / "roms" / "tavo_sysfile_order_test", 4);
    write_file(dir / "roms" / "only_here", 4);
    // "$$" stands for the default path and "roms" is relative. Both hold the first name, so only
    // the order decides which one is found.
    ASSERT_EQ(resource_set_value("Directory", "$$;roms"), 0);

    std::string found;
    EXPECT_EQ(sysfile_locate("tavo_sysfile_order_test", &found), 0);
    EXPECT_EQ(found, in_default.string());
    // This file lies beside the program, outside the scratch directory, so it is removed by hand.
    fs::remove(in_default);

    // The relative element was made absolute when the key was set.
    fs::create_directories(dir / "elsewhere");
    fs::current_path(dir / "elsewhere");
    EXPECT_EQ(sysfile_locate("only_here", &found), 0);
    EXPECT_EQ(found, (dir / "roms" / "only_here").string());
}

TEST_F(SysfileTest, NameWithADirectoryIsNotSearched)
{
    write_file(dir / "sub" / "chargen", 4);
    // With no usable search directory, "sub/chargen" can only be found from the current directory,
    // and the bare "chargen" not at all.
    ASSERT_EQ(resource_set_value("Directory", "/nonexistent"), 0);
    std::string found;
    EXPECT_EQ(sysfile_locate("sub/chargen", &found), 0);
    EXPECT_EQ(found, (dir / "sub" / "chargen").string());
    // The path comes back normalised: "." is dropped and "x/.." cancels out, although no directory
    // x exists.
    EXPECT_EQ(search_path_find("sub/./x/../chargen", "", FS_ACCESS_READ),
              (dir / "sub" / "chargen").string());
    EXPECT_NE(sysfile_locate("chargen", &found), 0);
}

TEST_F(SysfileTest, EmptyNameIsAnError)
{
    // A leftover value shows that a failed open clears the output string.
    std::string found = "stale";
    EXPECT_EQ(sysfile_open("", &found, "r"), nullptr);
    EXPECT_TRUE(found.empty());
    EXPECT_NE(log_text().find("Missing name for system file."), std::string::npos);
    uint8_t buffer[16];
    EXPECT_EQ(sysfile_load_rom(nullptr, buffer, 16, 16), -1);
}

TEST_F(SysfileTest, RomSizeRules)
{
    ASSERT_EQ(resource_set_value("Directory", dir.string().c_str()), 0);
    struct Case {
        size_t file_length;
        int minimum, maximum;
        int result;
        size_t offset;       // where the data lands in the buffer
        uint8_t first_byte;  // the first byte placed there
        const char *message;
    };
    // 16386 is 16384 + 2, so two bytes are dropped and the data starts with 2. A 4096-byte file in
    // an 8192-byte buffer lands at 8192 - 4096 = 4096, against the end.
    const Case cases[] = {
        {16386, 16384, 16384, 16384, 0, 2, "two bytes too large - removing assumed start address."},
        {4096, 4096, 8192, 4096, 4096, 0, nullptr},
        {8192, 8192, 8192, 8192, 0, 0, nullptr},
        {9000, 8192, 8192, 8192, 0, 0, "long file, discarding end."},
        {100, 4096, 8192, -1, 0, 0, "short file."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file_length);
        write_file(dir / "rom.bin", c.file_length);
        std::vector<uint8_t> buffer(c.maximum, 0xEE);
        EXPECT_EQ(sysfile_load_rom("rom.bin", buffer.data(), c.minimum, c.maximum), c.result);
        if (c.result > 0) {
            EXPECT_EQ(buffer[c.offset], c.first_byte);
            EXPECT_EQ(buffer[c.offset + 1], static_cast<uint8_t>(c.first_byte + 1));
            if (c.offset > 0) {
                // The byte just before a short image must still hold the fill value.
                EXPECT_EQ(buffer[c.offset - 1], 0xEE);
            }
        }
        if (c.message) {
            EXPECT_NE(log_text().find(c.message), std::string::npos);
        }
    }
}

// Only regular files are system files: a FIFO would block the open until a
// writer came, a device or a directory holds no ROM. Each is refused like a
// missing file, before anything is loaded from it.
TEST_F(SysfileTest, OnlyRegularFilesAreOpened)
{
    fs::create_directories(dir / "rom.bin");
    std::vector<std::string> names = {(dir / "rom.bin").string()};
#ifndef _WIN32
    const std::string fifo = (dir / "kernal.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    names.push_back(fifo);
    names.push_back("/dev/zero");
    // A writer that would feed a blocked reader a whole ROM.
    std::atomic<bool> done{false};
    // A non-blocking open for writing fails while the FIFO has no reader. It is tried 300 times,
    // 10 ms apart, so a reader blocked in the loader would be released within about three seconds.
    std::thread writer([&] {
        for (int i = 0; i < 300 && !done; i++) {
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                std::vector<uint8_t> rom(8192, 0xEA);
                ssize_t written = write(fd, rom.data(), rom.size());
                (void)written;
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
#endif
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> buffer(8192);
        EXPECT_EQ(sysfile_load_rom(name.c_str(), buffer.data(), 8192, 8192), -1);
        std::string found = "stale";
        EXPECT_EQ(sysfile_open(name.c_str(), &found, "rb"), nullptr);
        EXPECT_TRUE(found.empty());
        // The refusal has to come before the loading message is logged.
        EXPECT_EQ(log_text().find("Loading system file `" + name + "'."), std::string::npos);
    }
#ifndef _WIN32
    // Set before the join, so the writer stops after its current sleep rather than using up its
    // tries.
    done = true;
    writer.join();
#endif
}

}  // namespace

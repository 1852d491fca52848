#include "core/zfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace fs = std::filesystem;

namespace {

bool have_program(const char *program)
{
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command in the directory; true on exit status 0.
bool shell_in(const ScratchDir &dir, const std::string &command)
{
    std::string full = "cd '" + dir.path().string() + "' && " + command + " >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

std::vector<uint8_t> image(size_t length, uint8_t seed)
{
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; i++) {
        data[i] = uint8_t(i * 7 + seed);
    }
    return data;
}

std::vector<uint8_t> read_stream(FILE *f)
{
    std::vector<uint8_t> data;
    int c;
    while ((c = fgetc(f)) != EOF) {
        data.push_back(uint8_t(c));
    }
    return data;
}

void gzip_to(const std::string &name, const std::vector<uint8_t> &data)
{
    gzFile gz = gzopen(name.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, data.data(), unsigned(data.size())), int(data.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
}

std::vector<uint8_t> gunzip(const std::string &name)
{
    std::vector<uint8_t> data;
    gzFile gz = gzopen(name.c_str(), "rb");
    if (gz == nullptr) {
        return data;
    }
    uint8_t block[1024];
    int got;
    while ((got = gzread(gz, block, sizeof block)) > 0) {
        data.insert(data.end(), block, block + got);
    }
    gzclose(gz);
    return data;
}

// The lha archiver of the test hosts only extracts, so lha archives are
// made here: level-0 headers, members stored unpacked ("-lh0-").
uint16_t lha_crc16(const std::vector<uint8_t> &data)
{
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xa001) : uint16_t(crc >> 1);
        }
    }
    return crc;
}

void put_le(std::vector<uint8_t> &to, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        to.push_back(uint8_t(value >> (8 * i)));
    }
}

void write_lha(const std::string &archive,
               const std::vector<std::pair<std::string, std::vector<uint8_t>>> &members)
{
    std::vector<uint8_t> out;
    for (const auto &[name, data] : members) {
        std::vector<uint8_t> header = {'-', 'l', 'h', '0', '-'};
        put_le(header, uint32_t(data.size()), 4);
        put_le(header, uint32_t(data.size()), 4);
        put_le(header, 0x5a2b0000, 4);  // an MS-DOS time stamp
        header.push_back(0x20);         // attribute
        header.push_back(0);            // header level
        header.push_back(uint8_t(name.size()));
        header.insert(header.end(), name.begin(), name.end());
        put_le(header, lha_crc16(data), 2);
        uint8_t sum = 0;
        for (uint8_t b : header) {
            sum = uint8_t(sum + b);
        }
        out.push_back(uint8_t(header.size()));
        out.push_back(sum);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    out.push_back(0);
    write_bytes(archive, out);
}

class ZfileTest : public ::testing::Test {
protected:
    void TearDown() override { zfile_shutdown(); }

    // Opens, reads everything and closes.
    std::vector<uint8_t> contents_through_layer(const std::string &name)
    {
        FILE *f = zfile_open(name.c_str(), "rb");
        if (f == nullptr) {
            ADD_FAILURE() << "cannot open " << name;
            return {};
        }
        std::vector<uint8_t> data = read_stream(f);
        EXPECT_EQ(zfile_close(f), 0);
        return data;
    }

    ScratchDir dir;
    LogCapture log{dir.file("log.txt")};
};

TEST_F(ZfileTest, PlainFilesAndForeignStreams)
{
    // Before the first open there is nothing to close.
    errno = 0;
    EXPECT_EQ(zfile_close(nullptr), -1);
    EXPECT_EQ(errno, EBADF);

    std::string name = dir.file("plain.d64");
    write_bytes(name, image(300, 1));
    EXPECT_EQ(contents_through_layer(name), image(300, 1));

    EXPECT_EQ(zfile_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(zfile_open("", "rb"), nullptr);
    EXPECT_EQ(zfile_open(dir.file("missing.d64").c_str(), "rb"), nullptr);

    // A stream opened elsewhere is simply closed.
    FILE *other = fopen(name.c_str(), "rb");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(zfile_close(other), 0);
}

// fopen would create the file; the layer must not.
TEST_F(ZfileTest, WritableOpenNeedsAnExistingFile)
{
    for (const char *mode : {"wb", "rb+", "ab+"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(zfile_open(dir.file("new.d64").c_str(), mode), nullptr);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"log.txt"});
}

TEST_F(ZfileTest, CloseActionDeletesTheSource)
{
    std::string name = dir.file("extracted.d64");
    write_bytes(name, image(10, 2));
    FILE *f = zfile_open(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zfile_close_action(dir.file("other.d64").c_str(), 1, nullptr), -1);
    EXPECT_EQ(zfile_close_action(name.c_str(), 1, "request"), 0);
    EXPECT_EQ(zfile_close(f), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"log.txt"});
    EXPECT_EQ(zfile_close_action(name.c_str(), 0, nullptr), -1);
}

TEST_F(ZfileTest, GzipImageIsUnpackedAndPackedBackOnClose)
{
    std::string name = dir.file("disk.d64.gz");
    gzip_to(name, image(174848, 3));
    EXPECT_EQ(contents_through_layer(name), image(174848, 3));

    FILE *f = zfile_open(name.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 1000, SEEK_SET), 0);
    ASSERT_EQ(fwrite("CHANGED", 1, 7, f), 7u);
    ASSERT_EQ(zfile_close(f), 0);

    std::vector<uint8_t> expected = image(174848, 3);
    std::copy_n("CHANGED", 7, expected.begin() + 1000);
    EXPECT_EQ(gunzip(name), expected);
    // No backup and no unpacked copy stay behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"disk.d64.gz", "log.txt"}));
}

// A damaged stream must not pass as a shortened image: the layer falls
// back to the file as it is.
TEST_F(ZfileTest, DamagedGzipIsNotUnpacked)
{
    std::string name = dir.file("broken.d64.gz");
    gzip_to(name, image(20000, 4));
    std::vector<uint8_t> packed = read_bytes(name);
    packed.resize(packed.size() / 2);
    write_bytes(name, packed);
    EXPECT_EQ(contents_through_layer(name), packed);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"broken.d64.gz", "log.txt"}));
}

TEST_F(ZfileTest, Bzip2ImageIsUnpackedAndPackedBackOnClose)
{
    if (!have_program("bzip2")) {
        GTEST_SKIP() << "bzip2 is not installed";
    }
    write_bytes(dir.file("disk.d64"), image(5000, 5));
    ASSERT_TRUE(shell_in(dir, "bzip2 disk.d64"));
    std::string name = dir.file("disk.d64.bz2");
    EXPECT_EQ(contents_through_layer(name), image(5000, 5));

    FILE *f = zfile_open(name.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite("NEW", 1, 3, f), 3u);
    ASSERT_EQ(zfile_close(f), 0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"disk.d64.bz2", "log.txt"}));

    ASSERT_TRUE(shell_in(dir, "bzip2 -d disk.d64.bz2"));
    std::vector<uint8_t> expected = image(5000, 5);
    std::copy_n("NEW", 3, expected.begin());
    EXPECT_EQ(read_bytes(dir.file("disk.d64")), expected);
}

// Each archive holds a text file listed before a disk image, whose name
// has an upper-case suffix, as archives made on other hosts often do.
TEST_F(ZfileTest, ArchiveMemberIsFoundByItsSuffix)
{
    struct {
        const char *tool;
        const char *archive;
        const char *command;
    } cases[] = {
        {"zip", "games.zip", "zip -q games.zip readme.txt GAME.D64"},
        {"tar", "games.tar", "tar -cf games.tar readme.txt GAME.D64"},
        {"tar", "games.tar.gz", "tar -czf games.tar.gz readme.txt GAME.D64"},
        {"tar", "games.tgz", "tar -czf games.tgz readme.txt GAME.D64"},
        {"lha", "games.lha", nullptr},
        {"lha", "games.lzh", nullptr},
    };
    int tried = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        std::string extractor = std::string(c.tool) == "zip" ? "unzip" : c.tool;
        if (!have_program(c.tool) || !have_program(extractor.c_str())) {
            std::cout << "skipped " << c.archive << ": " << c.tool << " is not installed\n";
            continue;
        }
        tried++;
        std::string name = dir.file(c.archive);
        if (c.command != nullptr) {
            write_bytes(dir.file("readme.txt"), {'h', 'i', '\n'});
            write_bytes(dir.file("GAME.D64"), image(683, 6));
            ASSERT_TRUE(shell_in(dir, c.command));
            fs::remove(dir.file("readme.txt"));
            fs::remove(dir.file("GAME.D64"));
        } else {
            write_lha(name, {{"readme.txt", {'h', 'i', '\n'}}, {"GAME.D64", image(683, 6)}});
        }

        EXPECT_EQ(contents_through_layer(name), image(683, 6));

        errno = 0;
        EXPECT_EQ(zfile_open(name.c_str(), "rb+"), nullptr);
        EXPECT_EQ(errno, EACCES);
        fs::remove(name);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"log.txt"});
    }
    if (tried == 0) {
        GTEST_SKIP() << "no archive program is installed";
    }
}

TEST_F(ZfileTest, ZipWithoutUsableMemberOpensAsItself)
{
    if (!have_program("zip") || !have_program("unzip")) {
        GTEST_SKIP() << "zip or unzip is not installed";
    }
    write_bytes(dir.file("readme.txt"), {'h', 'i', '\n'});
    ASSERT_TRUE(shell_in(dir, "zip -q docs.zip readme.txt && rm readme.txt"));
    std::string name = dir.file("docs.zip");
    EXPECT_EQ(contents_through_layer(name), read_bytes(name));

    FILE *f = zfile_open(name.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zfile_close(f), 0);
}

// The four files of a zipcode set in an archive are extracted one after
// the other into one file.
TEST_F(ZfileTest, ZipcodeSetInAnArchiveIsJoined)
{
    if (!have_program("zip") || !have_program("unzip")) {
        GTEST_SKIP() << "zip or unzip is not installed";
    }
    for (char part = '1'; part <= '4'; part++) {
        write_bytes(dir.file(std::string(1, part) + "!game"), {uint8_t(part), uint8_t(part)});
    }
    ASSERT_TRUE(shell_in(dir, "zip -q set.zip '1!game' '2!game' '3!game' '4!game' && rm ?'!game'"));
    EXPECT_EQ(contents_through_layer(dir.file("set.zip")),
              (std::vector<uint8_t>{'1', '1', '2', '2', '3', '3', '4', '4'}));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"log.txt", "set.zip"}));
}

// Names with blanks reach the archive program whole.
TEST_F(ZfileTest, NamesWithBlanksReachTheProgram)
{
    if (!have_program("zip") || !have_program("unzip")) {
        GTEST_SKIP() << "zip or unzip is not installed";
    }
    write_bytes(dir.file("my game.d64"), image(400, 7));
    ASSERT_TRUE(shell_in(dir, "zip -q 'my games.zip' 'my game.d64' && rm 'my game.d64'"));
    EXPECT_EQ(contents_through_layer(dir.file("my games.zip")), image(400, 7));
}

// The first file of a zipcode set: four bytes of load address and disk ID,
// then sector records of track 1.
std::vector<uint8_t> zipcode_part(bool overlong_run)
{
    std::vector<uint8_t> data = {0xfe, 0x03, 'A', 'B'};
    for (uint8_t sector = 0; sector < 21; sector++) {
        if (sector == 5) {
            // A run-length record: 'x', then 200 (or 255) copies of 0, 'y'.
            uint8_t count = overlong_run ? 255 : 200;
            data.insert(data.end(), {uint8_t(0x80 | 1), sector, 5, 0xe0, 'x', 0xe0, count, 0, 'y'});
        } else if (sector % 2) {
            data.insert(data.end(), {uint8_t(0x40 | 1), sector, 0x55});
        } else {
            data.insert(data.end(), {1, sector});
            data.insert(data.end(), 256, uint8_t(sector));
        }
    }
    return data;
}

// Zipcode sets and lynx archives cannot be written back. A run-length
// record that would expand past its sector makes the file no zipcode set.
TEST_F(ZfileTest, ZipcodeAndLynxFilesAreRefusedForWriting)
{
    std::vector<uint8_t> lynx = {0x01, 0x08, 0x5b, 0x08, 0x0a, 0x00, 0x97, 0x00, 0x00, 0x00, 0x0d,
                                 ' ',  '1',  ' ',  ' ',  '*',  'L',  'Y',  'N',  'X',  0x0d};
    std::vector<uint8_t> lynx_no_blocks = lynx;
    lynx_no_blocks[12] = '0';
    struct {
        const char *name;
        std::vector<uint8_t> data;
        bool refused;
    } cases[] = {
        {"1!game", zipcode_part(false), true}, {"1!overlong", zipcode_part(true), false},
        {"1game", zipcode_part(false), false}, {"game.lnx", lynx, true},
        {"empty.lnx", lynx_no_blocks, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = dir.file(c.name);
        write_bytes(name, c.data);
        errno = 0;
        FILE *f = zfile_open(name.c_str(), "rb+");
        if (c.refused) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(errno, EACCES);
        } else {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(read_stream(f), c.data);
            EXPECT_EQ(zfile_close(f), 0);
        }
        fs::remove(name);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"log.txt"});
}

}  // namespace

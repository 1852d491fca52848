#include "core/zfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/scratch_files.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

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

// Runs the test in the scratch directory, so relative names are tried too.
class InDirectory {
public:
    explicit InDirectory(const fs::path &dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Member names come from the archive and archive names from the user: an
// archive program gets each as a name, never as an option or a pattern.
// A member named as an option that runs a command must not run it; a
// member named as a wildcard must not join the members it matches.
TEST_F(ZfileTest, HostileNamesReachTheProgramAsNames)
{
    const std::string command_member = "--checkpoint-action=exec=touch ran;.d64";
    struct {
        const char *tool;
        const char *archive;
        std::vector<std::string> members;  // listed in this order; the first is opened
        const char *command;
        std::string opened;  // the member whose contents are expected, or none
    } cases[] = {
        {"tar", "option.tar", {command_member}, "tar -cf option.tar -- *.d64", command_member},
        {"tar", "option.tgz", {command_member}, "tar -czf option.tgz -- *.d64", command_member},
        {"tar",
         "wild.tar",
         {"*.d64", "a.d64", "b.d64"},
         "tar -cf wild.tar -- '*.d64' a.d64 b.d64",
         "*.d64"},
        {"zip",
         "wild.zip",
         {"*.d64", "a.d64", "b.d64"},
         "zip -q wild.zip -- '*.d64' a.d64 b.d64",
         "*.d64"},
        {"zip", "dash.zip", {"-x.d64", "a.d64"}, "zip -q dash.zip -- -x.d64 a.d64", "-x.d64"},
        // The lha program has no escape for its wildcards: such a member is
        // passed over for the next.
        {"lha", "wild.lha", {"*.d64", "a.d64"}, nullptr, "a.d64"},
        // Relative archive names that read as an option or a remote file.
        {"zip", "-v.zip", {"a.d64"}, "zip -q ./-v.zip a.d64", "a.d64"},
        {"tar", "host:games.tar", {"a.d64"}, "tar --force-local -cf host:games.tar a.d64", "a.d64"},
    };
    InDirectory in_dir(dir.path());
    int tried = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        std::string extractor = std::string(c.tool) == "zip" ? "unzip" : c.tool;
        if (!have_program(c.tool) || !have_program(extractor.c_str())) {
            std::cout << "skipped " << c.archive << ": " << c.tool << " is not installed\n";
            continue;
        }
        tried++;
        // Members of a disk image's size: the program's checkpoints, which
        // would run the command, come every ten records of the archive.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
        for (size_t i = 0; i < c.members.size(); i++) {
            members.emplace_back(c.members[i], image(174848 + 10 * i, uint8_t(i)));
        }
        if (c.command != nullptr) {
            for (const auto &[name, data] : members) {
                write_bytes(dir.file(name), data);
            }
            ASSERT_TRUE(shell_in(dir, c.command));
            for (const auto &[name, data] : members) {
                fs::remove(dir.file(name));
            }
        } else {
            write_lha(c.archive, members);
        }

        std::vector<uint8_t> expected;
        for (const auto &[name, data] : members) {
            if (name == c.opened) {
                expected = data;
            }
        }
        EXPECT_EQ(contents_through_layer(c.archive), expected);
        fs::remove(dir.file(c.archive));
        EXPECT_EQ(dir.names(), std::vector<std::string>{"log.txt"}) << "no command ran";
        fs::remove(dir.file("ran"));
    }
    if (tried == 0) {
        GTEST_SKIP() << "no archive program is installed";
    }
}

// Only a copy that was written to is packed back: opening for writing and
// closing leaves the packed file as it was, byte for byte. A file named
// like a packed one that is not packed (an image, an empty file) is opened
// directly and stays as it is.
TEST_F(ZfileTest, OnlyAChangedCopyIsPackedBack)
{
    std::string packed = dir.file("packed.d64.gz");
    gzip_to(packed, image(174848, 8));
    std::string plain = dir.file("plain.d64.gz");
    write_bytes(plain, image(174848, 9));
    std::string empty = dir.file("empty.d64.gz");
    write_bytes(empty, {});
    for (const std::string &name : {packed, plain, empty}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> before = read_bytes(name);
        FILE *f = zfile_open(name.c_str(), "rb+");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(zfile_close(f), 0);
        EXPECT_EQ(read_bytes(name), before);
    }

    // Written to, the plain one stays plain.
    FILE *f = zfile_open(plain.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite("NEW", 1, 3, f), 3u);
    ASSERT_EQ(zfile_close(f), 0);
    std::vector<uint8_t> expected = image(174848, 9);
    std::copy_n("NEW", 3, expected.begin());
    EXPECT_EQ(read_bytes(plain), expected);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"empty.d64.gz", "log.txt", "packed.d64.gz",
                                                     "plain.d64.gz"}));
}

// A packed file that unpacks past the size limit (64 MB) is refused before
// its copy grows past it, by zlib and by an external program alike.
TEST_F(ZfileTest, UnpackingStopsAtTheSizeLimit)
{
    const size_t bomb_size = (64u << 20) + 4096;
    std::string gz = dir.file("bomb.d64.gz");
    {
        gzFile out = gzopen(gz.c_str(), "wb9");
        ASSERT_NE(out, nullptr);
        std::vector<uint8_t> zeros(1 << 20);
        for (size_t done = 0; done < bomb_size; done += zeros.size()) {
            ASSERT_EQ(gzwrite(out, zeros.data(), unsigned(zeros.size())), int(zeros.size()));
        }
        ASSERT_EQ(gzclose(out), Z_OK);
    }
    std::vector<std::string> names = {gz};
    if (have_program("bzip2")) {
        ASSERT_TRUE(shell_in(dir, "head -c " + std::to_string(bomb_size) +
                                      " /dev/zero | bzip2 | dd of=bomb.d64.bz2 status=none"));
        names.push_back(dir.file("bomb.d64.bz2"));
    }
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> before = read_bytes(name);
        for (const char *mode : {"rb", "rb+"}) {
            errno = 0;
            EXPECT_EQ(zfile_open(name.c_str(), mode), nullptr);
            EXPECT_EQ(errno, EFBIG);
        }
        EXPECT_NE(log.text().find("Unpacking `" + name + "' stopped past 64 MB: not opened."),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(read_bytes(name), before);
    }
    names.push_back(dir.file("log.txt"));
    std::vector<std::string> left;
    for (const std::string &name : names) {
        left.push_back(fs::path(name).filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.names(), left) << "no unpacked copy stays";
}

#ifndef _WIN32
// Data that does not compress, so its packed form is as large as it is.
std::vector<uint8_t> noise(size_t length, uint32_t seed)
{
    std::vector<uint8_t> data(length);
    uint32_t x = seed | 1;
    for (uint8_t &b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return data;
}

// A file system that fills up while the copy is packed back: here every
// file of the process stops growing at a limit below the packed size.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_;
    void (*old_handler_)(int);
};

// When packing back fails, the packed file keeps its old contents, the copy
// with what was written stays where the message says, and the close fails.
TEST_F(ZfileTest, FailedPackingBackKeepsTheCopyAndSaysWhere)
{
    std::string name = dir.file("disk.d64.gz");
    gzip_to(name, noise(174848, 1));
    std::vector<uint8_t> before = read_bytes(name);
    FILE *f = zfile_open(name.c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite("SAVED", 1, 5, f), 5u);
    std::vector<std::string> copies;
    for (const std::string &n : dir.names()) {
        if (n.rfind("tavo", 0) == 0) {
            copies.push_back(dir.file(n));
        }
    }
    ASSERT_EQ(copies.size(), 1u);
    {
        FullDisk full(100000);
        errno = 0;
        EXPECT_EQ(zfile_close(f), -1);
        EXPECT_EQ(errno, EBADF);
    }
    EXPECT_EQ(read_bytes(name), before);
    std::vector<uint8_t> expected = noise(174848, 1);
    std::copy_n("SAVED", 5, expected.begin());
    EXPECT_EQ(read_bytes(copies[0]), expected);
    EXPECT_NE(log.text().find("Cannot write `" + name + "' back; its new contents are kept in `" +
                              copies[0] + "'."),
              std::string::npos)
        << log.text();
    // Nothing else stays: no backup, no partial file.
    EXPECT_EQ(dir.names().size(), 3u);
}
#endif

}  // namespace

// CBM files on the host: raw files and P00 files in a scratch directory.
#include "storage/fsdevice/cbmhostfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lib.h"
#include "storage/fsdevice/p00.h"
#include "storage/fsdevice/rawhostfile.h"
#include "support/scratch_files.h"

namespace {

// Exercises the host-file layer in a scratch directory: CBM files are written, read, renamed and
// removed, and the host names and bytes left behind are compared. The fixture's write() and read()
// wrap an open, a transfer and a close, while p00_header() and with() build P00 bytes by hand, so
// that expected contents do not come from the layer under test. Tests that need a host name, an
// append or the open record call cbm_host_file_open() themselves and close the record afterwards.
// Steps within a test build on each other, since later calls work on the files that earlier ones
// left.
constexpr int BOTH = CBM_HOST_FILE_P00 | CBM_HOST_FILE_RAW;

// Magic in bytes 0 to 6, a zero in byte 7, the CBM name from byte 8, zeros in the rest. The name
// must fit behind offset 8, as std::copy does not check the size. Passing another seven-character
// magic gives a header that differs in nothing else.
std::vector<uint8_t> p00_header(const std::string &name, const char *magic = "C64File")
{
    std::vector<uint8_t> h(P00_HEADER_SIZE, 0);
    std::copy(magic, magic + 7, h.begin());
    std::copy(name.begin(), name.end(), h.begin() + 8);
    return h;
}

// Takes the first vector by value, so the caller's header stays unchanged and a temporary can be
// extended in place.
std::vector<uint8_t> with(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class HostFiles : public ::testing::Test {
protected:
    const char *d() const { return directory.c_str(); }

    // Gives 0 only when the open succeeded and the whole buffer was accepted; a refused open and a
    // short write both give -1. The record is closed before the result is judged, so a short write
    // leaves no open file behind.
    int write(const char *name, int formats, int type, const std::vector<uint8_t> &data)
    {
        cbm_host_file *f = cbm_host_file_open(name, d(), formats, CBM_HOST_FILE_WRITE, type);
        if (f == nullptr) {
            return -1;
        }
        const size_t n = cbm_host_file_write(f, data.data(), data.size());
        cbm_host_file_close(f);
        return n == data.size() ? 0 : -1;
    }

    // The bytes of the file opened for reading, and its name and type.
    bool read(const char *name, int formats, int mode, std::vector<uint8_t> *data,
              std::string *cbm_name = nullptr, int *type = nullptr, int *format = nullptr)
    {
        // The type passed here is a fixed 2; what the caller gets back through `type` is the
        // record's own value, so a file of another type shows up as such.
        cbm_host_file *f = cbm_host_file_open(name, d(), formats, mode, 2);
        if (f == nullptr) {
            return false;
        }
        data->clear();
        uint8_t b;
        // One byte per call, so the loop ends at the first read that delivers nothing. End of file
        // and a read error look alike at this point, and the error check below tells them apart.
        while (cbm_host_file_read(f, &b, 1) == 1) {
            data->push_back(b);
        }
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns bool.
        EXPECT_EQ(cbm_host_file_error(f), 0);
        if (cbm_name != nullptr) {
            *cbm_name = f->name;
        }
        if (type != nullptr) {
            *type = f->type;
        }
        if (format != nullptr) {
            *format = f->format;
        }
        cbm_host_file_close(f);
        return true;
    }

    // Declared before `directory`, whose initializer calls dir.path(); members are built in the
    // order of their declaration.
    ScratchDir dir;
    std::string directory = dir.path().string();
    // Holds a 0x00 before its last byte, so a transfer that stopped at a zero byte would come out
    // too short.
    const std::vector<uint8_t> data = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x99};
};

TEST_F(HostFiles, NewP00FilesGetNumberedEightThreeNames)
{
    // Two files with the same CBM name get the same shortened host name and differ in the number
    // alone, .P00 and then .P01. A name without a usable character becomes "_".
    ASSERT_EQ(write("MY FIRST PROGRAM", CBM_HOST_FILE_P00, 2, data), 0);
    ASSERT_EQ(write("MY FIRST PROGRAM", CBM_HOST_FILE_P00, 2, {0x42}), 0);
    ASSERT_EQ(write("!#.,", CBM_HOST_FILE_P00, 2, data), 0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"MYFRSTPR.P00", "MYFRSTPR.P01", "_.P00"}));
    EXPECT_EQ(read_bytes(dir.file("MYFRSTPR.P00")), with(p00_header("MY FIRST PROGRAM"), data));

    std::vector<uint8_t> got;
    std::string name;
    int type = -1, format = 0;
    ASSERT_TRUE(read("MY FIRST*", BOTH, CBM_HOST_FILE_READ, &got, &name, &type, &format));
    EXPECT_EQ(name, "MY FIRST PROGRAM");
    EXPECT_EQ(type, 2);
    EXPECT_EQ(format, CBM_HOST_FILE_P00);
    // Both files carry the matching CBM name, and which of them the pattern meets first is left
    // open, so either content is accepted.
    EXPECT_TRUE(got == data || got == std::vector<uint8_t>{0x42});
}

TEST_F(HostFiles, WhenEveryNumberIsTakenNoP00FileIsWritten)
{
    // Takes the numbers 00 to 98, which is 99 files. NEW.P99 stays free and the write below must
    // still fail, so 99 does not count as a number to use. The files hold one byte and no P00
    // header: the host name alone makes a number taken.
    for (int n = 0; n <= 98; ++n) {
        write_bytes(dir.file(str_format("NEW.P%02d", n)), {1});
    }
    EXPECT_EQ(write("NEW", CBM_HOST_FILE_P00, 2, data), -1);
    // With raw files allowed the file is written raw.
    EXPECT_EQ(write("NEW", BOTH, 2, data), 0);
    EXPECT_EQ(read_bytes(dir.file("new")), data);
}

TEST_F(HostFiles, AHostNameThatIsNoP00NameIsWrittenRaw)
{
    const int host = CBM_HOST_FILE_WRITE | CBM_HOST_FILE_HOST_NAME;
    // With P00 as the only format allowed, a host name without a P00 extension has no form it
    // could be written in, so the open fails instead of choosing another name.
    EXPECT_EQ(cbm_host_file_open("game.prg", d(), CBM_HOST_FILE_P00, host, 2), nullptr);
    cbm_host_file *f = cbm_host_file_open("game.prg", d(), BOTH, host, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format, CBM_HOST_FILE_RAW);
    cbm_host_file_write(f, data.data(), data.size());
    cbm_host_file_close(f);
    EXPECT_EQ(read_bytes(dir.file("game.prg")), data) << "no P00 header";
    // A P00 host name gets its header.
    f = cbm_host_file_open("GAME.P00", d(), BOTH, host, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format, CBM_HOST_FILE_P00);
    cbm_host_file_close(f);
    // The header is there although no data was written, and the name in it is the host name as it
    // was passed, extension included.
    EXPECT_EQ(read_bytes(dir.file("GAME.P00")), p00_header("GAME.P00"));
}

TEST_F(HostFiles, DosNamesAreShortenedStepByStep)
{
    struct row {
        const char *cbm, *dos;
    };
    const row rows[] = {
        {"MY FIRST PROGRAM", "MYFRSTPR"},  // "_", then vowels, then letters from the end
        {"a-b c", "A_B_C"},
        {"ABCDEFGHIJ", "ABCDFGHJ"},  // vowels from the end down to the first one
        {"HELLO_WORLD_X", "HLLWRLDX"},
        {"BCDFGHJKLMN", "BCDFGHJK"},  // no vowel: letters from the end
        {"12345678901", "12345678"},  // no letters: cut
        {"", "_"},
        {"\xC1\xC2!", "_"},  // shifted letters are no letters
    };
    for (const row &r : rows) {
        EXPECT_EQ(p00_dos_name(r.cbm, static_cast<int>(std::string(r.cbm).size())), r.dos) << r.cbm;
    }
    // The type picks the extension's letter: 0 gives D, 1 gives S and 4 gives R. The number starts
    // at 00.
    EXPECT_EQ(p00_host_name("FILE", 0), "FILE.D00");
    EXPECT_EQ(p00_host_name("FILE", 4), "FILE.R00");
    EXPECT_EQ(p00_host_name("SEVENTEEN CHARS!X", 1), "SVNTNCHR.S00");
}

TEST_F(HostFiles, OnlyHostNamesOfTypeLetterAndTwoDigitsAreP00Names)
{
    struct row {
        const char *name;
        int type;
    };
    // The extension's letter may be in either case. Refused are an unknown letter, one digit,
    // three digits, a letter in a digit's place, a name without a dot, and a P00 extension that is
    // not the last one.
    const row rows[] = {{"A.P00", 2},  {"A.s12", 1},  {"A.D99", 0},     {"A.U00", 3},
                        {"A.r05", 4},  {"A.X00", -1}, {"A.P0", -1},     {"A.P000", -1},
                        {"A.PA0", -1}, {"P00", -1},   {"A.P00.txt", -1}};
    for (const row &r : rows) {
        EXPECT_EQ(p00_type_of_host_name(r.name), r.type) << r.name;
    }
}

TEST_F(HostFiles, AP00NameWithoutTheMagicOpensRaw)
{
    // Differs from a good header in the seventh magic byte alone, so the refusals below can come
    // from nothing but the magic.
    const std::vector<uint8_t> fake = with(p00_header("FAKE", "C64Filx"), data);
    write_bytes(dir.file("FAKE.P00"), fake);
    const int host = CBM_HOST_FILE_READ | CBM_HOST_FILE_HOST_NAME;
    std::vector<uint8_t> got;
    EXPECT_FALSE(read("FAKE.P00", CBM_HOST_FILE_P00, host, &got));
    // The search by CBM name must skip the file too, although the bytes at the name's place spell
    // FAKE.
    EXPECT_FALSE(read("FAKE", CBM_HOST_FILE_P00, CBM_HOST_FILE_READ, &got));
    std::string name;
    int format = 0;
    ASSERT_TRUE(read("FAKE.P00", BOTH, host, &got, &name, nullptr, &format));
    EXPECT_EQ(format, CBM_HOST_FILE_RAW);
    // Read raw, the file starts at byte 0, so the 26 header bytes come out as data.
    EXPECT_EQ(got, fake);
    // Upper-case ASCII turns into shifted PETSCII, F = $46 into $C6. The zeros are written as \x30
    // because a plain 0 after \xD0 would be taken as another digit of that escape.
    EXPECT_EQ(name, "\xC6\xC1\xCB\xC5.\xD0\x30\x30") << "the host name in PETSCII";
}

TEST_F(HostFiles, AShortP00FileIsNoP00File)
{
    std::vector<uint8_t> header = p00_header("SHORT");
    // One byte short of the 26-byte header. Magic and name are complete, so the length alone
    // decides.
    header.resize(25);
    write_bytes(dir.file("SHORT.P00"), header);
    std::vector<uint8_t> got;
    EXPECT_FALSE(read("SHORT", CBM_HOST_FILE_P00, CBM_HOST_FILE_READ, &got));
    EXPECT_EQ(p00_find("SHORT", d()), "");
}

TEST_F(HostFiles, AHostNameWithADirectoryIsSplit)
{
    write_bytes(dir.file("PROG.P00"), with(p00_header("PROG"), data));
    const std::string path = dir.file("PROG.P00");
    // A null directory makes the layer take the directory from the path itself. The record's name
    // is then the one stored in the header, PROG, and not the host name PROG.P00.
    cbm_host_file *f = cbm_host_file_open(path.c_str(), nullptr, BOTH,
                                          CBM_HOST_FILE_READ | CBM_HOST_FILE_HOST_NAME, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format, CBM_HOST_FILE_P00);
    EXPECT_EQ(f->name, "PROG");
    cbm_host_file_close(f);
}

TEST_F(HostFiles, RawWildcardsMatchRegularFilesOnly)
{
    std::filesystem::create_directory(dir.path() / "adir");
    write_bytes(dir.file("hello"), data);
    std::vector<uint8_t> got;
    std::string name;
    // PETSCII "H*" is "h*" on the host.
    ASSERT_TRUE(read("H*", CBM_HOST_FILE_RAW, CBM_HOST_FILE_READ, &got, &name));
    EXPECT_EQ(got, data);
    // A raw file opened by a pattern keeps the pattern as its name, unlike a P00 file, where the
    // name comes from the header.
    EXPECT_EQ(name, "H*");
    ASSERT_TRUE(read("HELL?", CBM_HOST_FILE_RAW, CBM_HOST_FILE_READ, &got));
    EXPECT_EQ(got, data);
    // "." and ".." come first in a host listing and "adir" is a directory too.
    ASSERT_TRUE(read("*", CBM_HOST_FILE_RAW, CBM_HOST_FILE_READ, &got));
    EXPECT_EQ(got, data);
    ASSERT_TRUE(read("?*", CBM_HOST_FILE_RAW, CBM_HOST_FILE_READ, &got));
    EXPECT_EQ(got, data);
    // "adir" is the one entry that begins with "a", so a match here would mean that a directory
    // was opened.
    EXPECT_FALSE(read("A*", CBM_HOST_FILE_RAW, CBM_HOST_FILE_READ, &got));
    EXPECT_FALSE(read("HELP*", CBM_HOST_FILE_RAW, CBM_HOST_FILE_READ, &got));
}

TEST_F(HostFiles, ScratchingAPatternRemovesTheFirstMatchOnly)
{
    write_bytes(dir.file("AONE.P00"), with(p00_header("AONE"), data));
    write_bytes(dir.file("ATWO.P00"), with(p00_header("ATWO"), data));
    write_bytes(dir.file("BTHREE.P00"), with(p00_header("BTHREE"), data));
    // One call removes one file, even if the pattern fits two. The test does not fix which of AONE
    // and ATWO goes first; it checks that one is left and that BTHREE is untouched. The third call
    // finds no match and fails.
    EXPECT_EQ(cbm_host_file_remove("A*", d(), CBM_HOST_FILE_P00), CBM_HOST_FILE_REMOVED);
    EXPECT_EQ(dir.names().size(), 2u);
    EXPECT_EQ(dir.names().back(), "BTHREE.P00");
    EXPECT_EQ(cbm_host_file_remove("A*", d(), CBM_HOST_FILE_P00), CBM_HOST_FILE_REMOVED);
    EXPECT_EQ(cbm_host_file_remove("A*", d(), CBM_HOST_FILE_P00), CBM_HOST_FILE_FAILED);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"BTHREE.P00"}));

    // Raw files go by the name in ASCII.
    write_bytes(dir.file("raw"), data);
    // With P00 alone allowed the raw file is out of reach; the same call with both formats finds
    // it.
    EXPECT_EQ(cbm_host_file_remove("RAW", d(), CBM_HOST_FILE_P00), CBM_HOST_FILE_FAILED);
    EXPECT_EQ(cbm_host_file_remove("RAW", d(), BOTH), CBM_HOST_FILE_REMOVED);
    EXPECT_EQ(cbm_host_file_remove("RAW", d(), BOTH), CBM_HOST_FILE_FAILED);
}

TEST_F(HostFiles, ARenameKeepsDataAndTypeAndFollowsTheNewName)
{
    ASSERT_EQ(write("OLD FILE", CBM_HOST_FILE_P00, 1, data), 0);
    ASSERT_EQ(dir.names(), (std::vector<std::string>{"OLD_FILE.S00"}));
    EXPECT_EQ(cbm_host_file_rename("OLD FILE", "NEW ONE", d(), BOTH), CBM_HOST_FILE_DONE);
    // The host name follows the new CBM name and the S of the old type is kept. Both names have at
    // most 8 characters, so their spaces stay as "_".
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"NEW_ONE.S00"}));
    std::vector<uint8_t> got;
    std::string name;
    int type = -1;
    ASSERT_TRUE(read("NEW ONE", CBM_HOST_FILE_P00, CBM_HOST_FILE_READ, &got, &name, &type));
    EXPECT_EQ(got, data);
    EXPECT_EQ(name, "NEW ONE");
    EXPECT_EQ(type, 1);

    ASSERT_EQ(write("OTHER", CBM_HOST_FILE_P00, 2, data), 0);
    // OTHER is of type 2 and NEW ONE of type 1, so the host name NEW_ONE.P00 would be free. The
    // clash is found by the CBM name.
    EXPECT_EQ(cbm_host_file_rename("OTHER", "NEW ONE", d(), BOTH), CBM_HOST_FILE_EXISTS);
    EXPECT_EQ(cbm_host_file_rename("MISSING", "THIRD", d(), CBM_HOST_FILE_P00),
              CBM_HOST_FILE_FAILED);
}

TEST_F(HostFiles, ARenameWithoutAFreeHostNameLeavesTheFileAsItWas)
{
    for (int n = 0; n <= 98; ++n) {
        write_bytes(dir.file(str_format("NEW.P%02d", n)), {7});
    }
    // Kept for the comparison after the failed rename: a header already changed to NEW would show
    // up as a difference in the bytes.
    const std::vector<uint8_t> old_file = with(p00_header("OLD"), data);
    write_bytes(dir.file("OLD.P00"), old_file);
    EXPECT_EQ(cbm_host_file_rename("OLD", "NEW", d(), CBM_HOST_FILE_P00), CBM_HOST_FILE_FAILED);
    EXPECT_EQ(read_bytes(dir.file("OLD.P00")), old_file);
    EXPECT_EQ(p00_find("OLD", d()), "OLD.P00");
    // The NEW.Pnn files block the host names, but without a P00 header they are not found as CBM
    // files.
    EXPECT_EQ(p00_find("NEW", d()), "");
}

TEST_F(HostFiles, RawRenamesNeverReplaceAnotherFile)
{
    write_bytes(dir.file("first"), data);
    write_bytes(dir.file("second"), {1, 2});
    EXPECT_EQ(cbm_host_file_rename("FIRST", "SECOND", d(), BOTH), CBM_HOST_FILE_EXISTS);
    EXPECT_EQ(read_bytes(dir.file("second")), (std::vector<uint8_t>{1, 2}));
    // This works only because the refused rename before it left "first" in place. Afterwards the
    // old name is gone, so a third rename from it fails.
    EXPECT_EQ(cbm_host_file_rename("FIRST", "THIRD", d(), BOTH), CBM_HOST_FILE_DONE);
    EXPECT_EQ(read_bytes(dir.file("third")), data);
    EXPECT_EQ(cbm_host_file_rename("FIRST", "FOURTH", d(), BOTH), CBM_HOST_FILE_FAILED);
}

TEST_F(HostFiles, AppendWritesAfterTheData)
{
    ASSERT_EQ(write("LOG", CBM_HOST_FILE_P00, 1, {1, 2}), 0);
    cbm_host_file *f = cbm_host_file_open("LOG", d(), BOTH, CBM_HOST_FILE_APPEND, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "LOG");
    const uint8_t more[] = {3, 4};
    EXPECT_EQ(cbm_host_file_write(f, more, 2), 2u);
    cbm_host_file_close(f);
    // One header, then the old and the new bytes: appending to an existing P00 file must not write
    // a second header.
    EXPECT_EQ(read_bytes(dir.file("LOG.S00")), with(p00_header("LOG"), {1, 2, 3, 4}));
}

TEST_F(HostFiles, RecordsOfNoFormatReadAndWriteNothing)
{
    // A default-constructed record belongs to no open file. Reads and writes on it move 0 bytes
    // and the error state stays 0, so such a record does no harm in a caller's loop.
    cbm_host_file none;
    uint8_t b = 0;
    EXPECT_EQ(cbm_host_file_read(&none, &b, 1), 0u);
    EXPECT_EQ(cbm_host_file_write(&none, &b, 1), 0u);
    EXPECT_EQ(cbm_host_file_error(&none), 0);
    // No format allowed, and on the next line a mode of 4: both opens are refused with a null
    // pointer.
    EXPECT_EQ(cbm_host_file_open("X", d(), 0, CBM_HOST_FILE_READ, 2), nullptr);
    EXPECT_EQ(cbm_host_file_open("X", d(), BOTH, 4, 2), nullptr);
}

}  // namespace

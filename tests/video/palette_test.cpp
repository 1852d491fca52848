/*
 * Runs the palette reader and writer on small files in a scratch directory and judges them by
 * return code, log text and palette contents. Malformed input comes first, then line numbering, a
 * write and read-back round trip, and the handling of the file extension. A palette is allocated
 * with its entry count before the read, and the file has to supply exactly that many entries. The
 * tests own these palettes and dispose of them at the end.
 */
#include "video/palette.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/scratch_files.h"

namespace {

// Gives each line distinct values and mixes the case of the hex digits: entry 10 becomes "0a F5 a0
// A".
std::string sixteen_entries()
{
    std::string text;
    for (int i = 0; i < 16; i++) {
        char line[32];
        std::snprintf(line, sizeof line, "%02x %02X %02x %X\n", i, 255 - i, i * 16, i);
        text += line;
    }
    return text;
}

void write_text(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a reader opens the file. Opening also truncates, which lets the loop over broken files reuse
    // one name.
    std::ofstream(path, std::ios::binary) << text;
}

class PaletteFile : public ::testing::Test {
protected:
    void SetUp() override { palette_open_log(); }
    ScratchDir dir;
};

TEST_F(PaletteFile, BrokenFilesFailWithTheirMessageAndLeaveThePaletteAlone)
{
    struct broken {
        const char *what;
        std::string text;
        std::string message;  // after the file name, when it names the file
    };
    const broken cases[] = {
        {"letter", "00 00 zz 0\n", ", 1: number expected."},
        {"missing number", "# c\n00 00 00\n", ", 2: number expected."},
        {"component above FF", "100 00 00 0\n", ", 1: invalid value 100."},
        {"dither above F", "00 00 00 10\n", ", 1: invalid value 10."},
        {"garbage", "00 00 00 0 x\n", ", 1: garbage at end of line."},
        {"seventeen entries", sixteen_entries() + "01 02 03 0\n",
         ": too many entries, 16 expected."},
        {"comments only", "# one\n# two\n", ": too few entries, 0 found, 16 expected."},
        {"fifteen entries", sixteen_entries().substr(sixteen_entries().find('\n') + 1),
         ": too few entries, 15 found, 16 expected."},
        {"empty file", "", "Could not read from palette file."},
    };
    for (const broken &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("broken.tpl");
        write_text(path, c.text);
        color_palette *p = palette_allocate(16, nullptr);
        // A marker that the failed read must leave standing. The seventeen-entry file has sixteen
        // good lines before its error; storing values while parsing would turn this into 03 and
        // the green of entry 0 into FF.
        p->entries[3].red = 0x42;
        LogCapture log(dir.file("log.txt"));
        EXPECT_EQ(palette_read_file(path.c_str(), p), -1);
        std::string expected =
            c.message[0] == ',' || c.message[0] == ':' ? path + c.message : c.message;
        EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
        EXPECT_EQ(p->entries[3].red, 0x42);
        EXPECT_EQ(p->entries[0].green, 0);
        palette_dispose(p);
    }
}

TEST_F(PaletteFile, CommentsAndBlankLinesCountInLineNumbers)
{
    std::string path = dir.file("numbers.tpl");
    write_text(path, "#\n\n  \n01 02 03 0\n# x\n01 02 03 0 0\n");
    color_palette *p = palette_allocate(16, nullptr);
    LogCapture log(dir.file("log.txt"));
    EXPECT_EQ(palette_read_file(path.c_str(), p), -1);
    EXPECT_NE(log.text().find(path + ", 6: garbage at end of line."), std::string::npos)
        << log.text();
    palette_dispose(p);
}

TEST_F(PaletteFile, WrittenPaletteReadsBackEqual)
{
    const char *names[] = {"Black", "White", "Red", "Cyan"};
    color_palette *out = palette_allocate(4, names);
    for (unsigned int i = 0; i < 4; i++) {
        // Assigning the whole entry would drop the name, so it is passed through. Entry 0 gets 15,
        // 250, 0 and 15, the "0F FA 00 F" expected below.
        out->entries[i] = {out->entries[i].name, static_cast<uint8_t>(i * 60 + 15),
                           static_cast<uint8_t>(250 - i), static_cast<uint8_t>(i * 7),
                           static_cast<uint8_t>(15 - i)};
    }
    std::string path = dir.file("out.tpl");
    ASSERT_EQ(palette_write_file(path.c_str(), out), 0);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.rfind("#\n# TAVO Palette file\n#\n# Syntax:\n# Red Green Blue Dither\n#\n\n"
                         "# Black\n0F FA 00 F\n\n# White\n",
                         0),
              0u)
        << text;

    color_palette *back = palette_allocate(4, nullptr);
    LogCapture log(dir.file("log.txt"));
    ASSERT_EQ(palette_read_file(path.c_str(), back), 0);
    EXPECT_NE(log.text().find("Loading palette `" + path + "'."), std::string::npos);
    for (unsigned int i = 0; i < 4; i++) {
        EXPECT_EQ(back->entries[i].red, out->entries[i].red);
        EXPECT_EQ(back->entries[i].green, out->entries[i].green);
        EXPECT_EQ(back->entries[i].blue, out->entries[i].blue);
        EXPECT_EQ(back->entries[i].dither, out->entries[i].dither);
        // Names are written as comment lines, which the reader skips, so they do not survive the
        // round trip.
        EXPECT_EQ(back->entries[i].name, nullptr);
    }
    palette_dispose(out);
    palette_dispose(back);
}

TEST_F(PaletteFile, ExtensionIsAppendedOnlyWhenMissing)
{
    write_text(dir.file("pal.tpl"), sixteen_entries());
    color_palette *p = palette_allocate(16, nullptr);
    EXPECT_EQ(palette_read_file(dir.file("pal").c_str(), p), 0);
    EXPECT_EQ(p->entries[1].green, 254);

    // Ends in the extension already, in another case: not extended again.
    write_text(dir.file("other.TPL.tpl"), sixteen_entries());
    // Only other.TPL.tpl exists, so success here would mean that the extension had been added a
    // second time.
    EXPECT_EQ(palette_read_file(dir.file("other.TPL").c_str(), p), -1);
    EXPECT_EQ(palette_read_file(dir.file("missing").c_str(), p), -1);
    palette_dispose(p);
}

}  // namespace

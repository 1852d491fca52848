// The codec library loader: over stand-in libraries a missing library keeps
// the ones loaded before it, a missing entry point unloads everything; over
// the real libraries every slot is filled once and cleared on close.

#include "services/codeclib.h"

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "services/dynlib.h"
#include "support/scratch_files.h"
#include "support/standin_libraries.h"

namespace {

// Slot of each library's first and last entry point, to see which groups
// are filled.
struct group_slots {
    // The two checks are not opposites: a group with some slots set and others null fails both, so
    // a half-filled group cannot pass for either state.
    codeclib_library library;
    bool (*filled)(const codeclib_table &t);
    bool (*empty)(const codeclib_table &t);
};

// ENTRIES is a list macro that applies its argument to each entry name, so the lambda tests every
// slot in the list. It captures nothing and therefore converts to the function pointer in
// group_slots.
#define FILLED(ENTRIES)                                                                            \
    [](const codeclib_table &t) {                                                                  \
        bool all = true;                                                                           \
        ENTRIES(CHECK_FILLED)                                                                      \
        return all;                                                                                \
    }
#define EMPTY(ENTRIES)                                                                             \
    [](const codeclib_table &t) {                                                                  \
        bool none = true;                                                                          \
        ENTRIES(CHECK_EMPTY)                                                                       \
        return none;                                                                               \
    }
// Works only inside the lambdas above, as it uses their all and t. Defining it after FILLED is
// fine, because a macro is expanded where it is used.
#define CHECK_FILLED(name) all = all && t.name != nullptr;
#define CHECK_EMPTY(name) none = none && t.name == nullptr;

// The tests use one index both here and as a codeclib_library value, so the rows have to keep the
// order of that enum, with one row per library.
const group_slots groups[] = {
    {CODECLIB_AVCODEC, FILLED(CODECLIB_AVCODEC_ENTRIES), EMPTY(CODECLIB_AVCODEC_ENTRIES)},
    {CODECLIB_AVFORMAT, FILLED(CODECLIB_AVFORMAT_ENTRIES), EMPTY(CODECLIB_AVFORMAT_ENTRIES)},
    {CODECLIB_AVUTIL, FILLED(CODECLIB_AVUTIL_ENTRIES), EMPTY(CODECLIB_AVUTIL_ENTRIES)},
    {CODECLIB_SWSCALE, FILLED(CODECLIB_SWSCALE_ENTRIES), EMPTY(CODECLIB_SWSCALE_ENTRIES)},
    {CODECLIB_SWRESAMPLE, FILLED(CODECLIB_SWRESAMPLE_ENTRIES), EMPTY(CODECLIB_SWRESAMPLE_ENTRIES)},
};

class CodecLibrary : public ::testing::Test {
protected:
    void SetUp() override { log_ = std::make_unique<LogCapture>(dir_.file("log.txt")); }
    void TearDown() override
    {
        // Runs after tests that closed the table themselves too, so closing an empty table has to
        // be accepted. The log goes last, to catch what the close writes.
        codeclib_close(&table);
        log_.reset();
    }

    std::string log_text() { return log_->text(); }
    const char *name(codeclib_library library) { return codeclib_library_name(library); }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
    codeclib_table table = {};
};

TEST_F(CodecLibrary, FileNamesCarryTheHeadersMajorVersions)
{
#ifdef _WIN32
    // The major version marks binary compatibility in these libraries, so the loader must ask for
    // the one its headers describe.
    EXPECT_EQ(std::string(name(CODECLIB_AVCODEC)),
              "avcodec-" + std::to_string(LIBAVCODEC_VERSION_MAJOR) + ".dll");
    EXPECT_EQ(std::string(name(CODECLIB_SWRESAMPLE)),
              "swresample-" + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR) + ".dll");
#else
    // Here the major version follows the .so suffix instead of standing inside the name.
    EXPECT_EQ(std::string(name(CODECLIB_AVCODEC)),
              "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(std::string(name(CODECLIB_SWRESAMPLE)),
              "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));
#endif
}

TEST_F(CodecLibrary, AMissingLibraryKeepsTheOnesLoadedBeforeIt)
{
    StandinLibraries libraries{dir_};
    libraries.install("codec", "codec.dll", name(CODECLIB_AVCODEC));
    // avcodec is loaded first and avformat is then not found. The call fails but closes nothing,
    // so a later open can carry on from there.
    EXPECT_EQ(codeclib_open(&table), -1);
    EXPECT_NE(log_text().find(std::string("LoadLibrary ") + name(CODECLIB_AVFORMAT) + " failed!\n"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(libraries.opens, 1);
    EXPECT_EQ(libraries.closes, 0);
    EXPECT_TRUE(groups[0].filled(table)) << "avcodec keeps its slots";
    for (int i = 1; i < CODECLIB_LIBRARIES; i++) {
        EXPECT_TRUE(groups[i].empty(table)) << name(groups[i].library);
    }

    // Once the rest is there, avcodec is not loaded again.
    for (int i = 1; i < CODECLIB_LIBRARIES; i++) {
        libraries.install("codec", "codec.dll", name(static_cast<codeclib_library>(i)));
    }
    EXPECT_EQ(codeclib_open(&table), 0);
    // The count covers both calls: one load from the first and the remaining libraries from the
    // second. A reload of avcodec would make it one too many.
    EXPECT_EQ(libraries.opens, CODECLIB_LIBRARIES);
    for (const group_slots &g : groups) {
        EXPECT_TRUE(g.filled(table)) << name(g.library);
    }
    codeclib_close(&table);
    EXPECT_EQ(libraries.closes, CODECLIB_LIBRARIES);
}

TEST_F(CodecLibrary, AMissingEntryPointUnloadsEveryLibraryAndClearsTheTable)
{
    StandinLibraries libraries{dir_};
    for (int i = 0; i < CODECLIB_SWRESAMPLE; i++) {
        libraries.install("codec", "codec.dll", name(static_cast<codeclib_library>(i)));
    }
    libraries.install("codec_no_swr_free", "codec.dll", name(CODECLIB_SWRESAMPLE));
    EXPECT_EQ(codeclib_open(&table), -1);
    EXPECT_NE(log_text().find("GetProcAddress swr_free failed!\n"), std::string::npos)
        << log_text();
    // The missing entry is met only after the last library was opened, so the failure has all of
    // them to undo. A missing library, by contrast, leaves the earlier ones loaded.
    EXPECT_EQ(libraries.opens, CODECLIB_LIBRARIES) << "every other lookup came first";
    EXPECT_EQ(libraries.closes, CODECLIB_LIBRARIES);
    for (const group_slots &g : groups) {
        EXPECT_TRUE(g.empty(table)) << name(g.library);
    }
}

TEST_F(CodecLibrary, AFreeTheHostRefusesIsLoggedAndTheSlotsStillCleared)
{
    StandinLibraries libraries{dir_};
    for (int i = 0; i < CODECLIB_LIBRARIES; i++) {
        libraries.install("codec", "codec.dll", name(static_cast<codeclib_library>(i)));
    }
    ASSERT_EQ(codeclib_open(&table), 0);
    // One refusal is enough for the first close, which is avcodec's. The missing avformat line
    // below shows that the closes went on normally after it.
    libraries.failing_closes = 1;
    codeclib_close(&table);
    EXPECT_NE(log_text().find(std::string("FreeLibrary ") + name(CODECLIB_AVCODEC) + " failed!\n"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(log_text().find(std::string("FreeLibrary ") + name(CODECLIB_AVFORMAT)),
              std::string::npos);
    for (const group_slots &g : groups) {
        EXPECT_TRUE(g.empty(table)) << name(g.library);
    }
}

// The host's own calls, counted.
int real_opens = 0;
// The entries stand in the order open, symbol, close. Each passes its call on to the host, and
// only open counts.
const dynlib_calls counting_calls = {
    [](const char *name) {
        real_opens++;
        return dynlib_host_calls().open(name);
    },
    [](dynlib *library, const char *name) { return dynlib_host_calls().symbol(library, name); },
    [](dynlib *library) { return dynlib_host_calls().close(library); },
};

TEST_F(CodecLibrary, TheRealLibrariesFillEverySlotOnce)
{
    // The counter is a global and keeps its value between runs of the test.
    real_opens = 0;
    dynlib_set_calls(&counting_calls);
    // Needs the codec libraries installed on the host, in the major versions of the headers; the
    // log names the one that failed.
    EXPECT_EQ(codeclib_open(&table), 0) << log_text();
    EXPECT_EQ(real_opens, CODECLIB_LIBRARIES);
    for (const group_slots &g : groups) {
        EXPECT_TRUE(g.filled(table)) << name(g.library);
    }
    EXPECT_EQ(codeclib_open(&table), 0);
    EXPECT_EQ(real_opens, CODECLIB_LIBRARIES) << "a second open loads nothing";
    // Closed while the counting calls are still in place, so the libraries go back through the
    // same table that opened them.
    codeclib_close(&table);
    for (const group_slots &g : groups) {
        EXPECT_TRUE(g.empty(table)) << name(g.library);
    }
    // Takes the counting table out again, so that later tests do not run through it.
    dynlib_set_calls(nullptr);
}

}  // namespace

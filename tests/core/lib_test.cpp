/*
 * Checks the project's own printf-style formatter and its memory helpers. Formatting tests are
 * tables: each row formats its arguments at once and stores the result beside the expected text,
 * and a shared loop then compares them. Many rows pin results that differ from the C library, so
 * they should not be adjusted to match it. The memory tests cover ordinary use first and then, in
 * child processes, what happens when memory runs out.
 */
#include "core/lib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Under the address sanitizer an impossible allocation must return NULL, as
// it does in a normal build, so the out-of-memory path can be reached.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The format goes through a variable so that the compiler's format check
// lets the deliberately odd formats of the cases below through.
template <typename... Args>
std::string fmt(const char *format, Args... args)
{
    return str_format(format, args...);
}

// The arguments of a row have different types, so the text is produced when the row is built and
// only strings are kept for the comparison.
struct format_case {
    const char *format;
    std::string got;
    std::string want;
};

// The expected text stands before the arguments because the argument pack has to come last.
template <typename... Args>
format_case row(const char *format, std::string want, Args... args)
{
    return {format, fmt(format, args...), std::move(want)};
}

void expect_cases(const std::vector<format_case> &cases)
{
    for (const format_case &c : cases) {
        EXPECT_EQ(c.got, c.want) << "format \"" << c.format << "\"";
    }
}

// Precision sets the least number of digits and width then fills the field: "%8.3d" of 5 becomes
// 005 and then gets five blanks. A minus flag overrides a zero flag, repeated flags count once,
// and a plus is ignored for unsigned conversions.
TEST(StrFormat, IntegerConversionsFlagsWidthAndPrecision)
{
    expect_cases({
        row("%d", "-42", -42),
        row("%i", "17", 17),
        row("%+d", "+42", 42),
        row("%+d", "-5", -5),
        row("% d", " 42", 42),
        row("%5d|", "   42|", 42),
        row("%-5d|", "42   |", 42),
        row("%-05d|", "42   |", 42),
        row("%05d", "-0042", -42),
        row("%8.3d", "     005", 5),
        row("%.3d", "-007", -7),
        row("%u", "4294967295", -1),
        row("%o", "17", 15),
        row("%x", "ff", 255),
        row("%X", "FF", 255),
        row("%x", "0", 0),
        row("%#x", "0xff", 255),
        row("%#X", "0XFF", 255),
        row("%#o", "010", 8),
        row("%#08x", "0x0000ff", 255),
        row("%#8x", "    0xff", 255),
        row("%#-8x|", "0xff    |", 255),
        row("%d", "-2147483648", INT_MIN),
        row("%+u", "5", 5u),
        // Unlike the C library, zero keeps its digit and its prefix.
        row("%.0d", "0", 0),
        row("%#x", "0x0", 0),
        row("%#o", "00", 0),
        row("%+-+-5d|", "+7   |", 7),
    });
}

// The fill goes between what stands in front and the digits: "%+06d" of 42 writes the sign, three
// zeros and 42, which makes six characters.
TEST(StrFormat, ZeroPaddingGoesAfterSignAndPrefixThenPrecisionZeros)
{
    // The zero flag is not dropped when a precision is given: the field is
    // zero-filled up to the width.
    expect_cases({
        row("%08.3d", "00000005", 5),
        row("%+06d", "+00042", 42),
        row("%#06o", "000017", 15),
    });
}

// A negative width argument means left alignment in its absolute value, so -5 gives "42   ". A
// negative precision counts as none given, and a precision with no digits counts as 0, which
// leaves nothing of a string.
TEST(StrFormat, StarTakesWidthAndPrecisionFromTheArguments)
{
    expect_cases({
        row("%*d|", "   42|", 5, 42),
        row("%*d|", "42   |", -5, 42),
        row("%.*d", "007", 3, 7),
        row("%.*d", "7", -1, 7),
        row("%.*s", "he", 2, "hello"),
        row("%*.*s|", "   he|", 5, 2, "hello"),
        row("%.s|", "|", "abc"),
    });
}

// Short modifiers keep only the low bits of the argument: 70000 is 65536 + 4464, so "%hd" gives
// 4464, and 0x18000 keeps 0x8000, which is -32768 as a signed short.
TEST(StrFormat, LengthModifiersReadTheArgumentAtItsSize)
{
    expect_cases({
        row("%hd", "4464", 70000),
        row("%hd", "-32768", 0x18000),
        row("%hu", "65535", -1),
        row("%hx", "2345", 0x12345),
        row("%hhd", "-1", 255),
        // A long is 64 bits on POSIX hosts, 32 on Windows.
        row("%ld", std::to_string(LONG_MIN), LONG_MIN),
        row("%lu", std::to_string(ULONG_MAX), ULONG_MAX),
        row("%lld", "-9223372036854775808", LLONG_MIN),
        row("%llx", "123456789abcdef0", 0x123456789abcdef0ULL),
        row("%zu", "18446744073709551615", SIZE_MAX),
        row("%zd", "-3", static_cast<std::make_signed_t<size_t>>(-3)),
        // A long argument must not shift the ones after it.
        row("%ld %d", "5 6", 5L, 6),
        row("%08lX / %d", "1234ABCD / 9", 0x1234abcdUL, 9),
    });
}

// A null string is padded as if it were four characters long: width 8 adds 8 - 4 = 4 blanks and
// width 3 adds none. Pointers are written in hex without a prefix, zero-filled to eight digits
// unless a width is given; longer ones are not cut.
TEST(StrFormat, CharactersStringsAndPointers)
{
    const char *null_text = nullptr;
    expect_cases({
        row("%c", "A", 'A'),
        row("%3c|", "  A|", 'A'),
        row("%-3c|", "A  |", 'A'),
        row("%s", "hello", "hello"),
        row("%7s|", "  hello|", "hello"),
        row("%-7s|", "hello  |", "hello"),
        row("%.3s", "hel", "hello"),
        row("%s", "<NULL>", null_text),
        row("%5s", " <NULL>", null_text),
        row("%8s|", "    <NULL>|", null_text),
        row("%-8s|", "<NULL>    |", null_text),
        row("%3s|", "<NULL>|", null_text),
        row("%p", "00001234", reinterpret_cast<void *>(0x1234)),
        row("%6p", "  1234", reinterpret_cast<void *>(0x1234)),
        row("%p", "123456789a", reinterpret_cast<void *>(0x123456789aULL)),
    });
}

// The array has no terminating zero, so the formatter must stop at the precision and may not look
// for the end of the string first.
TEST(StrFormat, PrecisionBoundsAStringThatIsNotTerminated)
{
    const char letters[3] = {'a', 'b', 'c'};
    EXPECT_EQ(fmt("%.3s|", letters), "abc|");
}

TEST(StrFormat, FloatingPointFollowsTheCLibrary)
{
    expect_cases({
        row("%.2f", "59.83", 59.826),
        row("%5.1f|", "  3.1|", 3.14159),
        row("%-7.2f|", "2.50   |", 2.5),
        row("%+.1f", "+1.0", 1.0),
        row("%08.3f", "-001.500", -1.5),
        row("%f", "0.500000", 0.5),
        row("%e", "1.234568e+04", 12345.678),
        row("%.1E", "1.5E-03", 0.0015),
        row("%g", "0.0001", 0.0001),
        row("%G", "1E-10", 1e-10),
        row("%a", "0x1p+0", 1.0),
        row("%.*f", "3.1", 1, 3.14159),
        row("%.*f", "3.141590", -1, 3.14159),
        row("%Lf", "1.500000", 1.5L),
        row("%.1f %d", "2.5 7", 2.5, 7),
        row("Refresh rate: %08lX / %.2f = %.3f", "Refresh rate: 0001E0A0 / 985248.40 = 50.125",
            0x1e0a0UL, 985248.4, 50.125),
    });
    // Wider than any fixed scratch space.
    std::string wide = fmt("%300.1f", 1.0);
    ASSERT_EQ(wide.size(), 300u);
    EXPECT_EQ(wide.substr(297), "1.0");
}

// An unknown conversion loses its flags and width and takes no argument, so the "%d" after it
// still gets the first one. "%n" is treated the same way and stores nothing through a pointer.
TEST(StrFormat, UnknownConversionsAndStrayPercentSignsAreWrittenOut)
{
    expect_cases({
        row("%y %d", "%y 7", 7),
        row("%-5y|%d", "%y|7", 7),
        row("100%", "100%"),
        row("%5", "%"),
        row("50%% off", "50% off"),
        row("%n|%d", "%n|3", 3),
    });
}

TEST(StrFormat, LongOutputIsComplete)
{
    std::string text(5000, 'x');
    std::string s = fmt("<%s>%d", text.c_str(), 12);
    EXPECT_EQ(s, "<" + text + ">12");
}

// Uses one argument list for two calls. That works only if str_vformat() reads from a copy, since
// a list that has been read cannot be used again without restarting it.
std::string vformat_twice(std::string *second, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string first = str_vformat(format, args);
    *second = str_vformat(format, args);
    va_end(args);
    return first;
}

TEST(StrFormat, ListFormLeavesTheCallersArgumentListUsable)
{
    std::string second;
    std::string first = vformat_twice(&second, "%s=%d", "key", 5);
    EXPECT_EQ(first, "key=5");
    EXPECT_EQ(second, "key=5");
}

// Follows one block through zeroed allocation of 64 * 4 = 256 bytes, growth and shrinking. The
// last byte is marked so that growing is seen to keep the whole old content.
TEST(Memory, AllocationHelpers)
{
    auto *p = static_cast<unsigned char *>(mem_alloc_zeroed(64, 4));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(p[i], 0) << i;
    }
    p[255] = 7;
    p = static_cast<unsigned char *>(mem_realloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[255], 7);
    // Shrinking to nothing is not a shortage: the block stays the caller's.
    p = static_cast<unsigned char *>(mem_realloc(p, 0));
    EXPECT_NE(p, nullptr);
    // The pointer returned for size 0 is not null and still has to be freed by the caller.
    mem_free(p);
    mem_free(nullptr);

    char *copy = mem_strdup("TAVO");
    EXPECT_STREQ(copy, "TAVO");
    mem_free(copy);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Exit code -1 arrives as 255, because POSIX hands on only the low eight bits. Each call runs in a
// child process, so the test program survives. The second case asks for a product that does not
// fit in size_t, which must count as a shortage and not wrap round to a small block.
TEST(MemoryDeathTest, ExhaustionEndsTheProcessWithMinusOne)
{
    EXPECT_EXIT(mem_alloc(SIZE_MAX - 16), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(mem_alloc_zeroed(SIZE_MAX / 2, 4), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(mem_realloc(nullptr, SIZE_MAX - 16), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(mem_strdup(nullptr), testing::ExitedWithCode(255), "");
}
#endif

}  // namespace

/*
 * Allocation wrappers that turn a failed request into process exit, and a printf-style formatter
 * that builds a std::string. The formatter walks the format once: plain text is copied in runs,
 * and each conversion is parsed into a fresh conversion_spec, its argument is read, and one of the
 * append helpers writes the result. The helpers share a single argument list through a pointer, so
 * arguments must be read exactly in format order and with the right type. The formatter keeps no
 * state between calls.
 */
#include "core/lib.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// std::exit still runs atexit handlers and static destructors, so these can be entered from inside
// an allocation.
void mem_out_of_memory() { std::exit(-1); }

void *mem_alloc(size_t size)
{
    void *p = std::malloc(size);
    // malloc may return NULL for a size of 0, which is no shortage. The caller can therefore
    // receive NULL for an empty block and may only hand it back to mem_free or mem_realloc.
    if (p == nullptr && size != 0) {
        mem_out_of_memory();
    }
    return p;
}

void *mem_alloc_zeroed(size_t count, size_t element_size)
{
    // calloc also refuses a product that overflows; that counts as exhaustion.
    void *p = std::calloc(count, element_size);
    // A zero in either factor makes an empty block, for which NULL is a valid answer.
    if (p == nullptr && count != 0 && element_size != 0) {
        mem_out_of_memory();
    }
    return p;
}

// A NULL p acts as a plain allocation. After the call the old pointer must not be used, since the
// block may have moved.
void *mem_realloc(void *p, size_t size)
{
    // realloc to 0 may free the block and return NULL, which is no shortage
    // of memory: keep a minimal block so the caller still owns one to free.
    void *q = std::realloc(p, size != 0 ? size : 1);
    if (q == nullptr) {
        mem_out_of_memory();
    }
    return q;
}

// NULL is accepted and does nothing, as with std::free.
void mem_free(void *p) { std::free(p); }

char *mem_strdup(const char *s)
{
    if (s == nullptr) {
        mem_out_of_memory();
    }
    // The terminator is counted, so "abc" takes 4 bytes and the memcpy brings the closing zero
    // along.
    size_t n = std::strlen(s) + 1;
    auto *copy = static_cast<char *>(mem_alloc(n));
    std::memcpy(copy, s, n);
    return copy;
}

namespace {

// What was parsed between '%' and the conversion letter. Width is a minimum and never cuts the
// output. Precision 0 differs from -1: "%.s" prints no characters, "%s" prints the whole string.
struct conversion_spec {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    // Separates a given width from the default 0; the pointer conversion uses it to decide on its
    // own width.
    bool has_width = false;
    int precision = -1;               // -1: none given
    bool negative_precision = false;  // "*" gave a negative value
};

// big_l selects long double in floating-point conversions, while the integer readers treat it like
// ll.
enum class length_modifier { none, hh, h, l, ll, big_l, z };

// A count of zero or less adds nothing, so callers can pass width minus length unchecked. Without
// the test a negative count would become a huge size_t.
void append_padding(std::string &out, int count, char c)
{
    if (count > 0) {
        out.append(static_cast<size_t>(count), c);
    }
}

// Digits of value in base 2..36; other bases produce nothing.
std::string number_digits(unsigned long long value, unsigned base, bool upper)
{
    static constexpr char lower_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static constexpr char upper_digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (base < 2 || base > 36) {
        return {};
    }
    const char *digits = upper ? upper_digits : lower_digits;
    // Large enough for the longest case, a 64-bit value in base 2 with its 64 digits.
    char buffer[72];
    int n = 0;
    // The loop runs at least once, so 0 gives "0". Digits come out lowest first: 26 in base 16
    // stores 'a', then '1', and the loop below reverses them to "1a".
    do {
        buffer[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    std::string s;
    s.reserve(static_cast<size_t>(n));
    while (n > 0) {
        s.push_back(buffer[--n]);
    }
    return s;
}

// The sign and the alternate prefix take their share of the width; zero
// padding goes between them and the precision zeros, blank padding outside.
void append_number(std::string &out, const conversion_spec &spec, unsigned long long magnitude,
                   bool negative, bool is_signed, unsigned base, bool upper)
{
    std::string digits = number_digits(magnitude, base, upper);
    const char *sign = "";
    // The plus and blank flags count for signed conversions only; plus wins when both are given.
    if (is_signed) {
        if (negative) {
            sign = "-";
        } else if (spec.plus) {
            sign = "+";
        } else if (spec.blank) {
            sign = " ";
        }
    }
    const char *prefix = "";
    if (spec.alternate) {
        if (base == 8) {
            prefix = "0";
        } else if (base == 16) {
            prefix = upper ? "0X" : "0x";
        }
    }
    // Precision is a minimum number of digits: "%.5d" of 42 needs 5 - 2 = 3 zeros and gives
    // "00042". With no precision the difference is negative and is set to 0.
    int precision_zeros = spec.precision - static_cast<int>(digits.size());
    if (precision_zeros < 0) {
        precision_zeros = 0;
    }
    int used =
        static_cast<int>(std::strlen(sign) + std::strlen(prefix) + digits.size()) + precision_zeros;
    // For "%8.3d" of -5 the sign takes 1, the precision zeros 2 and the digit 1, so 4 are used and
    // 4 blanks go in front: "    -005".
    int padding = spec.width - used;

    if (!spec.left && !spec.zero) {
        append_padding(out, padding, ' ');
    }
    out += sign;
    out += prefix;
    // Zeros must follow the sign and prefix: "%05d" of -42 has a padding of 2 and gives "-0042".
    // Left justification overrides the zero flag.
    if (!spec.left && spec.zero) {
        append_padding(out, padding, '0');
    }
    append_padding(out, precision_zeros, '0');
    out += digits;
    if (spec.left) {
        append_padding(out, padding, ' ');
    }
}

// Works on a counted length, not a terminator, so text cut by a precision needs no copy and "%c"
// of 0 puts a real zero byte into the result.
void append_justified(std::string &out, const conversion_spec &spec, const char *text,
                      size_t length)
{
    int padding = spec.width - static_cast<int>(length);
    if (!spec.left) {
        append_padding(out, padding, ' ');
    }
    out.append(text, length);
    if (spec.left) {
        append_padding(out, padding, ' ');
    }
}

// Floating-point conversions are handed to the C library with the parsed
// flags, width and precision, so they round and pad exactly as printf does.
void append_floating(std::string &out, const conversion_spec &spec, length_modifier length,
                     char conversion, va_list *args)
{
    // The rebuilt format has at most 11 characters and a terminator: '%', five flags, "*.*", 'L'
    // and the letter. Width and precision travel as arguments, so their digits take no room here.
    char format[32];
    char *p = format;
    *p++ = '%';
    if (spec.left) {
        *p++ = '-';
    }
    if (spec.plus) {
        *p++ = '+';
    }
    if (spec.blank) {
        *p++ = ' ';
    }
    if (spec.alternate) {
        *p++ = '#';
    }
    if (spec.zero) {
        *p++ = '0';
    }
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    if (length == length_modifier::big_l) {
        *p++ = 'L';
    }
    *p++ = conversion;
    *p = '\0';

    // A negative precision tells the C library that none was given.
    int precision = spec.negative_precision ? -1 : spec.precision;
    // Short results need no second call. snprintf returns the full length even when it had to cut,
    // so n of 64 or more means the text did not fit and is formatted again into a string of
    // exactly n + 1 bytes.
    char small[64];
    int n;
    if (length == length_modifier::big_l) {
        // The argument is kept in a local because va_arg moves the list on, and the value may have
        // to be formatted twice.
        long double value = va_arg(*args, long double);
        n = std::snprintf(small, sizeof small, format, spec.width, precision, value);
        if (n >= static_cast<int>(sizeof small)) {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(big.data(), big.size(), format, spec.width, precision, value);
            out.append(big.data(), static_cast<size_t>(n));
            return;
        }
    } else {
        double value = va_arg(*args, double);
        n = std::snprintf(small, sizeof small, format, spec.width, precision, value);
        if (n >= static_cast<int>(sizeof small)) {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(big.data(), big.size(), format, spec.width, precision, value);
            out.append(big.data(), static_cast<size_t>(n));
            return;
        }
    }
    // A negative n reports a failed conversion, which then adds nothing.
    if (n > 0) {
        out.append(small, static_cast<size_t>(n));
    }
}

// Splits the value into sign and magnitude for append_number: -5 gives 5 with *negative set. The
// negation is done in unsigned arithmetic, because the most negative long long has no positive
// counterpart and negating it as signed would overflow.
void read_signed(va_list *args, length_modifier length, unsigned long long *magnitude,
                 bool *negative)
{
    long long v;
    switch (length) {
    case length_modifier::hh:
        // Types narrower than int are promoted when passed through "...", so an int is read and
        // then narrowed: "%hhd" of 300 prints 44.
        v = static_cast<signed char>(va_arg(*args, int));
        break;
    case length_modifier::h:
        v = static_cast<int16_t>(va_arg(*args, int));
        break;
    case length_modifier::l:
        v = va_arg(*args, long);
        break;
    case length_modifier::ll:
    case length_modifier::big_l:
        v = va_arg(*args, long long);
        break;
    case length_modifier::z:
        v = va_arg(*args, std::make_signed_t<size_t>);
        break;
    default:
        v = va_arg(*args, int);
        break;
    }
    *negative = v < 0;
    *magnitude =
        *negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
}

// Narrows like read_signed, but to unsigned types: "%hu" of -1 prints 65535.
unsigned long long read_unsigned(va_list *args, length_modifier length)
{
    switch (length) {
    case length_modifier::hh:
        return static_cast<unsigned char>(va_arg(*args, unsigned));
    case length_modifier::h:
        return static_cast<uint16_t>(va_arg(*args, unsigned));
    case length_modifier::l:
        return va_arg(*args, unsigned long);
    case length_modifier::ll:
    case length_modifier::big_l:
        return va_arg(*args, unsigned long long);
    case length_modifier::z:
        return va_arg(*args, size_t);
    default:
        return va_arg(*args, unsigned);
    }
}

// A plain comparison, so negative char values are harmless here, which std::isdigit does not
// allow.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes the list by pointer so that each argument read by a helper also moves this function's
// position; a list passed by value could not be used further afterwards.
std::string format_into_string(const char *format, va_list *args)
{
    std::string out;
    const char *f = format;
    while (*f != '\0') {
        if (*f != '%') {
            const char *run = f;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            out.append(run, static_cast<size_t>(f - run));
            continue;
        }
        ++f;  // past '%'

        conversion_spec spec;
        // Flags may come in any order and repeat. A '0' is a flag only here, before the width: in
        // "%010d" the first zero sets the flag and "10" is then read as the width.
        for (;; ++f) {
            if (*f == '-') {
                spec.left = true;
            } else if (*f == '+') {
                spec.plus = true;
            } else if (*f == ' ') {
                spec.blank = true;
            } else if (*f == '#') {
                spec.alternate = true;
            } else if (*f == '0') {
                spec.zero = true;
            } else {
                break;
            }
        }
        if (*f == '*') {
            int w = va_arg(*args, int);
            // A negative "*" width means left justification with its absolute value: -6 acts like
            // "%-6". INT_MIN cannot be negated in an int, so it becomes INT_MAX.
            if (w < 0) {
                spec.left = true;
                w = w == INT_MIN ? INT_MAX : -w;
            }
            spec.width = w;
            spec.has_width = true;
            ++f;
        } else {
            while (is_digit(*f)) {
                spec.width = spec.width * 10 + (*f - '0');
                spec.has_width = true;
                ++f;
            }
        }
        if (*f == '.') {
            ++f;
            // A '.' without digits means precision 0, not "none given".
            spec.precision = 0;
            if (*f == '*') {
                int p = va_arg(*args, int);
                spec.precision = p < 0 ? 0 : p;
                spec.negative_precision = p < 0;
                ++f;
            } else {
                while (is_digit(*f)) {
                    spec.precision = spec.precision * 10 + (*f - '0');
                    ++f;
                }
            }
        }

        length_modifier length = length_modifier::none;
        if (*f == 'h') {
            ++f;
            length = length_modifier::h;
            if (*f == 'h') {
                ++f;
                length = length_modifier::hh;
            }
        } else if (*f == 'l') {
            ++f;
            length = length_modifier::l;
            if (*f == 'l') {
                ++f;
                length = length_modifier::ll;
            }
        } else if (*f == 'L') {
            ++f;
            length = length_modifier::big_l;
        } else if (*f == 'z') {
            ++f;
            length = length_modifier::z;
        }

        char c = *f;
        // The format ended inside a conversion, so "%5" prints a single "%". This test must come
        // before the step past the letter, or the loop would read beyond the terminator.
        if (c == '\0') {
            out += '%';
            break;
        }
        ++f;
        switch (c) {
        case 'd':
        case 'i': {
            unsigned long long magnitude;
            bool negative;
            read_signed(args, length, &magnitude, &negative);
            append_number(out, spec, magnitude, negative, true, 10, false);
            break;
        }
        case 'u':
            append_number(out, spec, read_unsigned(args, length), false, false, 10, false);
            break;
        case 'o':
            append_number(out, spec, read_unsigned(args, length), false, false, 8, false);
            break;
        case 'x':
        case 'X':
            append_number(out, spec, read_unsigned(args, length), false, false, 16, c == 'X');
            break;
        case 'p': {
            auto value = reinterpret_cast<uintptr_t>(va_arg(*args, void *));
            conversion_spec pointer_spec = spec;
            // Without a width, 0x1234 prints as "00001234". Eight is only a minimum, so longer
            // addresses appear in full.
            if (!spec.has_width) {
                pointer_spec.width = 8;
                pointer_spec.zero = true;
            }
            append_number(out, pointer_spec, value, false, false, 16, false);
            break;
        }
        case 'c': {
            char ch = static_cast<char>(va_arg(*args, int));
            append_justified(out, spec, &ch, 1);
            break;
        }
        case 's': {
            const char *s = va_arg(*args, const char *);
            bool missing = s == nullptr;
            if (missing) {
                s = "<NULL>";
            }
            // With a precision the text need not be terminated within it.
            size_t n;
            if (spec.precision >= 0) {
                const void *end = std::memchr(s, '\0', static_cast<size_t>(spec.precision));
                n = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - s)
                                   : static_cast<size_t>(spec.precision);
            } else {
                n = std::strlen(s);
            }
            // The angle brackets around a missing string take no share of
            // the width: "%5s" of NULL is " <NULL>".
            conversion_spec string_spec = spec;
            // A precision can cut the text "<NULL>" itself; with "%.1s" only one character is
            // left, so the width grows by 1 instead of 2.
            if (missing) {
                string_spec.width += static_cast<int>(n < 2 ? n : 2);
            }
            append_justified(out, string_spec, s, n);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            append_floating(out, spec, length, c, args);
            break;
        case '%':
            out += '%';
            break;
        default:
            // Unknown conversions (and "%n") are written out, taking no argument.
            out += '%';
            out += c;
            break;
        }
    }
    return out;
}

}  // namespace

std::string str_vformat(const char *format, va_list args)
{
    if (format == nullptr) {
        return {};
    }
    // Reading from a copy leaves the caller's list usable. It also gives a real va_list object to
    // point to, because on platforms where va_list is an array type the parameter is only a
    // pointer.
    va_list copy;
    va_copy(copy, args);
    try {
        std::string s = format_into_string(format, &copy);
        va_end(copy);
        return s;
    } catch (const std::bad_alloc &) {
        // String growth throws instead of going through mem_alloc, so exhaustion is turned into
        // the same exit here. This call does not return, hence no value after it.
        mem_out_of_memory();
    }
}

std::string str_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = str_vformat(format, args);
    va_end(args);
    return s;
}

// Memory helpers and the system's string formatter.
//
// Allocation never fails for the caller: when memory runs out the process
// ends with exit code -1, so no caller checks for NULL.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#if defined(__clang__)
#define TAVO_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#elif defined(__GNUC__)
#define TAVO_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define TAVO_PRINTF(fmt, args)
#endif

void *mem_alloc(size_t size);
void *mem_alloc_zeroed(size_t count, size_t element_size);
void *mem_realloc(void *p, size_t size);
void mem_free(void *p);
// A copy allocated with mem_alloc; a NULL argument ends the process.
char *mem_strdup(const char *s);

// Ends the process with exit code -1 (memory exhausted).
[[noreturn]] void mem_out_of_memory();

// printf-style formatting into a new string. Integer conversions follow the
// C library (flags, width, precision, "*", h/l/ll/z modifiers); "%s" of NULL
// prints "<NULL>"; "%p" is hexadecimal, eight digits zero-padded unless a
// width is given; floating-point conversions use the C library's rules.
std::string str_vformat(const char *format, va_list args);
std::string str_format(const char *format, ...) TAVO_PRINTF(1, 2);

// Log channels: every module writes its messages through a named channel.
// A line goes to the platform's line output and, when open, the log file.
#pragma once

#include <cstdio>
#include <string>

#include "core/lib.h"

using log_channel = int;

constexpr log_channel LOG_DISCARD = -1;  // writes nothing
constexpr log_channel LOG_DEFAULT = -2;  // no channel name, no level text

log_channel log_open_channel(const char *name);
int log_close_channel(log_channel channel);
void log_close_all_channels();

int log_print_message(log_channel channel, const char *format, ...) TAVO_PRINTF(2, 3);
int log_print_warning(log_channel channel, const char *format, ...) TAVO_PRINTF(2, 3);
int log_print_error(log_channel channel, const char *format, ...) TAVO_PRINTF(2, 3);
int log_print_plain(const char *format, ...) TAVO_PRINTF(1, 2);

// List forms for callers that format for others (error boxes, start-up errors).
int log_vprint_message(log_channel channel, const char *format, va_list args);
int log_vprint_warning(log_channel channel, const char *format, va_list args);
int log_vprint_error(log_channel channel, const char *format, va_list args);

// Opens the log output chosen by "LogFileName"; -1 when a channel is already
// open or the file cannot be opened.
int log_init();
// Makes an open stream the log output; -1 for NULL.
int log_set_file(FILE *stream);
// Closes the log output (a file it opened; standard output is left open).
void log_close_file();

// The first and the latest error line written (with its channel's prefix),
// empty while none was; forgotten again by log_forget_errors.
const std::string &log_first_error();
const std::string &log_last_error();
void log_forget_errors();
// "LogFileName": empty for the platform's default file, "-" for standard
// output.
const char *log_file_setting();

int log_register_resources();
int log_register_options();
void log_free_resources();

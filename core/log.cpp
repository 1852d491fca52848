/*
 * Writes log lines for numbered, named channels to the platform's line output and, when one is
 * open, to a log stream. The print functions all end in write_line, which checks the channel,
 * formats the text, remembers errors and then feeds both outputs. The stream is chosen by the
 * LogFileName setting or handed in by log_set_file, and a flag records whether it must be closed
 * here. log_init has to run before the first channel is opened. The state is shared and has no
 * locking.
 */
#include "core/log.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/platform.h"

namespace {

enum class log_level { message, warning, error };

// Slot i holds the name of channel i; an empty optional is a free slot.
// The table exists from the first open until all channels are closed.
std::vector<std::optional<std::string>> channels;
// Not the same as the table having entries in use: closing channels one by one leaves this set,
// and log_init refuses to run while it is.
bool channel_table_exists = false;

FILE *log_output = nullptr;
bool log_output_owned = false;  // opened here, so closed here
bool log_started = false;       // log_init has run

char *log_file_name = nullptr;

// The first and the latest error line since the start, as written (with the
// channel's prefix): what a failed start-up reports.
std::string first_error;
std::string last_error;

// Used only behind a channel name, so a line such as "Disk: Error - no image" comes from a channel
// called "Disk"; lines on LOG_DEFAULT carry no level text.
const char *level_text(log_level level)
{
    switch (level) {
    case log_level::warning:
        return "Warning - ";
    case log_level::error:
        return "Error - ";
    default:
        return "";
    }
}

// Closes the stream only if it was opened here; stdout and streams from log_set_file are merely
// let go. Clearing both variables makes a second call harmless.
void release_output()
{
    if (log_output != nullptr && log_output_owned) {
        std::fclose(log_output);
    }
    log_output = nullptr;
    log_output_owned = false;
}

// "-" is standard output; an empty name the platform's default log file.
int open_output()
{
    release_output();
    const char *name = log_file_name != nullptr ? log_file_name : "";
    if (std::strcmp(name, "-") == 0) {
        log_output = stdout;
        return 0;
    }
    FILE *f;
    if (*name != '\0') {
        f = std::fopen(name, "w");
        if (f != nullptr) {
            // Unbuffered, so lines already written are not lost in a buffer if the program
            // crashes.
            std::setvbuf(f, nullptr, _IONBF, 0);
        }
    } else {
        f = host_open_log_file();
    }
    if (f == nullptr) {
        return -1;
    }
    log_output = f;
    log_output_owned = true;
    return 0;
}

// Returns 0 even when the new file cannot be opened; the name is kept and the log then has no
// stream.
int set_log_file_name(const char *value, int)
{
    str_assign_copy(&log_file_name, value != nullptr ? value : "");
    // Once the log is started a new name takes effect at once, also after a
    // failed open, so that a name given later can still open a log file.
    if (log_started || log_output != nullptr) {
        open_output();
    }
    return 0;
}

const resource_declaration log_resources[] = {
    resource_string("LogFileName", "", &log_file_name, set_log_file_name),
    RESOURCE_END,
};

const cmdline_option log_options[] = {
    cmdline_set_arg("-logfile", "LogFileName", "<name>", "Specify log file name"),
    CMDLINE_END,
};

// Returns 0, or -1 for a discarded or unknown channel or when either output fails. One failing
// output does not stop the other.
int write_line(log_channel channel, log_level level, const char *format, va_list args)
{
    // Leaves before any formatting, so discarded errors are not remembered either.
    if (channel == LOG_DISCARD) {
        return -1;
    }
    std::string prefix;
    if (channel != LOG_DEFAULT) {
        if (channel < 0 || static_cast<size_t>(channel) >= channels.size() ||
            !channels[static_cast<size_t>(channel)]) {
            return -1;
        }
        const std::string &name = *channels[static_cast<size_t>(channel)];
        if (!name.empty()) {
            prefix = name + ": " + level_text(level);
        }
    }

    std::string text = str_vformat(format, args);
    int result = 0;
    if (level == log_level::error) {
        // Recorded before any output, so the error is kept even if writing fails. An empty
        // first_error counts as "none yet", so a wholly empty error line does not take that place.
        last_error = prefix + text;
        if (first_error.empty()) {
            first_error = last_error;
        }
    }

    // The platform takes one line at a time; an empty piece gets no prefix.
    std::string_view rest = text;
    // "a\n\nb" gives three calls: "a" with the prefix, an empty line without it, "b" with the
    // prefix. The log stream below instead gets the whole text in one write with the prefix once.
    for (;;) {
        size_t newline = rest.find('\n');
        std::string piece(rest.substr(0, newline));
        const char *piece_prefix = piece.empty() ? "" : prefix.c_str();
        if (host_debug_log_line(piece_prefix, piece.c_str()) < 0) {
            result = -1;
        }
        if (newline == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(newline + 1);
    }

    // A log on standard output where the line output already goes would
    // show every line twice.
    if (log_output != nullptr && !(log_output == stdout && host_log_lines_on_stdout())) {
        if (std::fprintf(log_output, "%s%s\n", prefix.c_str(), text.c_str()) < 0) {
            result = -1;
        }
    }
    return result;
}

}  // namespace

// Takes the lowest free slot before growing the table, so the number of a closed channel can be
// given out again. A NULL name gives an unnamed channel, whose lines have no prefix.
log_channel log_open_channel(const char *name)
{
    channel_table_exists = true;
    std::string copy = name != nullptr ? name : "";
    for (size_t i = 0; i < channels.size(); ++i) {
        if (!channels[i]) {
            channels[i] = std::move(copy);
            return static_cast<log_channel>(i);
        }
    }
    channels.emplace_back(std::move(copy));
    return static_cast<log_channel>(channels.size() - 1);
}

int log_close_channel(log_channel channel)
{
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size() ||
        !channels[static_cast<size_t>(channel)]) {
        return -1;
    }
    // The slot is emptied, not erased, because erasing would shift the numbers of the channels
    // behind it.
    channels[static_cast<size_t>(channel)].reset();
    return 0;
}

// All channel numbers handed out become invalid, and numbering starts again at 0. The output
// stream stays open.
void log_close_all_channels()
{
    channels.clear();
    channels.shrink_to_fit();
    channel_table_exists = false;
}

int log_vprint_message(log_channel channel, const char *format, va_list args)
{
    return write_line(channel, log_level::message, format, args);
}

int log_vprint_warning(log_channel channel, const char *format, va_list args)
{
    return write_line(channel, log_level::warning, format, args);
}

int log_vprint_error(log_channel channel, const char *format, va_list args)
{
    return write_line(channel, log_level::error, format, args);
}

int log_print_message(log_channel channel, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = write_line(channel, log_level::message, format, args);
    va_end(args);
    return result;
}

int log_print_warning(log_channel channel, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = write_line(channel, log_level::warning, format, args);
    va_end(args);
    return result;
}

int log_print_error(log_channel channel, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = write_line(channel, log_level::error, format, args);
    va_end(args);
    return result;
}

int log_print_plain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = write_line(LOG_DEFAULT, log_level::message, format, args);
    va_end(args);
    return result;
}

// Fails without touching the output if a channel was opened first. The started mark is set before
// the open, so it stays set when the open fails and a later file name is tried at once.
int log_init()
{
    if (channel_table_exists) {
        return -1;
    }
    log_started = true;
    return open_output();
}

int log_set_file(FILE *stream)
{
    if (stream == nullptr) {
        return -1;
    }
    // Must come before the release: if this stream was opened here, releasing it would close the
    // very stream being set. Ownership stays as it was.
    if (stream == log_output) {
        return 0;
    }
    release_output();
    log_output = stream;
    return 0;
}

// With the started mark cleared, setting a file name no longer opens a file until log_init runs or
// a stream is set.
void log_close_file()
{
    release_output();
    log_started = false;
}

int log_register_resources() { return resource_register_table(log_resources); }

int log_register_options() { return cmdline_register_table(log_options); }

const std::string &log_first_error() { return first_error; }
const std::string &log_last_error() { return last_error; }
void log_forget_errors()
{
    first_error.clear();
    last_error.clear();
}

const char *log_file_setting() { return log_file_name != nullptr ? log_file_name : ""; }

void log_free_resources()
{
    mem_free(log_file_name);
    // Reset so that log_file_setting and open_output see an empty name instead of a freed pointer.
    log_file_name = nullptr;
}

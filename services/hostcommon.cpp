/*
 * Derives the program's file locations from the executable's directory, reports failed starts and
 * routes signals. The start-up state has to be recorded first, because names and paths are
 * computed from it or from the boot path on first use and then cached until the shutdown clears
 * them. Interrupt and termination signals are merely noted by their handler and take effect when
 * the main flow polls for them. The monitor can borrow the interrupt signal for a while and hand
 * it back.
 */
#include "services/hostcommon.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/log.h"
#include "core/runmode.h"
#include "core/util.h"
#include "services/hostnames.h"
#include "services/mainprogram.h"
#include "services/monitor.h"
#include "services/platform.h"

namespace {

constexpr const char *machine_name = "C64";

#ifdef _WIN32
constexpr path_style host_style = path_style::windows;
#else
constexpr path_style host_style = path_style::posix;
#endif

std::string first_argument;
std::string startup_dir;
// An empty optional means not computed yet. The getters return references into these, so a
// reference must not be used after host_shutdown resets them.
std::optional<std::string> boot_path;
std::optional<std::string> program_name;
std::optional<std::string> default_system_path;
// A start-up error box was shown already.
bool startup_error_shown = false;

// The boot path followed by a separator and the name.
std::string beside_program(const std::string &name)
{
    return host_boot_path() + path_separator() + name;
}

// A fault cannot be resumed: it ends the process at once.
[[noreturn]] void host_fatal_signal(int signal_number)
{
    log_print_message(LOG_DEFAULT, "Received signal %d.", signal_number);
    std::exit(-1);
}

// An interrupt or termination request may arrive anywhere, even inside the
// allocator, where the exit handlers' shutdown would deadlock: it is noted
// here and acted on at the next frame.
volatile std::sig_atomic_t pending_signal = 0;

void host_note_signal(int signal_number) { pending_signal = signal_number; }

// The SIGINT handler the monitor replaced, while it is replaced.
using signal_handler = void (*)(int);
signal_handler kept_break_handler = nullptr;
bool break_trapped = false;

}  // namespace

void host_remember_startup(const char *argument, std::string directory)
{
    // Must run before the first host_program_name call, which caches a name built from whatever is
    // stored here.
    first_argument = argument != nullptr ? argument : "";
    startup_dir = std::move(directory);
}

void host_startup_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = str_vformat(format, args);
    va_end(args);
    startup_error_shown = true;
    ui_startup_error_box(text.c_str());
}

int host_startup_failed()
{
    // host_startup_error has already told the user, so a second box is suppressed; the result is 1
    // either way.
    if (startup_error_shown) {
        return 1;
    }
    std::string text = log_first_error();
    const std::string &last = log_last_error();
    // When a single error was logged, first and last are the same text and it appears once.
    if (last != text) {
        text += "\n" + last;
    }
    if (text.empty()) {
        text = "The start-up failed.";
    }
    const std::string log_name = log_file_setting();
    if (log_name == "-") {
        text += "\n\nThe log went to standard output.";
    } else {
        // An empty log setting means the default file beside the program.
        text += "\n\nThe log is in " + (log_name.empty() ? host_log_file_path() : log_name) + ".";
    }
    startup_error_shown = true;
    ui_startup_error_box(text.c_str());
    if (main_is_console_mode()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    return 1;
}

void host_exit_handler()
{
    // A further interrupt during the shutdown is ignored, so it cannot disturb the clean-up.
    std::signal(SIGINT, SIG_IGN);
    log_print_message(LOG_DEFAULT, "\nExiting...");
    main_shutdown_all();
}

void host_shutdown()
{
    // clear() alone may keep the allocated buffer; shrink_to_fit() asks for it to be released.
    first_argument.clear();
    first_argument.shrink_to_fit();
    startup_dir.clear();
    startup_dir.shrink_to_fit();
    boot_path.reset();
    program_name.reset();
    default_system_path.reset();
}

void host_check_signals()
{
    // Zero means that no signal is pending. If several arrived since the last check, the latest
    // one is reported.
    if (pending_signal != 0) {
        host_fatal_signal(pending_signal);
    }
}

void host_signals_init(int core_dumps_wanted)
{
    std::signal(SIGINT, host_note_signal);
    std::signal(SIGTERM, host_note_signal);
    // When core dumps are wanted, these two signals keep their existing handling, so a crash is
    // not turned into an ordinary exit.
    if (!core_dumps_wanted) {
        std::signal(SIGSEGV, host_fatal_signal);
        std::signal(SIGILL, host_fatal_signal);
    }
}

void host_signals_trap_break()
{
    // A second trap would save host_monitor_break as the handler to restore, and the original one
    // would be lost.
    if (break_trapped) {
        return;
    }
    // While this handler is installed, SIGINT does not set pending_signal and so does not end the
    // program at the next check.
    kept_break_handler = std::signal(SIGINT, host_monitor_break);
    break_trapped = true;
}

void host_signals_restore_break()
{
    if (!break_trapped) {
        return;
    }
    // SIG_ERR means that the earlier std::signal call failed and is no handler to reinstall; the
    // default action takes its place.
    std::signal(SIGINT, kept_break_handler == SIG_ERR ? SIG_DFL : kept_break_handler);
    break_trapped = false;
}

void host_monitor_break(int)
{
    mon_stop_output();
    // Some hosts reset the handler as they call it.
    std::signal(SIGINT, host_monitor_break);
}

const std::string &host_boot_path()
{
    if (!boot_path) {
        boot_path = host_find_boot_path();
    }
    return *boot_path;
}

const std::string &host_program_name()
{
    if (!program_name) {
        program_name = hostname_program_name(first_argument.c_str(), host_style);
    }
    return *program_name;
}

// The machine name matters on the first call only; later calls get the cached list. With /opt/tavo
// as boot path, / as separator and "C64", it is /opt/tavo/C64;/opt/tavo/DRIVES;/opt/tavo/PRINTER.
const std::string &host_default_system_path(const char *machine)
{
    if (!default_system_path) {
        default_system_path = beside_program(machine) + ";" + beside_program("DRIVES") + ";" +
                              beside_program("PRINTER");
    }
    return *default_system_path;
}

const std::string &host_startup_dir() { return startup_dir; }

std::string host_settings_load_path() { return beside_program("tavo.ini"); }

std::string host_settings_save_path() { return beside_program("tavo.ini"); }

std::string host_fliplist_path()
{
    return beside_program(std::string("fliplist-") + machine_name + ".tfp");
}

std::string host_backup_file_name(const char *name) { return hostname_backup(name); }

int host_path_is_relative(const char *path) { return hostname_path_is_relative(path, host_style); }

// The path is copied unchanged, with null becoming an empty string, and the result is always 0.
int host_expand_path(std::string *out, const char *path)
{
    *out = path != nullptr ? path : "";
    return 0;
}

int host_is_compressed_name(const char *name) { return hostname_is_compressed(name); }

int host_mark_compressed(const char *) { return 0; }

std::string host_log_file_path() { return beside_program("tavo.log"); }

FILE *host_open_log_file()
{
#ifdef _WIN32
    // Files are untranslated by default there; the log is text.
    constexpr const char *mode = "wt";
#else
    constexpr const char *mode = "w";
#endif
    // Opening for writing empties an existing log. The result is null when the file cannot be
    // opened.
    return std::fopen(host_log_file_path().c_str(), mode);
}

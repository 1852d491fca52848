// Until the monitor window exists on Windows: the monitor's output goes to
// the log, and every line read is the close text "x", so a stay in the
// monitor resumes at once.
#ifdef _WIN32
#include "services/monwin.h"

#include "core/log.h"

namespace {
console_record record = {80, 25, 1, nullptr};
}

console_record *monwin_open() { return &record; }
console_record *monwin_reuse() { return &record; }
void monwin_close() {}
void monwin_remember_state() {}
void monwin_refresh() {}

int monwin_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);
    log_print_plain("%s", text.c_str());
    return static_cast<int>(text.size());
}

std::optional<std::string> monwin_read_line(const char *prompt, std::optional<std::string> *)
{
    log_print_plain("%sx", prompt);
    return std::string("x");
}
#endif

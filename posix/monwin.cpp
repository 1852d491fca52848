// The monitor's console in the native program: prompts and output go to
// standard output, lines come from standard input. The wait for a line
// looks for termination requests, which end the program through its exit
// path; the end of the input types the close text "x", as closing a
// console window does.
#include "posix/monwin.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "services/monwin.h"
#include "services/platform.h"

namespace {

// How long a wait for input goes before it looks at the signals again.
constexpr int poll_ms = 100;

struct console_state {
    FILE *in = nullptr;
    FILE *out = nullptr;
    // Read but not yet handed out.
    std::string pending;
    bool at_end = false;
    console_record record = {80, 25, 1, nullptr};
};
console_state con;

FILE *input() { return con.in != nullptr ? con.in : stdin; }
FILE *output() { return con.out != nullptr ? con.out : stdout; }

// Waits a little for input and takes what came.
void read_more()
{
    const int fd = fileno(input());
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, poll_ms);
    host_check_signals();
    if (ready <= 0) {
        return;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        con.pending.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        con.at_end = true;
    }
}

std::string take_line(size_t length, size_t skip)
{
    std::string line = con.pending.substr(0, length);
    con.pending.erase(0, length + skip);
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

void monwin_set_streams(FILE *in, FILE *out)
{
    con = {};
    con.in = in;
    con.out = out;
}

console_record *monwin_open()
{
    con.record = {80, 25, 1, nullptr};
    return &con.record;
}

console_record *monwin_reuse() { return &con.record; }
void monwin_close() {}
void monwin_remember_state() {}
void monwin_refresh() {}

int monwin_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);
    FILE *f = output();
    if (std::fputs(text.c_str(), f) < 0 || std::fflush(f) != 0) {
        return -1;
    }
    return static_cast<int>(text.size());
}

std::optional<std::string> monwin_read_line(const char *prompt, std::optional<std::string> *)
{
    monwin_print("%s", prompt);
    for (;;) {
        const size_t end = con.pending.find('\n');
        if (end != std::string::npos) {
            return take_line(end, 1);
        }
        if (con.at_end) {
            if (!con.pending.empty()) {
                return take_line(con.pending.size(), 0);
            }
            monwin_print("x\n");
            return std::string("x");
        }
        read_more();
    }
}

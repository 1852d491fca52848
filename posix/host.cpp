// The native host layer: the console program's process start-up and exit,
// paths below the executable's directory, files, spawning and log output.

#include "services/platform.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/log.h"
#include "services/hostcommon.h"

// The directory of the running executable, links resolved.
std::string host_find_boot_path()
{
    char *exe = realpath("/proc/self/exe", nullptr);
    if (exe == nullptr) {
        return ".";
    }
    std::string path = exe;
    std::free(exe);
    // "/tavo" gives "", so "<boot>/tavo.ini" still names "/tavo.ini".
    return path.substr(0, path.rfind('/'));
}

namespace {

// Opens a redirection target away from descriptors 0-2, so that moving it
// into place in the child cannot clobber another target.
int open_redirection(const char *name)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_print_message(LOG_DEFAULT, "open(\"%s\") failed: %s.", name, std::strerror(errno));
        return -1;
    }
    if (fd <= 2) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    return fd;
}

// Lowers the size any file of this process may grow to (a write past it
// fails, or SIGXFSZ ends the process).
int limit_file_size(rlim_t size)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) < 0) {
        return -1;
    }
    limit.rlim_cur = std::min(limit.rlim_cur, size);
    limit.rlim_max = std::min(limit.rlim_max, size);
    return setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

int host_startup(int *argc, char **argv)
{
    char *cwd = getcwd(nullptr, 0);
    host_remember_startup((argc != nullptr && *argc > 0) ? argv[0] : nullptr,
                          cwd != nullptr ? cwd : "");
    std::free(cwd);
    return 0;
}

// The file is created (mode 0600) before its name is handed out, so no other
// process can take the name between the choice and the caller's open.
std::string host_temp_file_name()
{
    const char *dir = std::getenv("TMPDIR");
    std::string name = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
    name += "/tavoXXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        return "";
    }
    close(fd);
    return name;
}

// Files and directories.

// A FIFO would block the open until a writer came, and a device may never
// deliver: both are refused before they are opened, and the descriptor is
// checked again in case the name changed in between.
FILE *host_open_regular_file(const char *path, const char *mode)
{
    struct stat st;
    if (stat(path, &st) < 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) < 0) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
        close(fd);
    }
    return f;
}

int host_mkdir(const char *path) { return mkdir(path, 0777); }

int host_stat(const char *path, long *length, int *is_directory)
{
    struct stat st;
    if (stat(path, &st) < 0) {
        return -1;
    }
    *length = st.st_size > LONG_MAX ? LONG_MAX : static_cast<long>(st.st_size);
    *is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    return 0;
}

struct hostdir_listing {
    DIR *dir;
};

namespace {
hostdir_entry shared_entry;
}

hostdir_listing *hostdir_open(const char *directory)
{
    DIR *dir = opendir(directory);
    if (dir == nullptr) {
        return nullptr;
    }
    return new hostdir_listing{dir};
}

const hostdir_entry *hostdir_next(hostdir_listing *listing)
{
    const dirent *entry = readdir(listing->dir);
    if (entry == nullptr) {
        return nullptr;
    }
    shared_entry.name = entry->d_name;
    shared_entry.length = std::strlen(entry->d_name);
    return &shared_entry;
}

void hostdir_close(hostdir_listing *listing)
{
    if (listing != nullptr) {
        closedir(listing->dir);
        delete listing;
    }
}

// Running programs. The argument vector goes to the program as it is; a
// failed exec is reported back through a close-on-exec pipe, so a missing
// program gives -1 rather than a child's exit status.
int host_spawn_redirected(const char *program, const char *const *argv, const char *stdout_file,
                          const char *stderr_file, long long output_limit)
{
    int out_fd = -1;
    int err_fd = -1;
    if (stdout_file != nullptr && (out_fd = open_redirection(stdout_file)) < 0) {
        return -1;
    }
    if (stderr_file != nullptr && (err_fd = open_redirection(stderr_file)) < 0) {
        if (out_fd >= 0) {
            close(out_fd);
        }
        return -1;
    }

    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) {
        if (out_fd >= 0) {
            close(out_fd);
        }
        if (err_fd >= 0) {
            close(err_fd);
        }
        return -1;
    }

    // Output still buffered here would otherwise appear after the child's.
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = fork();
    if (pid == 0) {
        if ((out_fd >= 0 && dup2(out_fd, STDOUT_FILENO) < 0) ||
            (err_fd >= 0 && dup2(err_fd, STDERR_FILENO) < 0) ||
            (output_limit > 0 && limit_file_size(static_cast<rlim_t>(output_limit)) < 0)) {
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        execvp(program, const_cast<char *const *>(argv));
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }

    close(report[1]);
    if (out_fd >= 0) {
        close(out_fd);
    }
    if (err_fd >= 0) {
        close(err_fd);
    }
    if (pid < 0) {
        close(report[0]);
        return -1;
    }

    int exec_error = 0;
    ssize_t got;
    do {
        got = read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // Killed by a signal: the shell's convention.
    return 128 + WTERMSIG(status);
}

// Log output: the console program's log lines go to standard output, as the
// user reads them.
int host_log_lines_on_stdout() { return 1; }

int host_debug_log_line(const char *prefix, const char *text)
{
    std::string line = prefix != nullptr ? prefix : "";
    line += text != nullptr ? text : "";
    line += '\n';
    bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
    return written && std::fflush(stdout) == 0 ? 0 : -1;
}

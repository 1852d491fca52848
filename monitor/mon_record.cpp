// Recording: every line entered while a recording runs is appended to its
// file, unbuffered, so that a program ending meanwhile loses none.
#include "monitor/mon_record.h"

#include <cstdio>
#include <string>

#include "monitor/monitor.h"

namespace {

struct record_state {
    FILE *file = nullptr;
    std::string name;
};
record_state st;

}  // namespace

void mon_record_commands(const char *name)
{
    if (st.file != nullptr) {
        mon_out("Recording already in progress. Use 'stop' to end recording.\n");
        return;
    }
    FILE *f = mon_outside_get().open_file(name, "w");
    if (f == nullptr) {
        mon_out("Cannot create `%s'.\n", name);
        return;
    }
    // setvbuf is valid only before any other operation on the stream, so it follows the open
    // directly.
    std::setvbuf(f, nullptr, _IONBF, 0);
    st.file = f;
    st.name = name;
}

void mon_end_recording()
{
    if (st.file == nullptr) {
        mon_out("No file is currently being recorded.\n");
        return;
    }
    std::fclose(st.file);
    // The name is printed before the state is cleared, which empties it.
    mon_out("Closed file %s.\n", st.name.c_str());
    st = {};
}

// mon_process_line calls this before it parses the line, so the command that starts a recording is
// not in the file, while the one that ends it is.
void mon_record_line(const char *line)
{
    if (st.file != nullptr) {
        std::fprintf(st.file, "%s\n", line);
    }
}

// mon_init and mon_shutdown call this whether or not a recording runs, so a null file is a normal
// case here.
void mon_record_reset()
{
    if (st.file != nullptr) {
        std::fclose(st.file);
    }
    st = {};
}

void mon_change_dir(const char *path)
{
    if (mon_outside_get().change_dir(path) < 0) {
        mon_out("Cannot change to directory `%s':\n", path);
        return;
    }
    mon_out("Changing to directory: `%s'\n", path);
}

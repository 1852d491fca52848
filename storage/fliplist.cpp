/*
 * Keeps a list of disk images for each of the units 8 to 11, so that the user can flip through
 * them, and saves and loads these lists as text. Each list is a ring, and its head pointer marks
 * the current entry: adding makes the new entry current, and flipping just moves the head. Names
 * get in from a file or from fliplist_add_current, which takes the image last reported through
 * fliplist_set_last_attached. All state is in one static object, including a single iteration
 * cursor shared by the units; changes to a list reset the cursor.
 */
#include "storage/fliplist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/platform.h"

// An entry of a ring: the links are never null once it is in, and a lone entry points to itself
// both ways. The list owns it, and unlink_entry deletes it.
struct fliplist_entry {
    fliplist_entry *next;
    fliplist_entry *previous;
    std::string image_name;
    int unit;
};

namespace {

constexpr int FIRST_UNIT = 8;
constexpr int LAST_UNIT = 11;
constexpr int UNIT_COUNT = LAST_UNIT - FIRST_UNIT + 1;
constexpr const char HEADER[] = "# Tavo fliplist file";
constexpr const char UNIT_PREFIX[] = "UNIT ";
// Longest line read, the line end not counted.
constexpr size_t LINE_LIMIT = 1023;

// The three strings are allocated copies owned by this object and freed in fliplist_shutdown.
struct fliplist_state {
    // Each unit's current entry; NULL for an empty list.
    fliplist_entry *heads[UNIT_COUNT];
    char *last_attached_name;
    int last_attached_unit = FIRST_UNIT;
    char *file_name;           // "FliplistName"
    char *default_name;        // its factory value, host_fliplist_path ()
    fliplist_entry *iterated;  // the last entry the iteration gave
};

fliplist_state fl;

bool unit_valid(int unit) { return unit >= FIRST_UNIT && unit <= LAST_UNIT; }

// Gives a reference, so that callers can move or clear the head through it. The unit must have
// passed unit_valid, as the index is not checked here.
fliplist_entry *&head_of(int unit) { return fl.heads[unit - FIRST_UNIT]; }

// Links a new entry in just before the current one and makes it current, so
// that going forward from the current entry runs from newest to oldest.
void add_entry(int unit, const char *name)
{
    auto *e = new fliplist_entry{nullptr, nullptr, name, unit};
    fliplist_entry *&head = head_of(unit);
    if (head == nullptr) {
        e->next = e->previous = e;
    } else {
        // The new entry goes between head->previous and head, and head->previous has to be read
        // before it is overwritten. Adding A, B and C makes C current, and going forward gives C,
        // B, A and then C again.
        e->next = head;
        e->previous = head->previous;
        head->previous->next = e;
        head->previous = e;
    }
    head = e;
    fl.iterated = nullptr;
}

// Takes e by value on purpose: callers pass the head itself, which moves on here before e is
// deleted. If the current entry goes, the next one becomes current. The cursor is dropped because
// it may point to the deleted entry.
void unlink_entry(int unit, fliplist_entry *e)
{
    fliplist_entry *&head = head_of(unit);
    if (e->next == e) {
        head = nullptr;
    } else {
        e->previous->next = e->next;
        e->next->previous = e->previous;
        if (head == e) {
            head = e->next;
        }
    }
    fl.iterated = nullptr;
    delete e;
}

void clear_unit(int unit)
{
    fliplist_entry *&head = head_of(unit);
    while (head != nullptr) {
        unlink_entry(unit, head);
    }
}

// Trailing white space goes; leading white space belongs to the name.
void cut_trailing_space(char *line)
{
    size_t n = std::strlen(line);
    // strchr would also match the terminating zero, but line[n - 1] is never that one, as n comes
    // from strlen. Removing \r lets files with CR LF line ends load too.
    while (n > 0 && std::strchr(" \t\r\n\v\f", line[n - 1]) != nullptr) {
        line[--n] = '\0';
    }
}

// One line of at most LINE_LIMIT characters; the rest of a longer line is
// skipped, so that every line of the file gives one name at most. false at
// the end of the file.
bool read_line(FILE *f, char (&line)[LINE_LIMIT + 2])
{
    if (std::fgets(line, sizeof line, f) == nullptr) {
        return false;
    }
    const size_t n = std::strlen(line);
    // The buffer takes 1024 characters and the zero. A line of 1023 characters still fits with its
    // line end; a full buffer without one means a longer line, which is read to its end and cut to
    // 1023.
    if (n == sizeof line - 1 && line[n - 1] != '\n') {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
        line[LINE_LIMIT] = '\0';
    }
    return true;
}

// The unit of a "UNIT %d" line: 8 to 11, 0 for any other number or none.
int unit_line_value(const char *line)
{
    // The caller has already matched the prefix. "UNIT 9" gives 9, "UNIT 12" gives 0, and text
    // after the number is ignored.
    const char *digits = line + sizeof UNIT_PREFIX - 1;
    char *end = nullptr;
    // strtol saturates an overlong number, which then fails the range test.
    const long value = std::strtol(digits, &end, 10);
    if (end == digits || value < FIRST_UNIT || value > LAST_UNIT) {
        return 0;
    }
    return static_cast<int>(value);
}

int set_file_name_resource(const char *name, int) { return fliplist_set_file_name(name); }

const cmdline_option options[] = {
    cmdline_set_arg("-flipname", "FliplistName", "<name>",
                    "Specify name of the flip list file image"),
    CMDLINE_END,
};

bool write_text(FILE *f, const char *text) { return std::fputs(text, f) != EOF; }

}  // namespace

// The default name must be set before the table is built, since the table takes the pointer as it
// is at that moment.
int fliplist_resources_init()
{
    str_assign_copy(&fl.default_name, host_fliplist_path().c_str());
    const resource_declaration resources[] = {
        resource_string("FliplistName", fl.default_name, &fl.file_name, set_file_name_resource),
        RESOURCE_END,
    };
    return resource_register_table(resources);
}

int fliplist_cmdline_options_init() { return cmdline_register_table(options); }

// Setting the name also loads that file into all units, without attaching a disk. The result of
// the load is ignored, so a name is accepted even if its file does not exist yet.
int fliplist_set_file_name(const char *name)
{
    if (str_assign_copy(&fl.file_name, name) == 0 && name != nullptr) {
        fliplist_load(-1, name, 0);
    }
    return 0;
}

// Keeps its own copy of the name. The unit is not checked here but in fliplist_add_current.
void fliplist_set_last_attached(unsigned int unit, const char *name)
{
    mem_free(fl.last_attached_name);
    fl.last_attached_name = name != nullptr ? mem_strdup(name) : nullptr;
    fl.last_attached_unit = static_cast<int>(unit);
}

void fliplist_add_current()
{
    const char *name = fl.last_attached_name;
    const int unit = fl.last_attached_unit;
    if (name == nullptr || *name == '\0' || !unit_valid(unit)) {
        return;
    }
    add_entry(unit, name);
    log_print_message(LOG_DEFAULT, "Adding `%s' to fliplist[%d]", name, unit);
    fliplist_log_contents(unit);
}

// Removes the current entry if image_name is null, else the first match going forward from the
// current entry. Further entries with the same name stay.
void fliplist_remove(int unit, const char *image_name)
{
    if (!unit_valid(unit) || head_of(unit) == nullptr) {
        return;
    }
    fliplist_entry *head = head_of(unit);
    if (image_name == nullptr || head->image_name == image_name) {
        log_print_message(LOG_DEFAULT, "Removing `%s' from fliplist[%d]", head->image_name.c_str(),
                          unit);
        unlink_entry(unit, head);
    } else {
        fliplist_entry *e = head->next;
        while (e != head && e->image_name != image_name) {
            e = e->next;
        }
        if (e == head) {
            log_print_message(LOG_DEFAULT, "Cannot remove `%s'; not found in fliplist[%d]",
                              image_name, unit);
            return;
        }
        unlink_entry(unit, e);
    }
    fliplist_log_contents(unit);
}

// Moves the current entry one step and attaches it; forward leads to the entry added before it.
// The step stays even if attaching fails, and a lone entry is attached again. An empty list gives
// 0.
int fliplist_attach_next(int unit, int forward)
{
    if (!unit_valid(unit) || head_of(unit) == nullptr) {
        return 0;
    }
    fliplist_entry *&head = head_of(unit);
    head = forward ? head->next : head->previous;
    fl.iterated = nullptr;
    return attach_disk(head->unit, head->image_name.c_str());
}

// Unit -1 saves all units. The file is opened only at the first list with an entry, so with
// nothing to save the call returns 0 and an existing file keeps its contents.
int fliplist_save(int unit, const char *file_name)
{
    int first = unit, last = unit;
    if (unit == -1) {
        first = FIRST_UNIT;
        last = LAST_UNIT;
    } else if (!unit_valid(unit)) {
        return -1;
    }
    if (file_name == nullptr || *file_name == '\0') {
        return -1;
    }
    FILE *f = nullptr;
    bool written = true;
    for (int u = first; u <= last; ++u) {
        const fliplist_entry *head = head_of(u);
        if (head == nullptr) {
            continue;
        }
        if (f == nullptr) {
            // Untranslated, as the program opens every file: the same bytes
            // on every host.
            f = std::fopen(file_name, "wb");
            if (f == nullptr) {
                return -1;
            }
            written = write_text(f, HEADER) && write_text(f, "\n\n");
        }
        written = written && std::fprintf(f, "UNIT %d\n", u) >= 0;
        const fliplist_entry *e = head;
        // The ring has no end marker, so the test comes after the step; testing first would stop
        // at once, as e starts out at head.
        do {
            written = written && std::fprintf(f, "%s\n", e->image_name.c_str()) >= 0;
            e = e->next;
        } while (e != head);
    }
    if (f == nullptr) {
        return 0;
    }
    // Buffered writes fail only at the flush: a full disk shows in the close.
    written = std::fflush(f) == 0 && !std::ferror(f) && written;
    // fclose stands first in the test so that the file is closed after a failed write too.
    return std::fclose(f) == 0 && written ? 0 : -1;
}

// Replaces the lists of one unit, or of all with -1, by the names in the file. The header is
// checked before anything is cleared, so a wrong file leaves the lists as they were. Each name
// becomes current as it is added, which leaves the last one read current.
int fliplist_load(int unit, const char *file_name, int attach)
{
    if (file_name == nullptr || *file_name == '\0' || (unit != -1 && !unit_valid(unit))) {
        return -1;
    }
    FILE *f = host_open_regular_file(file_name, "r");
    if (f == nullptr) {
        return -1;
    }
    char line[LINE_LIMIT + 2];
    if (!read_line(f, line) || std::strncmp(line, HEADER, sizeof HEADER - 1) != 0) {
        std::fclose(f);
        log_print_message(LOG_DEFAULT, "File %s is not a fliplist file", file_name);
        return -1;
    }
    const bool all_units = unit == -1;
    if (all_units) {
        for (int u = FIRST_UNIT; u <= LAST_UNIT; ++u) {
            clear_unit(u);
        }
    } else {
        clear_unit(unit);
    }
    // In all-units mode: 0 before the first unit line; names under a unit
    // line outside 8 to 11 are skipped until the next valid one.
    int current = all_units ? 0 : unit;
    bool skipping = false;
    while (read_line(f, line)) {
        cut_trailing_space(line);
        // When a single unit is loaded, unit lines are passed over and every name goes to that
        // unit, whichever it was saved under.
        if (std::strncmp(line, UNIT_PREFIX, sizeof UNIT_PREFIX - 1) == 0) {
            if (all_units) {
                const int u = unit_line_value(line);
                // current keeps the last valid unit while names are skipped: after "UNIT 9" and
                // then "UNIT 12" it is still 9, and the code after the loop uses it.
                skipping = u == 0;
                if (!skipping) {
                    current = u;
                }
            }
            continue;
        }
        if (line[0] == '\0' || skipping) {
            continue;
        }
        if (current == 0) {
            log_print_message(LOG_DEFAULT,
                              "Fliplist has inconsistent view for unit, assuming 8.\n");
            current = FIRST_UNIT;
        }
        add_entry(current, line);
    }
    std::fclose(f);
    if (current != 0) {
        fl.last_attached_unit = current;
    }
    if (all_units) {
        for (int u = FIRST_UNIT; u <= LAST_UNIT; ++u) {
            fliplist_log_contents(u);
        }
    } else {
        fliplist_log_contents(unit);
    }
    // fliplist_attach_next steps before it attaches: with X, Y and Z read in that order, Z is
    // current and Y gets attached. With all units, only the last valid unit of the file has a disk
    // attached.
    if (attach && !all_units && head_of(unit) != nullptr) {
        fliplist_attach_next(unit, 1);
    } else if (attach && all_units && current != 0 && head_of(current) != nullptr) {
        fliplist_attach_next(current, 1);
    }
    return 0;
}

void fliplist_log_contents(int unit)
{
    if (!unit_valid(unit)) {
        return;
    }
    log_print_message(LOG_DEFAULT, "Fliplist[%d] contains:", unit);
    const fliplist_entry *head = head_of(unit);
    if (head == nullptr) {
        log_print_message(LOG_DEFAULT, "\tnothing");
        return;
    }
    const fliplist_entry *e = head;
    do {
        log_print_message(LOG_DEFAULT, "\tUnit %d %s (n: %s, p:%s)", e->unit, e->image_name.c_str(),
                          e->next->image_name.c_str(), e->previous->image_name.c_str());
        e = e->next;
    } while (e != head);
}

void fliplist_clear(int unit)
{
    if (unit_valid(unit)) {
        clear_unit(unit);
    }
}

// The pointer leads into the entry itself and lasts only until that entry is removed. The same
// goes for the other functions that give a name.
const char *fliplist_get_current_name(int unit)
{
    return unit_valid(unit) && head_of(unit) != nullptr ? head_of(unit)->image_name.c_str()
                                                        : nullptr;
}

const char *fliplist_get_next_name(int unit)
{
    return unit_valid(unit) && head_of(unit) != nullptr ? head_of(unit)->next->image_name.c_str()
                                                        : nullptr;
}

const char *fliplist_get_previous_name(int unit)
{
    return unit_valid(unit) && head_of(unit) != nullptr
               ? head_of(unit)->previous->image_name.c_str()
               : nullptr;
}

const char *fliplist_entry_name(const fliplist_entry *entry)
{
    return entry != nullptr ? entry->image_name.c_str() : nullptr;
}

int fliplist_entry_unit(const fliplist_entry *entry) { return entry != nullptr ? entry->unit : -1; }

// Starts an iteration at the current entry. As the cursor is shared, this ends one still running
// for another unit.
fliplist_entry *fliplist_first_entry(int unit)
{
    fl.iterated = unit_valid(unit) ? head_of(unit) : nullptr;
    return fl.iterated;
}

// Gives null once the ring is back at the current entry, or if the last entry given belongs to
// another unit. Adding, removing or flipping in between ends the iteration as well, so a loop must
// not change the lists as it goes.
fliplist_entry *fliplist_next_entry(int unit)
{
    if (fl.iterated == nullptr || !unit_valid(unit) || fl.iterated->unit != unit) {
        return nullptr;
    }
    fl.iterated = fl.iterated->next;
    if (fl.iterated == head_of(unit)) {
        fl.iterated = nullptr;
    }
    return fl.iterated;
}

void fliplist_free_last_attached()
{
    mem_free(fl.last_attached_name);
    // With no name left, fliplist_add_current does nothing until the next attach is reported.
    fl.last_attached_name = nullptr;
}

void fliplist_shutdown()
{
    fliplist_free_last_attached();
    for (int u = FIRST_UNIT; u <= LAST_UNIT; ++u) {
        clear_unit(u);
    }
    mem_free(fl.file_name);
    mem_free(fl.default_name);
    // The entries and strings must be freed before this, since it drops the pointers to them. It
    // also sets the last attached unit back to 8.
    fl = {};
}

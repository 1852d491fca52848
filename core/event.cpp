/*
 * Records input, attached images and resets with their clock values, and replays them from the
 * same machine state. Starting, stopping and milestones queue traps that read or write snapshots;
 * the list of events travels in the "EVENT" module of the end snapshot. One alarm drives both
 * directions: a tick per second while recording, the next event while playing back. The shared
 * state ties this together: its current pointer is the write slot in one mode and the next event
 * in the other. event_reset_hook takes up the alarm again after a machine reset.
 */
#include "core/event.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "services/eventreplay.h"
#include "services/platform.h"
#include "services/statusbar.h"

namespace {

// These numbers are written to snapshots, so existing values must keep their meaning. Zero marks
// the end, which makes a freshly zeroed node a valid end of the list.
enum : uint32_t {
    EVENT_LIST_END = 0,
    EVENT_KEYBOARD_MATRIX = 1,
    EVENT_KEYBOARD_RESTORE = 2,
    EVENT_JOYSTICK_VALUE = 3,
    EVENT_DATASETTE = 4,
    EVENT_INITIAL = 5,
    EVENT_ATTACHDISK = 6,
    EVENT_ATTACHTAPE = 7,
    EVENT_RESETCPU = 8,
    EVENT_TIMESTAMP = 9,
    EVENT_ATTACHIMAGE = 10,
};

// Kinds of the start marker.
constexpr uint8_t START_FROM_SNAPSHOT = 0;
// The kind is the first payload byte of an EVENT_INITIAL entry. With this kind no snapshot name
// follows, only the release text.
constexpr uint8_t START_WITH_RESET = 2;

constexpr int TAPE_UNIT = 1;
constexpr int MACHINE_RESET_HARD = 1;
constexpr size_t RELEASE_LENGTH = 15;
// An event this far behind the clock belongs after the clock guard's next
// pull-back.
constexpr CLOCK PULLBACK_WINDOW = 0xFFFFF;
// The largest clock value; no event clock is above it, so no ticks are inserted while the tick
// clock holds it.
constexpr CLOCK TICK_CLOCK_UNSET = 0xFFFFFFFF;

// A node of the list; the last one, all zero, is the write slot.
struct event_entry {
    uint32_t type;
    CLOCK clock;
    uint32_t size;
    // Owned by the node and released with it.
    uint8_t *data;
    event_entry *next;
};

// A recorded image path and the file playback wrote its bytes to (empty
// while recording, or before playback met the bytes).
struct image_mapping {
    std::string path;
    std::string mapped;
};

struct event_state {
    event_entry *head;
    // The write slot while recording, the next event while playing back.
    event_entry *current;
    // The end event of the stop whose end snapshot is still to be written.
    event_entry *stop_event;
    // While recording, a path listed here has been met before, so its file is not stored again.
    // During playback it leads to the temporary copy.
    std::vector<image_mapping> images;
    bool recording;
    bool playing_back;
    // Null when event_init found no main CPU context; the reset hook then does nothing.
    alarm_t *alarm;
    CLOCK tick_clock;  // when the next one-second tick is due
    // Number of the next tick to show; it counts from 0.
    int ticks;
    // Number of the last tick in the list read from a snapshot, which is also where a continued
    // recording resumes counting.
    int total_ticks;
    CLOCK milestone_clock;  // 0: no milestone
    int milestone_ticks;
    // Numbers the temporary image files; a new list starts again at 0 and so reuses the file
    // names.
    int image_counter;
    // Set when playback begins with a reset: the first event is armed by the reset hook instead of
    // the trap.
    bool arm_on_reset;
    bool playback_at_reset;  // "-playback" waits for the start-up reset
    char release[RELEASE_LENGTH + 1];
};
event_state state = {};
log_channel event_log = LOG_DEFAULT;

char *snapshot_dir = nullptr;
char *start_snapshot = nullptr;
char *end_snapshot = nullptr;
int start_mode = EVENT_START_MODE_FILE_SAVE;

bool is_separator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

int set_snapshot_dir(const char *value, int)
{
    // The stored directory ends in a separator, which lets snapshot_path simply join the strings.
    // "saves" becomes "saves/" on a POSIX host, and null or empty text becomes the current
    // directory.
    std::string dir = value != nullptr && *value != '\0' ? value : ".";
    if (!is_separator(dir.back())) {
        dir += path_separator();
    }
    str_assign_copy(&snapshot_dir, dir.c_str());
    return 0;
}

int set_start_snapshot(const char *value, int)
{
    str_assign_copy(&start_snapshot, value);
    return 0;
}

int set_end_snapshot(const char *value, int)
{
    str_assign_copy(&end_snapshot, value);
    return 0;
}

int set_start_mode(int value, int)
{
    if (value > EVENT_START_MODE_PLAYBACK) {
        return -1;
    }
    start_mode = value;
    return 0;
}

#ifdef _WIN32
constexpr const char *DEFAULT_DIR = ".\\";
#else
constexpr const char *DEFAULT_DIR = "./";
#endif

const resource_declaration resources[] = {
    resource_string("EventSnapshotDir", DEFAULT_DIR, &snapshot_dir, set_snapshot_dir),
    resource_string("EventStartSnapshot", "start.tsf", &start_snapshot, set_start_snapshot),
    resource_string("EventEndSnapshot", "end.tsf", &end_snapshot, set_end_snapshot),
    resource_int("EventStartMode", EVENT_START_MODE_FILE_SAVE, &start_mode, set_start_mode),
    RESOURCE_END,
};

// The options are read before the machine's start-up reset, which would
// wipe a start snapshot loaded ahead of it: the playback starts with that
// reset.
int playback_option(const char *, int)
{
    state.playback_at_reset = true;
    return 0;
}

const cmdline_option options[] = {
    cmdline_call("-playback", playback_option, 0, "Playback recorded events"),
    CMDLINE_END,
};

const char *text_or_empty(const char *s) { return s != nullptr ? s : ""; }

std::string snapshot_path(const char *name)
{
    return std::string(text_or_empty(snapshot_dir)) + text_or_empty(name);
}

// A name that stays inside the snapshot directory when joined to it.
bool is_plain_file_name(const std::string &name)
{
    // "start.tsf" passes, while "../start.tsf" and "c:start.tsf" are refused on every host.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

// The list.

event_entry *new_entry()
{
    return static_cast<event_entry *>(mem_alloc_zeroed(1, sizeof(event_entry)));
}

void clear_entry(event_entry *e)
{
    mem_free(e->data);
    // The link is kept, so the node can be emptied in place without losing its successors.
    event_entry *next = e->next;
    *e = {};
    e->next = next;
}

void free_entries(event_entry *e)
{
    while (e != nullptr) {
        event_entry *next = e->next;
        mem_free(e->data);
        mem_free(e);
        e = next;
    }
}

// Discards list and map: an empty list whose write slot is its only node.
void new_list()
{
    // Pointers to old nodes are invalid from here on, so current and stop_event are reset along
    // with the head.
    free_entries(state.head);
    state.head = new_entry();
    state.current = state.head;
    state.stop_event = nullptr;
    state.images.clear();
    state.image_counter = 0;
}

void ensure_list()
{
    if (state.head == nullptr) {
        new_list();
    }
}

event_entry *last_entry()
{
    event_entry *e = state.head;
    while (e->next != nullptr) {
        e = e->next;
    }
    return e;
}

// Fills the write slot and appends a new one. The data is taken over.
void store_in_slot(uint32_t type, CLOCK clock, uint8_t *data, uint32_t size)
{
    // Must be called with current on the blank last node. The new node restores that condition for
    // the next event.
    event_entry *slot = state.current;
    slot->type = type;
    slot->clock = clock;
    slot->size = size;
    slot->data = data;
    slot->next = new_entry();
    state.current = slot->next;
}

uint8_t *copy_bytes(const void *data, size_t size)
{
    if (size == 0 || data == nullptr) {
        return nullptr;
    }
    auto *copy = static_cast<uint8_t *>(mem_alloc(size));
    std::memcpy(copy, data, size);
    return copy;
}

// The NUL-terminated text at data[offset], when its NUL lies inside the
// payload; *end is the offset after the NUL.
bool payload_text(const event_entry *e, size_t offset, std::string *text, size_t *end)
{
    if (e->data == nullptr || offset >= e->size) {
        return false;
    }
    // The search is limited to the payload, so text without a NUL is rejected. For the bytes 8, 0,
    // 'a', 'b', 0 and offset 2 the text is "ab" and *end is 5.
    const void *nul = std::memchr(e->data + offset, 0, e->size - offset);
    if (nul == nullptr) {
        return false;
    }
    const auto *start = reinterpret_cast<const char *>(e->data + offset);
    *text = start;
    *end = offset + text->size() + 1;
    return true;
}

struct start_marker {
    uint8_t kind;
    std::string name;  // kind 0
    std::string release;
};

// A start marker whose kind is known and whose name (kind 0) and release
// text are there with their NULs; anything else counts as no marker.
bool parse_marker(const event_entry *e, start_marker *m)
{
    // The type, size and pointer tests must come before the first read of data, since this also
    // sees entries that were just read from a file.
    if (e == nullptr || e->type != EVENT_INITIAL || e->size < 1 || e->data == nullptr) {
        return false;
    }
    m->kind = e->data[0];
    size_t offset = 1;
    if (m->kind == START_FROM_SNAPSHOT) {
        if (!payload_text(e, offset, &m->name, &offset)) {
            return false;
        }
    } else if (m->kind != START_WITH_RESET) {
        return false;
    }
    return payload_text(e, offset, &m->release, &offset);
}

void set_marker_payload(event_entry *e, uint8_t kind, const std::string &name)
{
    // Builds the layout parse_marker reads: the kind, the name with its NUL for kind 0 only, then
    // the release text with its NUL.
    std::vector<uint8_t> payload{kind};
    if (kind == START_FROM_SNAPSHOT) {
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
    }
    const std::string release = TAVO_VERSION;
    payload.insert(payload.end(), release.begin(), release.end());
    payload.push_back(0);
    mem_free(e->data);
    e->type = EVENT_INITIAL;
    e->size = static_cast<uint32_t>(payload.size());
    e->data = copy_bytes(payload.data(), payload.size());
}

// The start snapshot's name as the marker keeps it: without directory.
std::string start_snapshot_file_name()
{
    std::string directory, name;
    bool has_directory = false;
    path_split(text_or_empty(start_snapshot), &directory, &has_directory, &name);
    // Playback then reads "EventStartSnapshot" itself.
    return is_plain_file_name(name) ? name : "";
}

void record_marker(uint8_t kind)
{
    // Works only directly after new_list: the slot filled here is then also the head, which
    // receives the payload.
    store_in_slot(EVENT_INITIAL, maincpu_clk, nullptr, 0);
    set_marker_payload(state.head, kind, start_snapshot_file_name());
}

// The list starts with a marker carrying this program's release text.
void complete_marker()
{
    start_marker m;
    // A list without a valid marker gets one in front, with the clock of the first entry. An
    // existing marker keeps its kind and name, and just its release text is replaced.
    if (!parse_marker(state.head, &m)) {
        event_entry *marker = new_entry();
        marker->clock = state.head->clock;
        marker->next = state.head;
        state.head = marker;
        m = {START_FROM_SNAPSHOT, start_snapshot_file_name(), ""};
    }
    set_marker_payload(state.head, m.kind, m.name);
}

void map_recorded_images()
{
    state.images.clear();
    for (const event_entry *e = state.head; e != nullptr; e = e->next) {
        std::string path;
        size_t end;
        // Offset 2 skips the unit and the read-only flag. The listed paths keep
        // event_record_attach_image from storing the same file's bytes a second time.
        if (e->type == EVENT_ATTACHIMAGE && payload_text(e, 2, &path, &end)) {
            state.images.push_back({path, ""});
        }
    }
}

image_mapping *find_image(const std::string &path)
{
    for (image_mapping &m : state.images) {
        if (m.path == path) {
            return &m;
        }
    }
    return nullptr;
}

// Recording goes on from the end of the list: its final node becomes the
// write slot.
void continue_at_end()
{
    // The last node may hold the end event of the loaded recording. Clearing it removes that end,
    // and new events follow in its place.
    event_entry *last = last_entry();
    clear_entry(last);
    state.current = last;
}

// The alarm.

void arm_at(CLOCK clk) { alarm_set(state.alarm, clk); }

// Replayed events far behind the clock come after the clock guard's next
// pull-back, which shifts the alarm onto the recorded clock.
void arm_for(const event_entry *e)
{
    if (e == nullptr) {
        return;
    }
    CLOCK clk = e->clock;
    // Say the clock is at 0xFFE80000 and the event at 1000: the alarm is set to 1000 plus the
    // guard's amount, and the pull-back brings it down to 1000. An event that is only slightly
    // late is armed in the past and runs at the next dispatch.
    if (clk < maincpu_clk && maincpu_clk - clk > PULLBACK_WINDOW &&
        maincpu_clock_guard != nullptr) {
        clk += clock_guard_get_amount(maincpu_clock_guard);
    }
    arm_at(clk);
}

int cycles_per_second() { return c64_get_cycles_per_second(); }

std::string temporary_image_name(const std::string &recorded_path)
{
    // Yields names such as img0000 and img0001 in the snapshot directory.
    std::string name = snapshot_path(str_format("img%04d", state.image_counter++).c_str());
    const char *extension = path_get_extension(recorded_path.c_str());
    if (extension == nullptr || *extension == '\0') {
        return name;
    }
    for (const char *c = extension; *c != '\0'; ++c) {
        // The extension comes from the recorded path; one with other characters than letters and
        // digits is left off.
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            return name;
        }
    }
    return name + "." + extension;
}

void replay_image(const event_entry *e)
{
    std::string path;
    size_t end;
    // The result is not tested because dispatch has already run payload_fits, which made the same
    // check.
    payload_text(e, 2, &path, &end);
    const int unit = e->data[0];
    const int read_only = e->data[1];
    std::string mapped;
    // Bytes after the path are the image itself, stored at the first attach. Without them the path
    // must have been mapped by an earlier event.
    if (e->size > end) {
        const std::string temporary = temporary_image_name(path);
        FILE *f = std::fopen(temporary.c_str(), "wb");
        if (f == nullptr) {
            ui_error_box("Cannot create image file %s", temporary.c_str());
            return;
        }
        const size_t length = e->size - end;
        const bool written = std::fwrite(e->data + end, 1, length, f) == length;
        // fclose is called even after a failed write, and its own result counts too, since
        // buffered data may fail only then.
        if (std::fclose(f) != 0 || !written) {
            ui_error_box("Cannot write image file %s", temporary.c_str());
            return;
        }
        image_mapping *m = find_image(path);
        if (m == nullptr) {
            state.images.push_back({path, temporary});
            mapped = temporary;
        } else {
            if (m->mapped.empty()) {
                m->mapped = temporary;
            }
            mapped = m->mapped;
        }
    } else {
        // A repeated attach gets the same temporary file, so changes made to it during the
        // playback are still there.
        const image_mapping *m = find_image(path);
        if (m == nullptr || m->mapped.empty()) {
            ui_error_box("Cannot find mapped name for %s", path.c_str());
            return;
        }
        mapped = m->mapped;
    }
    if (unit == TAPE_UNIT) {
        tape_attach_from_event(TAPE_UNIT, mapped.c_str());
    } else {
        resource_set_by_format("AttachDevice%dReadonly", read_only, unit);
        attach_disk_from_event(unit, mapped.c_str());
    }
}

int32_t payload_int(const event_entry *e)
{
    // Least significant byte first: 1, 0, 0, 0 gives 1. The top byte is widened to unsigned first,
    // because shifting a value of 128 or more by 24 would overflow an int.
    return static_cast<int32_t>(e->data[0] | e->data[1] << 8 | e->data[2] << 16 |
                                static_cast<uint32_t>(e->data[3]) << 24);
}

// The payload a type needs before its replay function may read it.
bool payload_fits(const event_entry *e)
{
    // The entries may come from a file, so their sizes are tested before the replay functions read
    // fixed positions. Types without a payload of their own pass.
    std::string text;
    size_t end;
    switch (e->type) {
    case EVENT_KEYBOARD_MATRIX:
        return e->size >= 64;
    case EVENT_KEYBOARD_RESTORE:
    case EVENT_DATASETTE:
        return e->size >= 4;
    case EVENT_RESETCPU:
        // Any other mode would start no reset, and the replay would wait
        // for it forever.
        return e->size >= 4 && (payload_int(e) == 0 || payload_int(e) == 1);
    case EVENT_JOYSTICK_VALUE:
        return e->size >= 3;
    case EVENT_ATTACHDISK:
    case EVENT_ATTACHTAPE:
        // Offset 1 is the name after the unit byte; success also proves that the unit byte exists.
        return payload_text(e, 1, &text, &end);
    case EVENT_ATTACHIMAGE:
        return payload_text(e, 2, &text, &end);
    default:
        return true;
    }
}

// Replays the current event; true when it was a reset, whose own machine
// reset moves on through the reset hook.
bool dispatch(const event_entry *e, CLOCK offset)
{
    if (!payload_fits(e)) {
        log_print_warning(event_log, "Event of type %u at clock %u with %u bytes skipped.", e->type,
                          e->clock, e->size);
        // False lets the alarm handler go on to the next event, so one bad entry does not stop the
        // playback.
        return false;
    }
    switch (e->type) {
    case EVENT_KEYBOARD_MATRIX:
        keyboard_event_playback(offset, e->data);
        break;
    case EVENT_KEYBOARD_RESTORE:
        keyboard_restore_event_playback(offset, e->data);
        break;
    case EVENT_JOYSTICK_VALUE:
        joystick_event_playback(offset, e->data);
        break;
    case EVENT_DATASETTE:
        datasette_event_playback(e->data);
        break;
    case EVENT_ATTACHDISK:
    case EVENT_ATTACHTAPE: {
        const char *name = reinterpret_cast<const char *>(e->data + 1);
        if (e->data[0] == TAPE_UNIT) {
            tape_attach_from_event(TAPE_UNIT, name);
        } else {
            attach_disk_from_event(e->data[0], name);
        }
        break;
    }
    case EVENT_RESETCPU:
        machine_replay_reset(payload_int(e));
        // The current event stays on this reset, because event_reset_hook recognises it there and
        // then steps past it.
        return true;
    case EVENT_TIMESTAMP:
        ui_show_event_time(state.ticks, state.total_ticks);
        state.ticks++;
        break;
    case EVENT_ATTACHIMAGE:
        replay_image(e);
        break;
    default:
        log_print_message(event_log, "Unknow event type %i.", static_cast<int>(e->type));
        break;
    }
    return false;
}

void alarm_handler(int offset, void *)
{
    // The dispatch loop would call this handler again at once if the alarm stayed due, so it is
    // disarmed first and the branches below arm it anew.
    alarm_unset(state.alarm);
    if (state.recording) {
        ui_show_event_time(state.ticks, 0);
        state.ticks++;
        // Counts from the planned tick, not from the present clock, so late calls do not add up.
        state.tick_clock += static_cast<CLOCK>(cycles_per_second());
        arm_at(state.tick_clock);
        return;
    }
    if (!state.playing_back || state.current == nullptr) {
        return;
    }
    event_entry *e = state.current;
    // The end event has a clock of its own, so playback lasts until the moment the recording was
    // stopped.
    if (e->type == EVENT_LIST_END) {
        event_playback_stop();
        return;
    }
    if (dispatch(e, static_cast<CLOCK>(offset))) {
        return;
    }
    // A replayed event may have ended the playback. The position and the alarm must then stay as
    // they are.
    if (!state.playing_back) {
        return;
    }
    state.current = e->next;
    arm_for(state.current);
}

// The traps.

void start_failed() { ui_show_recording(0); }

// Runs the start that event_record_start queued. Recording is switched on here, after the snapshot
// work of the chosen mode has succeeded; the failing paths take back the recording display
// instead.
void start_trap(uint16_t, void *)
{
    switch (start_mode) {
    case EVENT_START_MODE_FILE_SAVE: {
        const std::string path = snapshot_path(start_snapshot);
        // Written before the old list is dropped, so a failure leaves the previous recording in
        // memory.
        if (c64_snapshot_write(path.c_str(), 1, 1, 0) < 0) {
            ui_error_box("Could not create start snapshot file %s.", path.c_str());
            start_failed();
            return;
        }
        new_list();
        state.recording = true;
        record_marker(START_FROM_SNAPSHOT);
        complete_marker();
        state.tick_clock = maincpu_clk;
        state.ticks = 0;
        break;
    }
    case EVENT_START_MODE_FILE_LOAD: {
        const std::string path = snapshot_path(end_snapshot);
        if (c64_snapshot_read(path.c_str(), 1) < 0) {
            ui_error_box("Error reading end snapshot file %s.", path.c_str());
            start_failed();
            return;
        }
        // Continues the loaded recording: known images are listed, the end event makes room for
        // new ones, and the tick count goes on from the recorded total.
        ensure_list();
        map_recorded_images();
        continue_at_end();
        state.tick_clock = maincpu_clk;
        state.ticks = state.total_ticks;
        state.recording = true;
        break;
    }
    case EVENT_START_MODE_RESET:
        machine_request_reset(MACHINE_RESET_HARD);
        new_list();
        state.recording = true;
        record_marker(START_WITH_RESET);
        complete_marker();
        // The reset restarts the main clock, so the ticks start at 0 as well.
        state.tick_clock = 0;
        state.ticks = 0;
        break;
    case EVENT_START_MODE_PLAYBACK:
        // event_record_start has stopped the playback but left current on the next event.
        // Everything from there on is discarded and that node becomes the write slot, so the new
        // events follow those already replayed.
        ensure_list();
        free_entries(state.current->next);
        state.current->next = nullptr;
        clear_entry(state.current);
        // With the map empty, the next attach of an image stores its bytes again, including
        // changes made so far.
        state.images.clear();
        complete_marker();
        state.tick_clock = maincpu_clk;
        state.recording = true;
        break;
    default:
        log_print_message(event_log, "Unknown event start mode %i", start_mode);
        start_failed();
        return;
    }
    // Forgets the milestone of an earlier recording, whose clock means nothing in this one.
    state.milestone_clock = 0;
    arm_at(state.tick_clock);
}

void unlink_entry(event_entry *target)
{
    // Walking the links rather than the nodes lets the head be removed like any other entry.
    event_entry **link = &state.head;
    while (*link != nullptr && *link != target) {
        link = &(*link)->next;
    }
    // The write slot is refused, since current would be left pointing at freed memory.
    if (*link == target && target != state.current) {
        *link = target->next;
        mem_free(target->data);
        mem_free(target);
    }
}

void end_trap(uint16_t, void *)
{
    const std::string path = snapshot_path(end_snapshot);
    event_entry *stop_event = state.stop_event;
    // Taken out of the state first, so neither outcome leaves a pointer to this end event behind.
    state.stop_event = nullptr;
    if (c64_snapshot_write(path.c_str(), 1, 1, 1) == 0) {
        state.recording = false;
        return;
    }
    ui_error_box("Could not create end snapshot file %s.", path.c_str());
    // Recording goes on: without its end event, which would hide from the
    // replay everything recorded from now on.
    if (stop_event != nullptr) {
        unlink_entry(stop_event);
    }
    // event_record_stop has disarmed the alarm and switched off the display; both are restored as
    // recording continues.
    arm_at(state.tick_clock);
    ui_show_recording(1);
}

void playback_failed() { ui_show_playback(0, nullptr); }

void copy_release(const std::string &release)
{
    std::snprintf(state.release, sizeof state.release, "%.*s", static_cast<int>(RELEASE_LENGTH),
                  release.c_str());
}

void playback_trap(uint16_t, void *)
{
    state.release[0] = '\0';
    const std::string end_path = snapshot_path(end_snapshot);
    uint8_t major = 0, minor = 0;
    // Only the event list is taken from the end snapshot here; the machine state to start from
    // comes from the start snapshot or a reset.
    snapshot *s = snapshot_open(end_path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        ui_error_box("Could not open end snapshot file %s.", end_path.c_str());
        playback_failed();
        return;
    }
    new_list();
    if (event_snapshot_read(s, 1) < 0) {
        snapshot_close(s);
        ui_error_box("Could not find event section in end snapshot file.");
        playback_failed();
        return;
    }
    snapshot_close(s);
    // Reading leaves current on the last node, so it is moved back to the first entry.
    state.current = state.head;
    state.arm_on_reset = false;

    start_marker marker;
    const bool has_marker = parse_marker(state.head, &marker);
    if (has_marker && marker.kind == START_FROM_SNAPSHOT) {
        const std::string fallback = snapshot_path(start_snapshot);
        std::string first;
        bool loaded = false;
        // The marker's own name is tried first and the configured start snapshot second. A marker
        // name with a directory in it is skipped.
        if (is_plain_file_name(marker.name)) {
            first = snapshot_path(marker.name.c_str());
            loaded = c64_snapshot_read(first.c_str(), 0) == 0;
        }
        if (!loaded && c64_snapshot_read(fallback.c_str(), 0) < 0) {
            if (first.empty()) {
                ui_error_box("Error reading start snapshot file.");
            } else {
                ui_error_box("Error reading start snapshot file. Tried %s and %s", first.c_str(),
                             fallback.c_str());
            }
            playback_failed();
            return;
        }
        copy_release(marker.release);
        state.current = state.head->next;
        // Armed after the snapshot is loaded, because arm_for compares the event with the main
        // clock.
        arm_for(state.current);
    } else if (has_marker) {
        machine_request_reset(MACHINE_RESET_HARD);
        copy_release(marker.release);
        state.current = state.head->next;
        // Arming now would use the clock from before the reset, so this is left to
        // event_reset_hook.
        state.arm_on_reset = true;
    } else {
        const std::string path = snapshot_path(start_snapshot);
        if (c64_snapshot_read(path.c_str(), 0) < 0) {
            ui_error_box("Error reading start snapshot file.");
            playback_failed();
            return;
        }
        // Without a marker the head is an ordinary event and is replayed too.
        arm_for(state.current);
    }
    // Set last: the failing paths above return with no playback running.
    state.playing_back = true;
    state.ticks = 0;
    ui_show_playback(1, state.release);
}

void milestone_trap(uint16_t, void *)
{
    const std::string path = snapshot_path(end_snapshot);
    if (c64_snapshot_write(path.c_str(), 1, 1, 1) < 0) {
        ui_error_box("Could not create end snapshot file %s.", path.c_str());
        return;
    }
    // Remembered for return_trap, which continues the ticks from here. A failed write keeps the
    // values of the previous milestone.
    state.milestone_clock = state.tick_clock;
    state.milestone_ticks = state.ticks;
}

void return_trap(uint16_t, void *)
{
    // While this is off, event_record ignores anything the snapshot load may trigger. If the load
    // fails it stays off and the recording is over.
    state.recording = false;
    const std::string path = snapshot_path(end_snapshot);
    if (c64_snapshot_read(path.c_str(), 1) < 0) {
        ui_error_box("Error reading end snapshot file %s.", path.c_str());
        ui_show_recording(0);
        alarm_unset(state.alarm);
        return;
    }
    ensure_list();
    map_recorded_images();
    continue_at_end();
    state.recording = true;
    // Without a milestone in this recording the tick clock and the alarm stay as they were.
    if (state.milestone_clock != 0) {
        arm_at(state.milestone_clock);
        state.tick_clock = state.milestone_clock;
        state.ticks = state.milestone_ticks;
    }
}

int queue(interrupt_trap_handler handler) { return interrupt_queue_trap(handler, nullptr); }

// Recording an attach: the image file's bytes, or what could be read of
// them.
void append_image_file(std::vector<uint8_t> &payload, const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        log_print_error(event_log, "Cannot open image file %s", path);
        return;
    }
    const long length = file_length(f);
    // An empty or unreadable file adds nothing, and the event then carries just the path.
    if (length <= 0) {
        if (length < 0) {
            log_print_error(event_log, "Cannot load image file %s", path);
        }
        std::fclose(f);
        return;
    }
    const size_t start = payload.size();
    // The space is zeroed in advance, so after a short read the rest of the image is zeros and its
    // length is unchanged.
    payload.resize(start + static_cast<size_t>(length), 0);
    const size_t got = std::fread(payload.data() + start, 1, static_cast<size_t>(length), f);
    if (got != static_cast<size_t>(length)) {
        log_print_error(event_log, "Cannot load image file %s", path);
    }
    std::fclose(f);
}

}  // namespace

int event_resources_init() { return resource_register_table(resources); }

int event_cmdline_options_init() { return cmdline_register_table(options); }

void event_init()
{
    event_log = log_open_channel("Event");
    // The alarm can be made only when the main CPU's context exists, so that has to be set up
    // before this call.
    if (maincpu_alarm_context != nullptr) {
        state.alarm = alarm_create(maincpu_alarm_context, "Event", alarm_handler, nullptr);
    }
    ensure_list();
}

void event_shutdown()
{
    // The alarm belongs to the main CPU's context, which may be gone.
    if (maincpu_alarm_context != nullptr && state.alarm != nullptr) {
        alarm_destroy(state.alarm);
    }
    // The nodes must be freed before the state is zeroed, which drops the last pointer to them.
    free_entries(state.head);
    state = {};
    mem_free(snapshot_dir);
    mem_free(start_snapshot);
    mem_free(end_snapshot);
    snapshot_dir = start_snapshot = end_snapshot = nullptr;
    event_log = LOG_DEFAULT;
}

void event_record(int type, const void *data, int size)
{
    // Callers can record types up to EVENT_RESETCPU; timestamps and images are created by this
    // module itself.
    if (!state.recording || type < 0 || type > static_cast<int>(EVENT_RESETCPU)) {
        return;
    }
    ensure_list();
    uint8_t *copy = nullptr;
    uint32_t stored = 0;
    if (type != EVENT_LIST_END && size > 0) {
        // The payload is copied, so the caller may reuse its buffer at once.
        copy = copy_bytes(data, static_cast<size_t>(size));
        stored = static_cast<uint32_t>(size);
    }
    store_in_slot(static_cast<uint32_t>(type), maincpu_clk, copy, stored);
    // The reset restarts the main clock.
    if (type == static_cast<int>(EVENT_RESETCPU)) {
        // Keeps the distance to the next tick: with the tick at 5,000,000 and the clock at
        // 4,600,000 it becomes 400,000 after the reset.
        state.tick_clock -= maincpu_clk;
    }
}

void event_record_attach_image(unsigned int unit, const char *name, int read_only)
{
    if (!state.recording || name == nullptr) {
        return;
    }
    ensure_list();
    std::vector<uint8_t> payload{static_cast<uint8_t>(unit), static_cast<uint8_t>(read_only)};
    // The extra byte is the path's NUL, which separates it from the image bytes that may follow.
    payload.insert(payload.end(), name, name + std::strlen(name) + 1);
    // Just the first attach of a path stores the file; later ones refer to it by name.
    if (find_image(name) == nullptr) {
        state.images.push_back({name, ""});
        append_image_file(payload, name);
    }
    store_in_slot(EVENT_ATTACHIMAGE, maincpu_clk, copy_bytes(payload.data(), payload.size()),
                  static_cast<uint32_t>(payload.size()));
}

int event_record_start()
{
    // Recording out of a playback needs one that is running; the other modes need that none is.
    if (start_mode == EVENT_START_MODE_PLAYBACK) {
        if (!state.playing_back) {
            return -1;
        }
        event_playback_stop();
    } else if (state.playing_back) {
        return -1;
    }
    // The trap is queued last, after the other conditions hold, so a refused start leaves none
    // behind.
    if (state.recording || queue(start_trap) < 0) {
        return -1;
    }
    ui_show_recording(1);
    return 0;
}

int event_record_stop()
{
    if (!state.recording || queue(end_trap) < 0) {
        return -1;
    }
    // The end event gets the clock of this call, while the snapshot is written later in the trap.
    // Queueing comes first, so a refused stop adds no event.
    event_record(EVENT_LIST_END, nullptr, 0);
    // The node before the new write slot.
    for (event_entry *e = state.head; e != nullptr; e = e->next) {
        if (e->next == state.current) {
            state.stop_event = e;
        }
    }
    ui_show_recording(0);
    alarm_unset(state.alarm);
    return 0;
}

int event_playback_start()
{
    if (state.recording || state.playing_back) {
        return -1;
    }
    return queue(playback_trap);
}

int event_playback_stop()
{
    // Also called at the end of the list and when recording takes over. List and position are
    // kept, which the takeover relies on.
    if (!state.playing_back) {
        return -1;
    }
    state.playing_back = false;
    state.arm_on_reset = false;
    if (state.alarm != nullptr) {
        alarm_unset(state.alarm);
    }
    ui_show_playback(0, nullptr);
    return 0;
}

int event_set_milestone()
{
    if (!state.recording) {
        return -1;
    }
    return queue(milestone_trap);
}

int event_return_to_milestone()
{
    if (state.playing_back || !state.recording) {
        return -1;
    }
    return queue(return_trap);
}

int event_is_recording() { return state.recording ? 1 : 0; }
int event_is_playing_back() { return state.playing_back ? 1 : 0; }

int event_snapshot_write(snapshot *s, int event_mode)
{
    if (event_mode == 0) {
        return 0;
    }
    ensure_list();
    snapshot_io io = snapshot_io::create(s, "EVENT", 0, 0);
    for (event_entry *e = state.head; e != nullptr && io.ok(); e = e->next) {
        // Ticks are left out because event_snapshot_read works them out again from the event
        // clocks.
        if (e->type == EVENT_TIMESTAMP) {
            continue;
        }
        // Each record is type, clock and size, then the payload. The last node goes out as well,
        // and its type 0 tells the reader where to stop.
        io.dword(e->type).dword(e->clock).dword(e->size);
        if (e->size > 0) {
            io.bytes(e->data, e->size);
        }
    }
    return io.close();
}

int event_snapshot_read(snapshot *s, int event_mode)
{
    if (event_mode == 0) {
        return 0;
    }
    snapshot_io io = snapshot_io::open(s, "EVENT");
    // A snapshot without the module is no error and leaves the present list untouched.
    if (io.missing()) {
        return 0;
    }
    new_list();
    state.total_ticks = 0;
    state.tick_clock = TICK_CLOCK_UNSET;
    // A rate that is not positive becomes 0, which switches off the insertion of ticks and avoids
    // an endless loop.
    const CLOCK second = static_cast<CLOCK>(cycles_per_second() > 0 ? cycles_per_second() : 0);
    int inserted = 0;
    bool first = true;
    for (;;) {
        uint32_t type = 0, clock = 0, size = 0;
        io.dword(type).dword(clock).dword(size);
        // A size is refused before anything is allocated for it.
        if (io.ok() && !io.has(size)) {
            io.fail();
        }
        if (!io.ok()) {
            // The entries read so far stay in the list, which still ends in a blank node.
            io.close();
            return -1;
        }
        uint8_t *data = size > 0 ? static_cast<uint8_t *>(mem_alloc(size)) : nullptr;
        if (size > 0) {
            io.bytes(data, size);
        }
        if (!io.ok()) {
            mem_free(data);
            io.close();
            return -1;
        }
        if (type == EVENT_TIMESTAMP) {
            mem_free(data);
            continue;
        }
        if (first) {
            // Ticks count from the first stored event, unless a marker changes that below.
            state.tick_clock = clock;
            first = false;
        }
        // A temporary view for parse_marker; the data still belongs to this loop until it is
        // stored in the list.
        event_entry probe = {type, clock, size, data, nullptr};
        start_marker marker;
        if (parse_marker(&probe, &marker)) {
            // After a start by reset the clock runs from 0, whatever clock the marker itself was
            // recorded at.
            state.tick_clock = marker.kind == START_WITH_RESET ? 0 : clock;
        } else {
            // Ticks stop where the tick clock would wrap; real clocks stay
            // below the clock guard's limit.
            while (second > 0 && state.tick_clock < clock) {
                // Puts in the ticks due before this event. With 1,000,000 cycles a second, ticks
                // from 0 and an event at 2,500,000, they land at 0, 1,000,000 and 2,000,000.
                event_entry *tick = state.current;
                tick->type = EVENT_TIMESTAMP;
                tick->clock = state.tick_clock;
                tick->next = new_entry();
                state.current = tick->next;
                inserted++;
                if (state.tick_clock > TICK_CLOCK_UNSET - second) {
                    state.tick_clock = TICK_CLOCK_UNSET;
                    break;
                }
                state.tick_clock += second;
            }
        }
        if (type == EVENT_LIST_END) {
            // The end event goes into the last node without a new slot behind it, so the list
            // still ends with an entry of type 0.
            event_entry *end = state.current;
            end->clock = clock;
            end->size = size;
            end->data = data;
            break;
        }
        store_in_slot(type, clock, data, size);
        if (type == EVENT_RESETCPU) {
            // Matches event_record: a tick due at 3,000,000 with a reset at 2,500,000 comes at
            // 500,000 on the restarted clock.
            state.tick_clock -= clock;
        }
    }
    // Ticks are numbered from 0, so three of them give a total of 2.
    state.total_ticks = inserted > 0 ? inserted - 1 : 0;
    return io.close();
}

void event_reset_hook()
{
    if (state.alarm == nullptr) {
        return;
    }
    if (state.playback_at_reset) {
        // Cleared before the start, so later resets do not begin another playback.
        state.playback_at_reset = false;
        event_playback_start();
    }
    if (state.arm_on_reset) {
        // The reset a playback starts with: the first event is due now.
        state.arm_on_reset = false;
        arm_for(state.current);
    } else if (state.playing_back && state.current != nullptr &&
               state.current->type == EVENT_RESETCPU) {
        // The reset just replayed.
        state.current = state.current->next;
        arm_for(state.current);
    }
    // The tick clock was already moved onto the restarted clock when the reset was recorded, so it
    // can be used directly.
    if (state.recording) {
        arm_at(state.tick_clock);
    }
}

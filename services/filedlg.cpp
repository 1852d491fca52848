/*
 * Supplies the file dialogs with filters, starting names and directories, preview lines and plans
 * for new image files. filedlg_build_filter remembers its mask, and filedlg_record_filter needs
 * that mask to turn the dialog's final filter index back into a filter, so the build must come
 * first; the recorded history then picks the next dialog's preselection. filedlg_accept keeps the
 * chosen name and directory for filedlg_initial_name and filedlg_initial_dir. The image planners
 * return a plan that filedlg_image_name and filedlg_filter_after_create act on. History, mask and
 * names share one static state, which filedlg_shutdown clears.
 */
#include "services/filedlg.h"

#include <cctype>
#include <cstring>

#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"
#include "storage/imagecontents.h"

// The row number is the style. The last two rows share a directory key but have a file name key
// each; the other styles have none, and their last name lives in memory.
const filedlg_style filedlg_styles[filedlg_style_count] = {
    {nullptr, 0, "InitialDefaultDir", nullptr},
    {filedlg_read_tape_contents, filedlg_tape_template, "InitialTapeDir", nullptr},
    {filedlg_read_disk_contents, filedlg_disk_template, "InitialDiskDir", nullptr},
    {filedlg_read_any_contents, filedlg_disk_template, "InitialAutostartDir", nullptr},
    {nullptr, 0, "InitialCartDir", nullptr},
    {nullptr, 0, "InitialSnapshotDir", nullptr},
    {nullptr, 0, "EventSnapshotDir", "EventStartSnapshot"},
    {nullptr, 0, "EventSnapshotDir", "EventEndSnapshot"},
};

// A row's position is its bit in a filter mask, so mask 3 offers all files and palettes. Moving a
// row changes what existing masks mean.
const filedlg_filter filedlg_filters[filedlg_filter_count] = {
    {"All files (*.*)", "*.*"},
    {"TAVO palette files (*.tpl)", "*.tpl"},
    {"TAVO snapshot files (*.tsf)", "*.tsf"},
    {"Disk image files (*.d64;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.qdi)",
     "*.d64;*.d71;*.d80;*.d81;*.d82;*.g64;*.g41;*.qdi"},
    {"Tape image files (*.t64;*.p00;*.tap;*.prg)", "*.t64;*.p00;*.tap;*.prg"},
    {"Zipped files (*.zip;*.bz2;*.gz;*.d6z;*.d7z;*.d8z;*.g6z;*.g4z;*.qdz)",
     "*.zip;*.bz2;*.gz;*.d6z;*.d7z;*.d8z;*.g6z;*.g4z;*.qdz"},
    {"CRT cartridge image files (*.crt)", "*.crt"},
    {"Raw cartridge image files (*.bin)", "*.bin"},
    {"Flip list files (*.tfp)", "*.tfp"},
    {"TAVO romset files (*.trm)", "*.trm"},
    {"TAVO romset archives (*.tqa)", "*.tqa"},
};

// The first row also serves as the default for a type index out of range.
const filedlg_image_type filedlg_image_types[filedlg_image_type_count] = {
    {"d64", 1541}, {"d71", 1571}, {"d80", 8050}, {"d81", 1581},
    {"d82", 8250}, {"g64", 100},  {"qdi", 0},
};

namespace {

constexpr int history_size = 8;

// A ring: history_index is both the next slot to write and, once all slots are used, the oldest
// entry. An empty slot's 0 equals the bit of "All files".
struct filedlg_state {
    int history[history_size];  // filter bits, 0 for an empty slot
    int history_index;          // where the next entry goes
    unsigned int mask;          // the filters of the dialog in progress
    std::string names[filedlg_style_count];
};
filedlg_state state = {};

bool valid_style(int style) { return style >= 0 && style < filedlg_style_count; }

// A missing key, a failed read and a null value all come back as an empty text. The result is a
// copy, independent of the resource's own string.
std::string key_string(const char *key)
{
    const char *value = nullptr;
    if (key == nullptr || resource_get_value(key, &value) < 0 || value == nullptr) {
        return "";
    }
    return value;
}

// The 1-based position of a filter bit among the mask's filters.
int position_in_mask(unsigned int mask, int bit)
{
    // With mask 11 (bits 0, 1 and 3), bit 3 is at position 3. A bit that is not in the mask gets
    // the count of those below it, so callers test the bit as well.
    int position = 0;
    for (int b = 0; b <= bit; ++b) {
        if (mask & (1u << b)) {
            ++position;
        }
    }
    return position;
}

bool equal_no_case(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
        // The characters matched, so both strings end here; going on would read past them.
        if (a[i] == '\0') {
            return true;
        }
    }
    return true;
}

}  // namespace

char *filedlg_read_tape_contents(const char *file_name)
{
    return image_contents_read_text(IMAGE_CONTENTS_TAPE, file_name, 0, 0);
}

char *filedlg_read_disk_contents(const char *file_name)
{
    return image_contents_read_text(IMAGE_CONTENTS_DISK, file_name, 0, 0);
}

char *filedlg_read_any_contents(const char *file_name)
{
    return image_contents_read_text(IMAGE_CONTENTS_AUTO, file_name, 0, 0);
}

// A line joins the result at its LF. CRs are dropped, and so are characters beyond
// filedlg_preview_line_max until the next LF. Null gives no lines.
std::vector<std::string> filedlg_preview_lines(const char *text)
{
    std::vector<std::string> lines;
    if (text == nullptr) {
        return lines;
    }
    std::string line;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (*p != '\r' && line.size() < filedlg_preview_line_max) {
            line += *p;
        }
    }
    return lines;
}

// Writes description and pattern in turn, each with its NUL; the zeroed buffer supplies the extra
// NUL that ends the list. The buffer is newly allocated and belongs to the caller.
char *filedlg_build_filter(unsigned int mask, int *preselected)
{
    char *text = static_cast<char *>(mem_alloc_zeroed(filedlg_filter_text_size, 1));
    size_t used = 0;
    auto append = [&](const char *s) {
        const size_t length = std::strlen(s) + 1;
        // The last byte stays free for the list's closing NUL.
        if (used + length < filedlg_filter_text_size) {
            std::memcpy(text + used, s, length);
            used += length;
        }
    };
    for (int bit = 0; bit < filedlg_filter_count; ++bit) {
        if (mask & (1u << bit)) {
            append(filedlg_filters[bit].description);
            append(filedlg_filters[bit].pattern);
        }
    }
    // Kept for filedlg_record_filter, which gets only a position and could not tell the filter
    // without it.
    state.mask = mask;

    int index = 1;
    // Runs from the newest entry to the oldest and stops at the first one this dialog offers.
    // Adding history_size keeps the remainder from going negative: with history_index 0, one step
    // back is slot 7. Empty slots can only yield "All files" at position 1, which is the default
    // anyway.
    for (int back = 1; back <= history_size; ++back) {
        const int bit = state.history[(state.history_index - back + history_size) % history_size];
        if (mask & (1u << bit)) {
            index = position_in_mask(mask, bit);
            break;
        }
    }
    if (preselected != nullptr) {
        *preselected = index;
    }
    return text;
}

// Undoes position_in_mask: with mask 11, index 3 records bit 3. An index that fits no filter
// records nothing, and a full ring loses its oldest entry.
void filedlg_record_filter(int final_index)
{
    for (int bit = 0; bit < filedlg_filter_count; ++bit) {
        // Without the mask test, index 0 would match an absent bit below the first offered filter.
        if ((state.mask & (1u << bit)) && position_in_mask(state.mask, bit) == final_index) {
            state.history[state.history_index] = bit;
            state.history_index = (state.history_index + 1) % history_size;
            return;
        }
    }
}

// Gives eight entries even when fewer were recorded; the unused ones are 0.
std::vector<int> filedlg_filter_history()
{
    std::vector<int> newest_first;
    for (int back = 1; back <= history_size; ++back) {
        newest_first.push_back(
            state.history[(state.history_index - back + history_size) % history_size]);
    }
    return newest_first;
}

std::string filedlg_initial_name(int style)
{
    if (!valid_style(style)) {
        return "";
    }
    const filedlg_style &s = filedlg_styles[style];
    std::string name =
        s.file_name_key != nullptr ? key_string(s.file_name_key) : state.names[style];
    // Cut to leave room for the closing NUL in a buffer of filedlg_file_buffer_size.
    if (name.size() >= filedlg_file_buffer_size) {
        name.resize(filedlg_file_buffer_size - 1);
    }
    return name;
}

std::string filedlg_initial_dir(int style)
{
    return valid_style(style) ? key_string(filedlg_styles[style].initial_dir_key) : "";
}

// The path is split so that directory and name can be remembered apart. The name goes to memory
// for each style, but a style with a file name key reads it back from the resource.
void filedlg_accept(int style, const char *path)
{
    if (!valid_style(style) || path == nullptr) {
        return;
    }
    std::string directory;
    std::string name;
    path_split(path, &directory, nullptr, &name);
    const filedlg_style &s = filedlg_styles[style];
    if (s.file_name_key != nullptr) {
        resource_set_value(s.file_name_key, name.c_str());
    }
    state.names[style] = name;
    resource_set_value(s.initial_dir_key, directory.c_str());
}

// With the mask back at 0, filedlg_record_filter does nothing until the next build.
void filedlg_shutdown() { state = {}; }

// "game" with type index 3 plans type 1581 and an added "d81". A name with a dot keeps its own
// ending, and the planned type still comes from the index, not from that ending.
filedlg_image_plan filedlg_plan_disk_image(const char *typed, int type_index)
{
    filedlg_image_plan plan = {};
    if (typed == nullptr || typed[0] == '\0') {
        plan.error = "Please enter a filename.";
        return plan;
    }
    if (type_index < 0 || type_index >= filedlg_image_type_count) {
        type_index = 0;
    }
    plan.type = filedlg_image_types[type_index].type;
    plan.extension = filedlg_image_types[type_index].extension;
    // The last dot counts, so "my.game.d64" is judged by "d64".
    const char *dot = std::strrchr(typed, '.');
    if (dot == nullptr) {
        plan.add_extension = true;
        plan.known_extension = true;
        return plan;
    }
    for (const filedlg_image_type &t : filedlg_image_types) {
        if (equal_no_case(dot + 1, t.extension, std::strlen(t.extension))) {
            plan.known_extension = true;
        }
    }
    return plan;
}

filedlg_image_plan filedlg_plan_tape_image(const char *typed)
{
    filedlg_image_plan plan = {};
    if (typed == nullptr || typed[0] == '\0') {
        plan.error = "Please enter a filename.";
        return plan;
    }
    plan.type = filedlg_tap_image_type;
    plan.extension = "tap";
    // Any dot in the name, whatever follows it, prevents the added "tap".
    plan.add_extension = std::strchr(typed, '.') == nullptr;
    return plan;
}

std::string filedlg_image_name(const filedlg_image_plan &plan, const char *name)
{
    std::string result = name != nullptr ? name : "";
    // The extension is read only under this flag, so a plan that adds nothing need not carry one.
    if (plan.add_extension) {
        result += '.';
        result += plan.extension;
    }
    return result;
}

// With a count of 3, an unknown extension gives 3; a known one gives 1 from filter 2 and 0 from
// filter 3.
int filedlg_filter_after_create(const filedlg_image_plan &plan, int current, int count)
{
    if (!plan.known_extension) {
        return count;
    }
    return current != count ? 1 : 0;
}

std::string textdlg_crlf(const char *text)
{
    std::string result;
    for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == '\n') {
            result += '\r';
        }
        result += *p;
    }
    return result;
}

// n is the whole buffer size, NUL included: "hello" with n of 4 becomes "hel". Null text leaves an
// empty string.
void uistr_copy(char *buffer, const char *text, size_t n)
{
    if (buffer == nullptr || n == 0) {
        return;
    }
    // strnlen looks at no more than n - 1 characters, so a long text is not scanned to its end.
    const size_t length = text != nullptr ? strnlen(text, n - 1) : 0;
    if (length > 0) {
        std::memcpy(buffer, text, length);
    }
    buffer[length] = '\0';
}

// The copy is made by mem_strdup, so release it with uistr_free and not with free or delete.
char *uistr_dup(const char *text) { return text != nullptr ? mem_strdup(text) : nullptr; }

void uistr_free(char *text) { mem_free(text); }

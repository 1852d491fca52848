// The file dialogs' window-system independent part: the dialog styles and
// file-type filters, the filter history, the names and folders each style
// remembers, the preview of an image's directory and the decisions of
// Create Image. The Windows dialogs (win32/filedlg.cpp) run these; the
// tests run them directly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Per kind of request: where the dialog starts, which keys remember the
// choice, and the panel under the file list with its contents reader.
struct filedlg_style {
    char *(*contents_reader)(const char *file_name);  // NULL: no preview
    int template_id;  // 0: no panel; the disk or the tape panel's template
    const char *initial_dir_key;
    const char *file_name_key;  // NULL: none
};
constexpr int filedlg_style_count = 8;
extern const filedlg_style filedlg_styles[filedlg_style_count];

constexpr int filedlg_disk_template = 1250;
constexpr int filedlg_tape_template = 1251;

struct filedlg_filter {
    const char *description;
    const char *pattern;
};
constexpr int filedlg_filter_count = 11;
extern const filedlg_filter filedlg_filters[filedlg_filter_count];

// The image listings the panels preview (mem_free), NULL when the file is
// no image of that kind.
char *filedlg_read_tape_contents(const char *file_name);
char *filedlg_read_disk_contents(const char *file_name);
char *filedlg_read_any_contents(const char *file_name);

// The lines of a listing as the preview shows them: each line ended by a
// line feed, without carriage returns, at most 255 characters; a last line
// without line feed is not shown.
constexpr size_t filedlg_preview_line_max = 255;
std::vector<std::string> filedlg_preview_lines(const char *text);

// The filter list of a dialog (2048 bytes, mem_free): description and
// pattern of each filter in the mask, each ended by a NUL, then one more
// NUL. The mask becomes the dialog's; the preselected index (1-based) is
// that of the newest filter of the history found in the mask, else 1.
constexpr size_t filedlg_filter_text_size = 2048;
char *filedlg_build_filter(unsigned int mask, int *preselected);
// After the dialog closed, accepted or not: the filter at its final index
// (1-based, among the mask's filters) joins the history ring of eight.
void filedlg_record_filter(int final_index);
// The newest entries of the history first (0 for an empty slot).
std::vector<int> filedlg_filter_history();

// The file name a style's dialog starts with (the style's file-name key, else
// its remembered name), cut to fit the 260-character file buffer.
constexpr size_t filedlg_file_buffer_size = 260;
std::string filedlg_initial_name(int style);
// The start folder: the style's initial-directory key ("" when unset).
std::string filedlg_initial_dir(int style);
// The user accepted the path: the style's keys and remembered name take its
// folder and name.
void filedlg_accept(int style, const char *path);
// Forgets the remembered names and the history (exit clean-up).
void filedlg_shutdown();

// The disk image types of the Create Image group, in their list's order.
struct filedlg_image_type {
    const char *extension;
    unsigned int type;
};
constexpr int filedlg_image_type_count = 7;
extern const filedlg_image_type filedlg_image_types[filedlg_image_type_count];
constexpr unsigned int filedlg_tap_image_type = 1531;

// What Create Image does with the name the user typed.
struct filedlg_image_plan {
    const char *error;      // a message for the user, or NULL
    bool add_extension;     // the typed name had no '.'
    bool known_extension;   // no '.', or one of the type extensions
    std::string extension;  // what is appended (without the dot) when added
    unsigned int type;      // the image type to create
};
// A disk image of the type at the index of the list; the name's extension
// (when it has one) never changes the type.
filedlg_image_plan filedlg_plan_disk_image(const char *typed, int type_index);
filedlg_image_plan filedlg_plan_tape_image(const char *typed);
// The name with the plan's extension appended when it was missing.
std::string filedlg_image_name(const filedlg_image_plan &plan, const char *name);
// The filter to show after a disk image was created, among `count` filters
// of the dialog that shows `current` (1-based): a known extension shows the
// first filter unless the last is shown, any other the last. 0: keep it.
int filedlg_filter_after_create(const filedlg_image_plan &plan, int current, int count);

// The text dialog's text: every line feed becomes a carriage return and a
// line feed.
std::string textdlg_crlf(const char *text);

// Copies at most n - 1 characters and always ends the buffer with a NUL
// (n > 0); texts that fit are copied whole.
void uistr_copy(char *buffer, const char *text, size_t n);
// A new copy (mem_free through uistr_free); NULL for NULL.
char *uistr_dup(const char *text);
void uistr_free(char *text);

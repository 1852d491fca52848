// Graphics output drivers: one record per screenshot or recording format,
// kept in registration order.
#pragma once

#include <string>

struct screenshot_record;

struct graphics_output_driver {
    const char *name;
    const char *displayname;
    const char *default_extension;  // without the dot
    int (*open)(screenshot_record *record, const char *file_name);
    int (*close)(screenshot_record *record);
    int (*write)(screenshot_record *record);
    int (*save)(screenshot_record *record, const char *file_name);
    int (*record)(screenshot_record *record);  // media drivers only
};

int graphics_output_setup();
void graphics_output_add_driver(graphics_output_driver *driver);
void graphics_output_open_log();
void graphics_output_teardown();
int graphics_output_count_drivers();
graphics_output_driver *graphics_output_first_driver();
graphics_output_driver *graphics_output_next_driver();
// Exact match of name or display name; NULL after logging when none.
graphics_output_driver *graphics_output_find_driver(const char *name);
int graphics_output_register_resources();
int graphics_output_register_options();

// The file name with "." and the extension appended unless it already ends
// with them (in any case).
std::string graphics_output_file_path(const char *file_name, const char *extension);

// The save dialogs' options, kept for the whole run, and the parts of their
// work that need no window: the names they add extensions to and the console
// log they open.
#pragma once

#include <cstdio>
#include <string>

struct savedlg_options {
    char driver_name[256];  // the media dialog's graphics output driver
    int snapshot_disks;     // save the attached disk images with a snapshot
    int snapshot_roms;      // save the loaded ROM images with a snapshot
    int log_append;         // append the console log to an existing file
};
savedlg_options &savedlg_current();
void savedlg_reset();

// The chosen name with "." and the extension unless it ends with them.
std::string savedlg_file_name(const char *chosen, const char *extension);
// The console log file of the chosen name (with ".dbg"), opened in text mode
// to append and read ("at+") or to write from the start ("wt"); NULL when it
// cannot be opened. The name is the file's in both cases.
FILE *savedlg_open_log(const char *chosen, int append, std::string *name);

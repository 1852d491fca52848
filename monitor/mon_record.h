// Recording the entered command lines into a file, and the working folder.
#pragma once

void mon_record_commands(const char *name);
void mon_end_recording();
// Appends the line while a recording runs.
void mon_record_line(const char *line);
// Ends a recording without a message (the monitor's shutdown).
void mon_record_reset();
void mon_change_dir(const char *path);

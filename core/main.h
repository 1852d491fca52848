// The main program: start-up in its fixed order, the main CPU loop, and the
// shutdown that the exit handler runs.
#pragma once

#include <string>

// The whole start-up; does not return once the main CPU loop runs, -1 when a
// start-up step fails.
int main_program(int argc, char **argv);
// The shutdown order, run once by the platform's exit handler.
void main_shutdown_all();

// No user interface: set by "-console" (exact argument) or the option.
int main_is_console_mode();
void main_set_console_mode(int on);
// SID-player mode, set by the exact argument "-zsid" or the option.
int main_is_player_mode();
void main_set_player_mode(int on);

// An autostart name "image:program" whose image part names a readable file
// gives the image and the program name in PETSCII, with "$hh" escapes
// decoded; 1 then, else 0 (the whole name is the image).
int main_split_autostart_name(const char *name, std::string *image, std::string *program);

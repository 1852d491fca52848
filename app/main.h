// The main program: start-up in its fixed order, the main CPU loop, and the
// shutdown that the exit handler runs (services/mainprogram.h).
#pragma once

#include <string>

// The whole start-up; does not return once the main CPU loop runs, -1 when a
// start-up step fails.
int main_program(int argc, char **argv);

// An autostart name "image:program" whose image part names a readable file
// gives the image and the program name in PETSCII, with "$hh" escapes
// decoded; 1 then, else 0 (the whole name is the image).
int main_split_autostart_name(const char *name, std::string *image, std::string *program);

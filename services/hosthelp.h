// The option help that "-help" prints, shared by both host flavours.
#pragma once

#include <string>

struct cmdline_option;

// The listing host_print_options writes to standard output.
std::string host_options_text(int count, const cmdline_option *const *options);

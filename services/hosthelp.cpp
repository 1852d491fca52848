/*
 * Builds the whole option listing as one string and writes it to standard output in a single call.
 */
#include "services/hosthelp.h"

#include <cstdio>

#include "core/cmdline.h"
#include "services/platform.h"

std::string host_options_text(int count, const cmdline_option *const *options)
{
    std::string text = "\nAvailable command-line options:\n\n";
    for (int i = 0; i < count; i++) {
        const cmdline_option &option = *options[i];
        text += option.name;
        // The parameter text appears only for options that take an argument and have such a text.
        if (option.takes_argument && option.param_text != nullptr) {
            text += ' ';
            text += option.param_text;
        }
        text += "\n\t";
        text += option.description != nullptr ? option.description : "";
        text += '\n';
    }
    text += '\n';
    return text;
}

void host_print_options(int count, const cmdline_option *const *options)
{
    std::string text = host_options_text(count, options);
    // Written by length rather than as a format string, so a percent sign in a description prints
    // unchanged.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

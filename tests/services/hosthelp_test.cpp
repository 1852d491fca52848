/*
 * Checks the help text that host_options_text builds from an array of option pointers: a header, a
 * name line and a tab-indented description for each option, then an empty line. The order of the
 * array is the order of the text.
 */
#include "services/hosthelp.h"

#include <gtest/gtest.h>

#include "core/cmdline.h"

namespace {

// Only fills the callback slot of an option.
int ignore(const char *, int) { return 0; }

TEST(HosthelpTest, ListsNameParameterAndDescription)
{
    // The last entry takes an argument but has a null parameter text, so its name must end the
    // line with no space after it.
    const cmdline_option options[] = {
        cmdline_set_arg("-logfile", "LogFileName", "<name>", "Specify log file name"),
        cmdline_set("+sound", "Sound", 0, "Disable sound"),
        // A parameter text only shows for an option that takes an argument.
        {"-flag", cmdline_kind::set_resource, 0, nullptr, 0, "Flag", 1, "<unused>", "Set flag"},
        cmdline_call_arg("-bare", ignore, 0, nullptr, "No parameter text"),
    };
    const cmdline_option *rows[] = {&options[0], &options[1], &options[2], &options[3]};

    EXPECT_EQ(host_options_text(4, rows), "\nAvailable command-line options:\n\n"
                                          "-logfile <name>\n\tSpecify log file name\n"
                                          "+sound\n\tDisable sound\n"
                                          "-flag\n\tSet flag\n"
                                          "-bare\n\tNo parameter text\n"
                                          "\n");
}

// With a count of 0 the array is not needed and may be null.
TEST(HosthelpTest, EmptyListHasHeaderAndClosingLine)
{
    EXPECT_EQ(host_options_text(0, nullptr), "\nAvailable command-line options:\n\n\n");
}

}  // namespace

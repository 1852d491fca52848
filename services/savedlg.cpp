/*
 * Holds one static set of save options, handed out by reference so that callers change it in
 * place, and opens the console log under its completed name.
 */
#include "services/savedlg.h"

#include "core/util.h"

namespace {

savedlg_options options = {"", 0, 0, 1};

}  // namespace

savedlg_options &savedlg_current() { return options; }

void savedlg_reset() { options = {"", 0, 0, 1}; }

std::string savedlg_file_name(const char *chosen, const char *extension)
{
    return path_with_extension(chosen, extension);
}

FILE *savedlg_open_log(const char *chosen, int append, std::string *name)
{
    *name = savedlg_file_name(chosen, "dbg");
    return std::fopen(name->c_str(), append ? "at+" : "wt");
}

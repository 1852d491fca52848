/*
 * Manages a rotating set of numbered snapshot files, working out names and file operations apart
 * from carrying them out. quicksnap_scan builds the slot table from a folder's file names,
 * quicksnap_plan_save picks the slot for the next save and lists the removals and renames it
 * needs, and quicksnap_run_steps performs them through the caller's functions. The plan updates
 * the table as if the steps and the save had already succeeded, so after a failure the table has
 * to be scanned again to match the folder.
 */
#include "services/quicksnap.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char prefix[] = "quicksnap";
constexpr char suffix[] = ".tsf";
constexpr size_t prefix_length = sizeof prefix - 1;
constexpr size_t suffix_length = sizeof suffix - 1;

// The digit is the fifth character from the end.
std::string with_digit(std::string name, int digit)
{
    // Needs a name of at least five characters and a digit from 0 to 9; the rest of the name,
    // including its letter case, is kept.
    name[name.size() - 5] = static_cast<char>('0' + digit);
    return name;
}

bool same_letters(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool quicksnap_name_matches(const char *name)
{
    // The length test comes first because same_letters doesn't stop at a terminator. The digit's
    // place is not checked here; quicksnap_scan does that.
    return std::strlen(name) == prefix_length + 1 + suffix_length &&
           same_letters(name, prefix, prefix_length) &&
           same_letters(name + prefix_length + 1, suffix, suffix_length);
}

void quicksnap_scan(const std::vector<std::string> &names, quicksnap_table *table)
{
    *table = {};
    table->newest = -1;
    for (const std::string &name : names) {
        if (!quicksnap_name_matches(name.c_str())) {
            continue;
        }
        const unsigned char c = name[name.size() - 5];
        if (!std::isdigit(c)) {
            continue;
        }
        const int digit = c - '0';
        table->names[digit] = name;
        table->present[digit] = true;
        if (digit > table->newest) {
            table->newest = digit;
        }
        ++table->count;
    }
}

quicksnap_plan quicksnap_plan_save(quicksnap_table *table)
{
    quicksnap_plan plan = {};
    int newest = table->newest;
    if (newest < 0) {
        newest = 0;
        table->names[0] = std::string(prefix) + "0" + suffix;
    } else if (newest < quicksnap_slots - 1) {
        table->names[newest + 1] = with_digit(table->names[newest], newest + 1);
        ++newest;
    } else {
        int gap = 0;
        while (gap < quicksnap_slots && table->present[gap]) {
            ++gap;
        }
        if (gap == quicksnap_slots) {
            // All slots are taken, so the oldest goes and the others move down one. Ascending
            // order matters: each rename targets a name the step before has just freed.
            plan.steps.push_back({quicksnap_step::kind::remove, table->names[0], {}});
            for (int i = 1; i < quicksnap_slots; ++i) {
                plan.steps.push_back(
                    {quicksnap_step::kind::rename, table->names[i], table->names[i - 1]});
            }
        } else {
            // Slot 9 is present, so the first file above the gap names slot
            // `gap` before slot 0's name is needed below.
            int k = gap;
            for (int j = gap + 1; j < quicksnap_slots; ++j) {
                if (!table->present[j]) {
                    continue;
                }
                table->names[k] = with_digit(table->names[j], k);
                plan.steps.push_back(
                    {quicksnap_step::kind::rename, table->names[j], table->names[k]});
                table->present[k] = true;
                table->present[j] = false;
                ++k;
            }
            table->names[k] = with_digit(table->names[0], k);
            newest = k;
        }
    }
    table->newest = newest;
    // When every slot was full, the last one is still marked present and the count stays as it
    // was.
    if (!table->present[newest]) {
        table->present[newest] = true;
        ++table->count;
    }
    plan.slot = newest;
    plan.name = table->names[newest];
    return plan;
}

bool quicksnap_run_steps(const quicksnap_plan &plan, const std::string &folder,
                         const quicksnap_files &files)
{
    for (const quicksnap_step &step : plan.steps) {
        // The folder is joined as given, so it must end with a path separator.
        const std::string from = folder + step.from;
        const int result = step.kind == quicksnap_step::kind::remove
                               ? files.remove(from.c_str())
                               : files.rename(from.c_str(), (folder + step.to).c_str());
        if (result != 0) {
            // Stops at the first failure, leaving the earlier steps done; going on could rename
            // onto a file that hasn't been moved away.
            return false;
        }
    }
    return true;
}

// Quick snapshots: ten files "quicksnap0.tsf" .. "quicksnap9.tsf" in the
// machine's folder, reused in rotation so they always hold the ten newest.
// The scan and the plan of a save (deletes, renames, the slot to write) are
// window-system independent; the snapshot commands run them.
#pragma once

#include <string>
#include <vector>

constexpr int quicksnap_slots = 10;

struct quicksnap_table {
    std::string names[quicksnap_slots];  // without directory
    bool present[quicksnap_slots];
    int newest;  // highest number found, -1 for none
    int count;   // files found
};

// True for "quicksnap?.tsf" (any one character; the case of the letters is
// ignored, as the Windows search does).
bool quicksnap_name_matches(const char *name);
// Rebuilds the table from the names a search of the folder returned: every
// matching name whose fifth character from the end is a digit takes the slot
// of that digit.
void quicksnap_scan(const std::vector<std::string> &names, quicksnap_table *table);

struct quicksnap_step {
    enum class kind { remove, rename } kind;
    std::string from;  // the file removed or renamed
    std::string to;    // the new name of a rename
};
struct quicksnap_plan {
    std::vector<quicksnap_step> steps;  // run in order before the write
    int slot;                           // the number written
    std::string name;                   // the file written
};
// The next save: the number after the newest; with all ten present, 0 goes
// and 1-9 move down; with gaps below 9 the files move down to 0..k-1 and k is
// written. The table is updated to what the plan leaves.
quicksnap_plan quicksnap_plan_save(quicksnap_table *table);

// File operations of a save, each returning 0 on success.
struct quicksnap_files {
    int (*remove)(const char *path);
    int (*rename)(const char *from, const char *to);
};
// Runs the steps in the folder (its path ends with the separator); false at
// the first step that fails, after which nothing more is touched and the
// caller writes no snapshot.
bool quicksnap_run_steps(const quicksnap_plan &plan, const std::string &folder,
                         const quicksnap_files &files);

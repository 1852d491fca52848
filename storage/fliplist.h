// The fliplist: per disk unit 8 to 11 a ring of disk image names the user
// flips through, as one swaps the disks of a multi-disk program, kept in a
// small text file between sessions.
//
// Key and option registration, fliplist_set_last_attached,
// fliplist_free_last_attached and fliplist_shutdown are declared in
// services/storage.h. Units outside 8 to 11 are ignored everywhere (queries
// answer NULL, save and load -1).
#pragma once

#include "services/storage.h"

struct fliplist_entry;

// The setter of "FliplistName": keeps a copy and, when the name changed,
// loads every unit's list from that file. Always 0.
int fliplist_set_file_name(const char *name);

// Puts the image attached last on its unit's ring, as the current entry.
void fliplist_add_current();
// Takes the named image (NULL: the current one) off the unit's ring.
void fliplist_remove(int unit, const char *image_name);
// Moves to the next (forward 1) or previous entry and attaches it: the
// attach result, 0 for an empty list.
int fliplist_attach_next(int unit, int forward);

// Unit -1 writes every unit's list. Nothing is written when the lists are
// empty (0). -1 when the file cannot be opened or written in full.
int fliplist_save(int unit, const char *file_name);
// Unit -1 replaces every list by the file's units; another unit takes every
// name of the file. -1 (lists unchanged) without a readable fliplist file.
// With attach set the unit's next entry is attached as well.
int fliplist_load(int unit, const char *file_name, int attach);
void fliplist_log_contents(int unit);
void fliplist_clear(int unit);

// Queries for the user interface: names live until the entry goes.
const char *fliplist_get_current_name(int unit);
const char *fliplist_get_next_name(int unit);
const char *fliplist_get_previous_name(int unit);
const char *fliplist_entry_name(const fliplist_entry *entry);
int fliplist_entry_unit(const fliplist_entry *entry);
// The current entry, starting an iteration of the unit's ring; each next
// call gives the following entry, NULL once the ring comes round again.
fliplist_entry *fliplist_first_entry(int unit);
fliplist_entry *fliplist_next_entry(int unit);

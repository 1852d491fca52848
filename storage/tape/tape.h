// The tape module: the one tape image of device 1, its attach and detach
// (recorded as input events), and the two KERNAL traps that answer the
// header search and the file receive straight from a T64 image. A TAP image
// goes to the datasette instead, and the traps are removed while it is
// attached so that the KERNAL reads the pulses itself.
//
// tape_init, tape_shutdown, tape_attach_image, tape_detach_image and the
// two trap handlers are declared in services/storage.h.
#pragma once

#include "core/log.h"
#include "services/storage.h"

struct tape_image;

// 1 when the attached image is a TAP image.
int tape_image_is_tap();
// Attach, or detach for an absent or empty name, without the playback
// refusal: what a played-back event does.
int tape_attach_from_event(int unit, const char *name);
// The user's detach: refused (-1) while events are played back.
int tape_detach_image_by_user(int unit);

int tape_install_traps();
int tape_remove_traps();
// Detaches a T64 image, removes the traps and forgets them: 0, or -1 when
// they were not installed.
int tape_deinstall();
// The tape module's image record (its name empty with nothing attached),
// NULL before init; and its log, "Tape".
tape_image *tape_get_image();
log_channel tape_get_log();
// The attached image's file name, NULL with none.
const char *tape_get_file_name();

// The traps' work for a KERNAL that keeps the header search's result at
// $F8: 1 as served.
int tape_trap_find_header_variant();
int tape_trap_receive_variant();

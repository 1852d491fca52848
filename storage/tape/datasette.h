// The datasette: the tape deck that plays the pulses of the TAP image in it
// to the machine's cassette read line while the processor port runs the
// motor, records the cassette write line's edges into the image, winds both
// ways and keeps the counter the status bar shows. It runs on the main
// CPU's clock through one alarm, "Datasette", that fires at the end of each
// pulse.
//
// Keys, options, init, reset, the motor and write lines and
// datasette_set_tape_image are declared in services/storage.h.
#pragma once

#include <cstdint>

struct snapshot;

// Deck commands: the values of datasette_command and of the image's mode.
enum datasette_command_value : int {
    DATASETTE_STOP = 0,
    DATASETTE_PLAY = 1,
    DATASETTE_FORWARD = 2,
    DATASETTE_REWIND = 3,
    DATASETTE_RECORD = 4,
    DATASETTE_RESET = 5,
    DATASETTE_RESET_COUNTER = 6,
};

// The input event a deck command is recorded as; its data is the command as
// a 4-byte little-endian int.
constexpr int DATASETTE_EVENT = 4;

// The machine lines the deck drives: a pulse on the cassette read line (the
// half-wave flag with it) and the button state on the sense line. Init sets
// the machine's own; tests and benchmarks put theirs in afterwards.
struct datasette_lines {
    void (*trigger_flag)(int half_wave);
    void (*set_sense)(int pressed);
};
// NULL puts the machine's lines back.
void datasette_set_lines(const datasette_lines *lines);

// The entry for the user interface and autostart: recorded as an input
// event and carried out; ignored while events are played back.
void datasette_command(int command);
// A recorded command played back: the event's 4 data bytes.
void datasette_event_playback(const void *data);
// Carries out a command, unrecorded; nothing without a tape.
void datasette_control(int command);

// The cycles until the next pulse read from the image in the direction
// (+1 forward, -1 backward): 0 at either end of the data or on a failure.
int datasette_read_gap(int direction);

// The module "DATASETTE": 0 or -1. A snapshot without it reads as 0.
int datasette_snapshot_write(snapshot *s);
int datasette_snapshot_read(snapshot *s);

// How often the deck has read its window from the image's stream since
// init.
uint64_t datasette_stream_reads();

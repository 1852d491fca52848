#include "storage/tape/datasette.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "c64/c64.h"
#include "c64/c64machine.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "services/statusbar.h"
#include "services/storage.h"
#include "storage/tape/tap.h"

namespace {

constexpr int WINDOW_SIZE = 100000;
// Gaps longer than this are delivered in pieces, so that winding and the
// counter move on through a long silence.
constexpr int64_t GAP_PIECE = 100000;
constexpr CLOCK START_DELAY = 1000;
// Recording goes on this long after the motor stops: the motor runs down.
constexpr CLOCK MOTOR_RUN_DOWN = 32000;
constexpr int DEFAULT_CYCLES_PER_SECOND = 985248;
// Play speed in tape units; winding speeds are in the same unit.
constexpr double PLAY_SPEED = 0.0476;
// Shortest gap written: a pulse byte holds the gap in units of 8 cycles,
// and 0 would read back as a zero gap (or as the start of a long record).
constexpr CLOCK SHORTEST_GAP = 8;
constexpr CLOCK LONGEST_SHORT_GAP = 2046;

int reset_with_cpu = 1;
int zero_gap_delay = 20000;
int speed_tuning = 1;

int set_reset_with_cpu(int value, int)
{
    reset_with_cpu = value;
    return 0;
}
int set_zero_gap_delay(int value, int)
{
    zero_gap_delay = value;
    return 0;
}
int set_speed_tuning(int value, int)
{
    speed_tuning = value;
    return 0;
}

const resource_declaration resources[] = {
    resource_int("DatasetteResetWithCPU", 1, &reset_with_cpu, set_reset_with_cpu),
    resource_int("DatasetteZeroGapDelay", 20000, &zero_gap_delay, set_zero_gap_delay),
    resource_int("DatasetteSpeedTuning", 1, &speed_tuning, set_speed_tuning),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set("-dsresetwithcpu", "DatasetteResetWithCPU", 1, "Enable automatic Datasette-Reset"),
    cmdline_set("+dsresetwithcpu", "DatasetteResetWithCPU", 0, "Disable automatic Datasette-Reset"),
    cmdline_set_arg("-dszerogapdelay", "DatasetteZeroGapDelay", "<value>",
                    "Set delay in cycles for a zero in the tap"),
    cmdline_set_arg("-dsspeedtuning", "DatasetteSpeedTuning", "<value>",
                    "Set number of cycles added to each gap in the tap"),
    CMDLINE_END,
};

constexpr datasette_lines MACHINE_LINES = {c64_tape_trigger_flag, c64_tape_set_sense};

struct datasette_state {
    tap_image *tape;
    int motor;
    CLOCK last_write_clk;  // 0: no edge recorded yet
    CLOCK motor_stop_clk;
    alarm_t *alarm;
    int alarm_pending;
    CLOCK alarm_clk;
    int64_t remaining_gap;
    int64_t last_gap;
    int last_direction;
    int counter_offset;
    int half_wave;
    int64_t saved_gap;
    // The window holds pulse data from window_base on; window_index is the
    // deck's position in it.
    uint8_t window[WINDOW_SIZE];
    int window_base;
    int window_index;
    int window_fill;
    // Reads went ahead of the deck: the stream must be put back before a
    // write.
    bool stream_moved;
    int cycles_per_second;
    uint64_t stream_reads;
    // The machine's lines also before the first init: the tape module
    // may hand over an image before then.
    datasette_lines lines = MACHINE_LINES;
};
datasette_state state = {};
log_channel datasette_log = LOG_DEFAULT;

bool mode_moves_tape(int mode)
{
    return mode == DATASETTE_PLAY || mode == DATASETTE_FORWARD || mode == DATASETTE_REWIND;
}

void empty_window()
{
    state.window_index = 0;
    state.window_fill = 0;
    state.window_base = 0;
}

int cycles_per_second()
{
    return state.cycles_per_second > 0 ? state.cycles_per_second : DEFAULT_CYCLES_PER_SECOND;
}

int raw_counter(int position)
{
    const double seconds = std::max(position, 0) / (cycles_per_second() * 0.125);
    return static_cast<int>(
        (std::sqrt(seconds * 1193.0354789591731 + 709839.4196788392) - 842.51968503937) * 0.525);
}

void update_counter()
{
    tap_image *tape = state.tape;
    tape->counter = (raw_counter(tape->tape_position) - state.counter_offset + 1000) % 1000;
    ui_show_tape_counter(tape->counter);
}

// Winding speed grows with the tape on the take-up reel (units of 8 cycles).
double wind_speed(int wound)
{
    return std::sqrt(7.59662236357528e-06 / cycles_per_second() * 8 * std::max(wound, 0) +
                     0.004519884031264507) *
           7.619047619047619;
}

void schedule(CLOCK at)
{
    if (state.alarm == nullptr) {
        return;
    }
    alarm_set(state.alarm, at);
    state.alarm_clk = at;
    state.alarm_pending = 1;
}

void unschedule()
{
    if (state.alarm != nullptr) {
        alarm_unset(state.alarm);
    }
    state.alarm_pending = 0;
}

void seek_stream_to_position()
{
    tap_image *tape = state.tape;
    std::fseek(tape->stream, tape->data_offset + tape->current_file_position, SEEK_SET);
    state.stream_moved = false;
}

// Reads up to `count` bytes of pulse data from `from` on into the window:
// the bytes read, or -1 when the seek failed.
int load_window(int from, int count)
{
    tap_image *tape = state.tape;
    ++state.stream_reads;
    state.stream_moved = true;
    state.window_base = from;
    state.window_fill = 0;
    if (std::fseek(tape->stream, static_cast<long>(tape->data_offset) + from, SEEK_SET) != 0) {
        log_print_error(datasette_log, "Cannot read in tap-file.");
        return -1;
    }
    state.window_fill =
        static_cast<int>(std::fread(state.window, 1, static_cast<size_t>(count), tape->stream));
    return state.window_fill;
}

// A window that starts at the deck's position: false when nothing is there.
bool refill_forward()
{
    const int got = load_window(state.tape->current_file_position, WINDOW_SIZE);
    state.window_index = 0;
    return got > 0;
}

// A window that ends at the deck's position: false at the start of the data
// or when the bytes before the position cannot be read.
bool refill_backward()
{
    const int position = state.tape->current_file_position;
    const int k = std::min(position, WINDOW_SIZE);
    if (k <= 0) {
        state.window_index = 0;
        state.window_fill = 0;
        return false;
    }
    const int got = load_window(position - k, k);
    state.window_index = k;
    return got >= k;
}

bool long_records() { return state.tape->version != 0; }

// The record starting at window index i: its gap and length, or gap 0 when
// it does not lie whole in the window.
int64_t decode_record(int i, int *length)
{
    *length = 1;
    if (i < 0 || i >= state.window_fill) {
        return 0;
    }
    const uint8_t b = state.window[i];
    if (b != 0) {
        return 8 * static_cast<int64_t>(b) + speed_tuning;
    }
    if (!long_records()) {
        return static_cast<int64_t>(zero_gap_delay) + speed_tuning;
    }
    *length = 4;
    if (i + 4 > state.window_fill) {
        return 0;
    }
    const int64_t count =
        state.window[i + 1] | state.window[i + 2] << 8 | state.window[i + 3] << 16;
    return count != 0 ? count : zero_gap_delay;
}

// The length of the record whose first byte is at data position p, with the
// window moved forward over p when needed: 0 when p cannot be read.
int record_length_at(int p)
{
    if (p - state.window_base < 0 || p - state.window_base >= state.window_fill) {
        if (load_window(p, WINDOW_SIZE) <= 0) {
            return 0;
        }
    }
    return state.window[p - state.window_base] == 0 ? 4 : 1;
}

// Finds the long-format record that ends at the deck's position when the
// byte four places back is 0: walks back to three pulse bytes in a row that
// are not 0 (the byte after them begins a record, as no 0 lies within the
// three bytes before it), then forward record by record to the one that
// ends at the position. The window index is set back to the position; 0
// when the data cannot be read.
int64_t datasette_realign_backward(int *length)
{
    tap_image *tape = state.tape;
    const int start = tape->current_file_position;
    int p = start - 4;
    int in_a_row = 0;
    while (p > 0 && in_a_row < 3) {
        if (p - 1 < state.window_base) {
            const int k = std::min(p, WINDOW_SIZE);
            if (load_window(p - k, k) < k) {
                return 0;
            }
        }
        --p;
        in_a_row = state.window[p - state.window_base] != 0 ? in_a_row + 1 : 0;
    }
    for (;;) {
        const int n = record_length_at(p);
        if (n == 0) {
            return 0;
        }
        if (p + n >= start) {
            break;
        }
        p += n;
    }
    if (p - state.window_base + 4 > state.window_fill && load_window(p, WINDOW_SIZE) <= 0) {
        return 0;
    }
    const int64_t gap = decode_record(p - state.window_base, length);
    // The position moves back by the record's length from the start.
    state.window_index = start - state.window_base;
    if (gap == 0 || state.window_index < *length) {
        return 0;
    }
    return gap;
}

int64_t read_one_gap(int direction)
{
    tap_image *tape = state.tape;
    int length = 1;
    int64_t gap;
    if (direction > 0) {
        if (state.window_index + 4 > state.window_fill && !refill_forward()) {
            return 0;
        }
        gap = decode_record(state.window_index, &length);
        if (gap == 0) {
            return 0;
        }
        state.window_index += length;
        tape->current_file_position += length;
        return gap;
    }
    if (state.window_index - 4 < 0 && !refill_backward()) {
        return 0;
    }
    const int i = state.window_index;
    if (!long_records() || i < 4 || state.window[i - 4] != 0) {
        if (i < 1) {
            return 0;
        }
        const uint8_t b = state.window[i - 1];
        gap = b != 0 ? 8 * static_cast<int64_t>(b) + speed_tuning
                     : static_cast<int64_t>(zero_gap_delay) + (long_records() ? 0 : speed_tuning);
    } else {
        gap = datasette_realign_backward(&length);
        if (gap == 0) {
            return 0;
        }
    }
    state.window_index -= length;
    tape->current_file_position -= length;
    return gap;
}

int64_t read_gap(int direction)
{
    tap_image *tape = state.tape;
    if (tape->system != 2) {
        return read_one_gap(direction);
    }
    // C16 tapes store half waves: version 1 each gap once for both halves,
    // version 2 each half.
    int64_t gap = 0;
    if (tape->version == 1) {
        if (state.half_wave == 0) {
            state.saved_gap = read_one_gap(direction);
        }
        gap = state.saved_gap;
    } else if (tape->version == 2) {
        gap = read_one_gap(direction) * 2;
    } else {
        return 0;
    }
    state.half_wave ^= 1;
    return gap;
}

void rewind_deck()
{
    if (mode_moves_tape(state.tape->mode)) {
        unschedule();
    }
    datasette_command(DATASETTE_STOP);
    if (!autostart_reset_pending()) {
        tap_seek_start(state.tape);
    }
    empty_window();
    tap_image *tape = state.tape;
    tape->tape_position = 0;
    state.counter_offset = 0;
    state.remaining_gap = 0;
    state.last_gap = 0;
    state.last_direction = 0;
    update_counter();
    state.half_wave = 0;
}

void press(int mode)
{
    state.tape->mode = mode;
    state.lines.set_sense(1);
    state.last_write_clk = 0;
}

void start_motor_alarm()
{
    seek_stream_to_position();
    if (!state.alarm_pending) {
        schedule(maincpu_clk + START_DELAY);
    }
}

void stop()
{
    state.tape->mode = DATASETTE_STOP;
    state.lines.set_sense(0);
    state.last_write_clk = 0;
}

void datasette_pulse_alarm(int late, void *)
{
    unschedule();
    tap_image *tape = state.tape;
    if (tape == nullptr || !state.motor) {
        return;
    }
    int direction;
    double speed;
    switch (tape->mode) {
    case DATASETTE_PLAY:
        if (state.remaining_gap == 0) {
            state.lines.trigger_flag(state.half_wave);
        }
        direction = 1;
        speed = PLAY_SPEED;
        break;
    case DATASETTE_FORWARD:
        direction = 1;
        speed = wind_speed(tape->tape_position);
        break;
    case DATASETTE_REWIND:
        direction = -1;
        speed = wind_speed(tape->tape_length - tape->tape_position);
        break;
    case DATASETTE_STOP:
    case DATASETTE_RECORD:
        return;
    default:
        log_print_error(datasette_log, "Unknown datasette mode.");
        return;
    }

    if (state.last_direction == -direction) {
        // The part of the current gap already delivered comes again in the
        // new direction.
        const int64_t g = read_gap(direction);
        state.remaining_gap = state.last_gap;
        state.last_gap = g - state.remaining_gap;
    }
    int64_t gap;
    if (state.remaining_gap != 0) {
        gap = state.remaining_gap;
        state.remaining_gap = 0;
    } else {
        gap = read_gap(direction);
        if (gap == 0) {
            datasette_command(DATASETTE_STOP);
            return;
        }
        state.last_gap = 0;
    }
    if (gap > GAP_PIECE) {
        state.remaining_gap = gap - GAP_PIECE;
        gap = GAP_PIECE;
    }
    state.last_direction = direction;
    state.last_gap += gap;
    const int64_t position = tape->tape_position + direction * (gap / 8);
    tape->tape_position = static_cast<int>(std::clamp<int64_t>(position, 0, INT_MAX));

    const CLOCK now = maincpu_clk;
    const int64_t due = gap - late;
    CLOCK at = now;
    if (due >= 1) {
        // Playing delivers the gap as it stands; winding runs faster.
        at = tape->mode == DATASETTE_PLAY
                 ? now + static_cast<CLOCK>(due)
                 : now + static_cast<CLOCK>(static_cast<double>(due) * PLAY_SPEED / speed);
    }
    schedule(at);
    update_counter();
}

void datasette_write_gap()
{
    tap_image *tape = state.tape;
    const CLOCK now = maincpu_clk;
    CLOCK gap = now - state.last_write_clk;
    state.last_write_clk = now;
    if (gap < SHORTEST_GAP) {
        return;
    }
    if (state.stream_moved) {
        seek_stream_to_position();
    }
    uint8_t record[4] = {};
    size_t length = 1;
    if (gap <= LONGEST_SHORT_GAP) {
        record[0] = static_cast<uint8_t>(gap / 8);
    } else if (long_records()) {
        gap &= 0xFFFFFF;
        store_dword_le(record, gap << 8);
        length = 4;
    }
    if (std::fwrite(record, 1, length, tape->stream) != length) {
        datasette_command(DATASETTE_STOP);
        return;
    }
    tape->current_file_position += static_cast<int>(length);
    tape->data_length = std::max(tape->data_length, tape->current_file_position);
    tape->tape_position =
        static_cast<int>(std::min<int64_t>(int64_t{tape->tape_position} + gap / 8, INT_MAX));
    tape->tape_length = std::max(tape->tape_length, tape->tape_position);
    tape->changed = 1;
    update_counter();
}

void datasette_clock_pulled_back(CLOCK amount, void *)
{
    if (state.last_write_clk != 0) {
        state.last_write_clk -= amount;
    }
    if (state.motor_stop_clk != 0) {
        state.motor_stop_clk -= amount;
    }
}

// The fields of "DATASETTE"; the alarm clock is -1 when none is pending.
struct deck_fields {
    int motor;
    CLOCK last_write_clk;
    CLOCK motor_stop_clk;
    int alarm_pending;
    CLOCK alarm_clk;
    uint32_t remaining_gap;
    uint32_t last_gap;
    uint8_t last_direction;
    int counter_offset;
    int reset_with_cpu;
    int zero_gap_delay;
    int speed_tuning;
    int half_wave;
    uint32_t saved_gap;
};

int deck_snapshot(snapshot_io &io)
{
    deck_fields f = {state.motor,
                     state.last_write_clk,
                     state.motor_stop_clk,
                     state.alarm_pending,
                     state.alarm_pending ? state.alarm_clk : static_cast<CLOCK>(-1),
                     static_cast<uint32_t>(state.remaining_gap),
                     static_cast<uint32_t>(state.last_gap),
                     static_cast<uint8_t>(state.last_direction),
                     state.counter_offset,
                     reset_with_cpu,
                     zero_gap_delay,
                     speed_tuning,
                     state.half_wave,
                     static_cast<uint32_t>(state.saved_gap)};
    io.byte(f.motor)
        .dword(f.last_write_clk)
        .dword(f.motor_stop_clk)
        .byte(f.alarm_pending)
        .dword(f.alarm_clk)
        .dword(f.remaining_gap)
        .dword(f.last_gap)
        .byte(f.last_direction)
        .dword(f.counter_offset)
        .byte(f.reset_with_cpu)
        .dword(f.zero_gap_delay)
        .dword(f.speed_tuning)
        .byte(f.half_wave)
        .dword(f.saved_gap);
    if (io.reading() && io.ok()) {
        state.motor = f.motor;
        state.last_write_clk = f.last_write_clk;
        state.motor_stop_clk = f.motor_stop_clk;
        // Gaps are stored as 32-bit signed values.
        state.remaining_gap = static_cast<int32_t>(f.remaining_gap);
        state.last_gap = static_cast<int32_t>(f.last_gap);
        state.last_direction = static_cast<int8_t>(f.last_direction);
        state.counter_offset = f.counter_offset;
        state.half_wave = f.half_wave;
        state.saved_gap = static_cast<int32_t>(f.saved_gap);
        resource_set_value("DatasetteResetWithCPU", f.reset_with_cpu);
        resource_set_value("DatasetteZeroGapDelay", f.zero_gap_delay);
        resource_set_value("DatasetteSpeedTuning", f.speed_tuning);
        if (f.alarm_pending) {
            schedule(f.alarm_clk);
        } else {
            unschedule();
        }
        ui_show_tape_presence(state.tape != nullptr);
        if (state.tape != nullptr) {
            // A counter offset out of range would make the counter negative.
            state.counter_offset = ((state.counter_offset % 1000) + 1000) % 1000;
            update_counter();
        }
        ui_show_tape_motor(state.motor);
        if (state.tape != nullptr) {
            ui_show_tape_mode(state.tape->mode);
            state.lines.set_sense(state.tape->mode > 0);
        }
        empty_window();
    }
    return io.close();
}

}  // namespace

int datasette_resources_init() { return resource_register_table(resources); }

int datasette_cmdline_options_init() { return cmdline_register_table(options); }

void datasette_init()
{
    if (datasette_log == LOG_DEFAULT) {
        datasette_log = log_open_channel("Datasette");
    }
    state = {};
    state.lines = MACHINE_LINES;
    state.alarm = alarm_create(maincpu_alarm_context, "Datasette", datasette_pulse_alarm, nullptr);
    clock_guard_add_callback(maincpu_clock_guard, datasette_clock_pulled_back, nullptr);
    state.cycles_per_second = c64_get_cycles_per_second();
    if (state.cycles_per_second <= 0) {
        log_print_error(datasette_log, "Cannot get cycles per second for this machine.");
        state.cycles_per_second = DEFAULT_CYCLES_PER_SECOND;
    }
}

void datasette_set_lines(const datasette_lines *lines)
{
    state.lines = lines != nullptr ? *lines : MACHINE_LINES;
}

void datasette_set_tape_image(tap_image *image)
{
    empty_window();
    state.tape = image;
    if (image != nullptr) {
        rewind_deck();
        int64_t length = 0;
        for (int64_t gap = read_gap(1); gap != 0; gap = read_gap(1)) {
            length += gap / 8;
        }
        image->tape_length = static_cast<int>(std::min<int64_t>(length, INT_MAX));
        image->current_file_position = 0;
        empty_window();
        state.half_wave = 0;
    }
    ui_show_tape_presence(image != nullptr);
}

void datasette_command(int command)
{
    if (event_is_playing_back()) {
        return;
    }
    uint8_t data[4];
    store_dword_le(data, static_cast<uint32_t>(command));
    event_record(DATASETTE_EVENT, data, sizeof data);
    datasette_control(command);
}

void datasette_event_playback(const void *data)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    const uint32_t command = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
    datasette_control(static_cast<int>(command));
}

void datasette_control(int command)
{
    tap_image *tape = state.tape;
    if (tape == nullptr) {
        return;
    }
    switch (command) {
    case DATASETTE_STOP:
        stop();
        break;
    case DATASETTE_PLAY:
        press(DATASETTE_PLAY);
        if (state.motor) {
            start_motor_alarm();
        }
        break;
    case DATASETTE_FORWARD:
    case DATASETTE_REWIND:
        tape->mode = command;
        schedule(maincpu_clk + START_DELAY);
        press(command);
        if (state.motor) {
            start_motor_alarm();
        }
        break;
    case DATASETTE_RECORD:
        if (!tape->read_only) {
            press(DATASETTE_RECORD);
        }
        break;
    case DATASETTE_RESET:
        rewind_deck();
        stop();
        break;
    case DATASETTE_RESET_COUNTER:
        state.counter_offset = (raw_counter(tape->tape_position) + 1000) % 1000;
        update_counter();
        break;
    default:
        break;
    }
    ui_show_tape_mode(tape->mode);
    empty_window();
}

void datasette_motor_line(int on)
{
    if (state.tape != nullptr) {
        if (on && !state.motor) {
            state.last_write_clk = 0;
            state.motor = on;
            start_motor_alarm();
        } else if (!on && state.motor) {
            unschedule();
            state.motor_stop_clk = maincpu_clk + MOTOR_RUN_DOWN;
        }
        ui_show_tape_motor(on);
    }
    state.motor = on;
}

void datasette_write_line_changed(int level)
{
    if (state.tape == nullptr || level == 0 || state.tape->mode != DATASETTE_RECORD) {
        return;
    }
    if (!state.motor && maincpu_clk >= state.motor_stop_clk) {
        return;
    }
    // The first edge only starts the count; so does one after the motor
    // started again.
    if (state.last_write_clk == 0) {
        state.last_write_clk = maincpu_clk;
        return;
    }
    datasette_write_gap();
}

void datasette_reset()
{
    int enabled = 0;
    resource_get_value("DatasetteResetWithCPU", &enabled);
    if (enabled && state.tape != nullptr) {
        rewind_deck();
    }
}

int datasette_read_gap(int direction)
{
    if (state.tape == nullptr) {
        return 0;
    }
    return static_cast<int>(std::clamp<int64_t>(read_gap(direction), INT_MIN, INT_MAX));
}

int datasette_snapshot_write(snapshot *s)
{
    snapshot_io io = snapshot_io::create(s, "DATASETTE", 1, 0);
    return deck_snapshot(io);
}

int datasette_snapshot_read(snapshot *s)
{
    snapshot_io io = snapshot_io::open(s, "DATASETTE");
    if (io.missing()) {
        return 0;
    }
    return deck_snapshot(io);
}

uint64_t datasette_stream_reads() { return state.stream_reads; }

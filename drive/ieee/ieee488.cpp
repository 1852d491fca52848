/*
 * Models the IEEE-488 bus and lets the software devices take part in it. Each party keeps its own
 * bit in every line byte and its own data slot, so a line is released only when the last party
 * lets go. The first pull and the last release of a handshake line or ATN run a handler of the
 * current state in ieee488_state, which may move further lines and so run other handlers before it
 * returns. Bytes taken under ATN go to ParallelAttention, other bytes to ieee_bridge_send_byte,
 * and bytes to talk come from ieee_bridge_receive_byte. The bridge keeps the addressed device and
 * channel between these calls, and leaves the work to the unit's own DOS when its true emulation
 * is on.
 */
#include "drive/ieee/ieee488.h"

#include "core/log.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "services/drive.h"
#include "services/storage.h"
#include "storage/serial/serial.h"

namespace {

// Released means 0 for the handshake lines but 0xFF for the data bytes, whose bits are active low.
constexpr ieee488_bus_record starting_bus = {
    .virtual_devices = 1,
    .lines = {0, 0, 0, 0, 0, 0xFF},
    .device_data = {0xFF, 0xFF, 0xFF, 0xFF},
    .last_status = 0,
    .state = IEEE488_WAIT_ATN,
};

}  // namespace

ieee488_bus_record ieee488_bus = starting_bus;
ieee488_bridge_record ieee488_bridge;

namespace {

constexpr uint8_t SOFTWARE = IEEE488_SOFTWARE_DEVICES;
// The clear routines take the bits to keep, so this mask releases the software devices' bit alone.
constexpr uint8_t KEEP_OTHERS = static_cast<uint8_t>(~IEEE488_SOFTWARE_DEVICES);

constexpr uint8_t UNLISTEN = 0x3F;
constexpr uint8_t UNTALK = 0x5F;
constexpr uint8_t LISTEN = 0x20;
constexpr uint8_t TALK = 0x40;
constexpr uint8_t DATA_CHANNEL = 0x60;
constexpr uint8_t CLOSE = 0xE0;
constexpr uint8_t OPEN = 0xF0;
constexpr unsigned int COMMAND_CHANNEL = 15;
constexpr int MAX_NAME = 255;
constexpr int FIRST_UNIT = 8;

void run_handler(int event)
{
    // The state is read at the moment of the event, so a handler that moves a line before calling
    // go() has the resulting edge judged by the old state. An empty table entry ignores the event.
    void (*handler)(int) = ieee488_state[ieee488_bus.state].handler[event];
    if (handler != nullptr) {
        handler(event);
    }
}

// A line byte changed from old to now: the first pull runs the low event,
// the last release the high one.
void line_changed(uint8_t old, uint8_t now, int low_event)
{
    // With the software devices switched off, the line bytes still change but the state machine
    // stands still.
    if (!ieee488_bus.virtual_devices) {
        return;
    }
    // Only a change between zero and non-zero is an edge: 0x04 to 0x0C runs nothing, 0x0C to 0
    // runs the high event. The + 1 relies on each high event following its low one in the enum.
    if (old == 0 && now != 0) {
        run_handler(low_event);
    } else if (old != 0 && now == 0) {
        run_handler(low_event + 1);
    }
}

// Sets a handshake line byte and reports its edge.
void change_line(uint8_t &line, uint8_t now, int low_event)
{
    const uint8_t old = line;
    // The new value is stored before the edge is reported, because the handlers read the line
    // bytes.
    line = now;
    line_changed(old, now, low_event);
}

void set_data(int slot, uint8_t byte)
{
    ieee488_bus.device_data[slot] = byte;
    // The bus byte is the AND of all slots, so any party can pull a data bit low. With 0xBE in one
    // slot and 0xFF in the rest, the bus shows 0xBE.
    uint8_t data = 0xFF;
    for (uint8_t d : ieee488_bus.device_data) {
        data &= d;
    }
    ieee488_bus.lines.data = data;
}

void tell_drives_atn(int level)
{
    for (drive_context *ctx : drive_contexts) {
        if (ctx != nullptr && ctx->drive != nullptr && ctx->drive->enable) {
            ieee_drive_atn_changed(level, ctx);
        }
    }
}

// The handlers of the state table.

void go(int state) { ieee488_bus.state = state; }

void release_all(int)
{
    clr_dav(KEEP_OTHERS);
    clr_eoi(KEEP_OTHERS);
    clr_nrfd(KEEP_OTHERS);
    clr_ndac(KEEP_OTHERS);
    emu_set_bus(0xFF);
    ieee488_bus.last_status = 0;
}

void release_all_and_wait(int event)
{
    release_all(event);
    // The state changes last, so edges caused by the releases are still handled by the state being
    // left.
    go(IEEE488_WAIT_ATN);
}

// A: attention, the software devices listen.
void listen_under_atn(int)
{
    // NDAC is held from the start of attention, which shows the sender that somebody is there;
    // releasing NRFD last says that the software devices are ready for the first command byte.
    set_ndac(SOFTWARE);
    clr_dav(KEEP_OTHERS);
    clr_eoi(KEEP_OTHERS);
    emu_set_bus(0xFF);
    clr_nrfd(KEEP_OTHERS);
    go(IEEE488_IN1);
}

// D: the next byte of the talking device on the bus.
void put_byte(int)
{
    uint8_t byte = 0;
    // Reads with keep set: the byte stays in the read-ahead until byte_taken fetches it for good,
    // so a transfer that attention interrupts here does not lose it.
    ieee488_bus.last_status = ieee_bridge_receive_byte(&byte, 1);
    // The data lines are active low, so $41 goes out as $BE.
    emu_set_bus(static_cast<uint8_t>(~byte));
    if (ieee488_bus.last_status & SERIAL_EOF) {
        set_eoi(SOFTWARE);
    } else {
        clr_eoi(KEEP_OTHERS);
    }
    // DAV comes after the data and EOI, since a listener may read both as soon as it sees DAV.
    set_dav(SOFTWARE);
    go(IEEE488_OUT1A);
}

// G: talk as soon as a listener is ready. The state leaves In1 before the
// byte goes out, so the software devices do not take their own DAV as a
// byte sent to them.
void talk_when_ready(int event)
{
    go(IEEE488_OUT1);
    // If a listener still holds NRFD, the state stays Out1, whose NRFD high entry sends the byte
    // later.
    if (ieee488_bus.lines.nrfd == 0) {
        put_byte(event);
    }
}

// B: attention over; what follows depends on the last LISTEN or TALK.
void end_of_attention(int event)
{
    // Copied first because release_all sets last_status to 0. A TALK to device 8 without error
    // left $4800: the low byte is 0 and the top four bits are 4, the TALK case. Any device status
    // in the low byte drops the software devices off the bus.
    const int status = ieee488_bus.last_status;
    if (status & 0xFF) {
        release_all_and_wait(event);
        return;
    }
    switch ((status >> 12) & 0x0F) {
    // The machine is already in In1 with NDAC held, so the data bytes that follow are taken like
    // the commands were.
    case LISTEN >> 4:
        break;
    case TALK >> 4:
        release_all(event);
        // The software devices have just let go of NDAC, so a zero here means that no other party
        // is holding it as a listener yet.
        if (ieee488_bus.lines.ndac == 0) {
            go(IEEE488_OLD_PET);
        } else {
            talk_when_ready(event);
        }
        break;
    // Reached after UNLISTEN and UNTALK, which clear the primary byte and so leave 0 in these
    // bits.
    default:
        release_all_and_wait(event);
        break;
    }
}

// C: a byte is valid on the bus.
void take_byte(int)
{
    // NRFD is pulled before NDAC is released, so the sender never sees the software devices as
    // ready while they handle the byte. The byte is read before the release too, as the sender may
    // withdraw it from then on.
    set_nrfd(SOFTWARE);
    const uint8_t byte = static_cast<uint8_t>(~ieee488_bus.lines.data);
    clr_ndac(KEEP_OTHERS);
    if (ieee488_bus.lines.atn) {
        ieee488_bus.last_status = ParallelAttention(byte);
    } else {
        ieee488_bus.last_status = ieee_bridge_send_byte(byte);
    }
    go(IEEE488_IN2);
}

// F: the talker withdrew the byte; ready for the next.
void handshake_done(int)
{
    // The reverse order of take_byte: NDAC is pulled again before NRFD invites the next byte, so
    // that byte cannot look accepted too early.
    set_ndac(SOFTWARE);
    clr_nrfd(KEEP_OTHERS);
    go(IEEE488_IN1);
}

// E: the listener took the byte.
void byte_taken(int event)
{
    clr_dav(KEEP_OTHERS);
    clr_eoi(KEEP_OTHERS);
    emu_set_bus(0xFF);
    uint8_t byte = 0;
    // Fetches the byte that put_byte only peeked at, this time to use it up. The same status comes
    // back, so the last byte, sent with EOI, gives a non-zero low byte here and ends the talk.
    ieee488_bus.last_status = ieee_bridge_receive_byte(&byte, 0);
    if (ieee488_bus.last_status & 0xFF) {
        release_all_and_wait(event);
    } else {
        go(IEEE488_OUT1);
    }
}

// A listener pulling NRFD has begun to take the byte; its release of NDAC then runs byte_taken
// from Out2. Without that step, NDAC going high in Out1a ends the transfer instead.
void to_out2(int) { go(IEEE488_OUT2); }

constexpr auto A = listen_under_atn;
constexpr auto B = end_of_attention;
constexpr auto C = take_byte;
constexpr auto D = put_byte;
constexpr auto E = byte_taken;
constexpr auto F = handshake_done;
constexpr auto G = talk_when_ready;
// The same handler as D: Out1 runs it when NRFD is released, OldPet when NRFD is first pulled.
constexpr auto H = put_byte;
constexpr auto RW = release_all_and_wait;  // R, then WaitATN
constexpr void (*NO)(int) = nullptr;

// Device access of the bridge.

unsigned int primary_device() { return ieee488_bridge.bridge_primary & 0x0F; }
unsigned int channel() { return ieee488_bridge.bridge_secondary & 0x0F; }

// The unit's own DOS answers: the software devices stay out of the way.
bool true_drive_answers()
{
    const unsigned int device = primary_device();
    // The range check keeps the table index below valid: unit 8 is entry 0.
    if (device < FIRST_UNIT || device >= FIRST_UNIT + DRIVE_NUM) {
        return false;
    }
    const drive_context *ctx = drive_contexts[device - FIRST_UNIT];
    return ctx != nullptr && ctx->drive != nullptr && ctx->drive->enable;
}

vdrive *context_of(unsigned int device)
{
    // Devices below 8 have no vdrive, so their routines are called with null.
    return device >= FIRST_UNIT ? attach_get_vdrive(device) : nullptr;
}

void flush(serial_device *d, vdrive *vd)
{
    if (d->flush != nullptr) {
        d->flush(vd, channel());
    }
}

// Keeps the status in the low byte and the primary above it: $28 with status 0 gives $2800, which
// end_of_attention reads as LISTEN.
int with_primary(int status) { return (ieee488_bridge.bridge_primary << 8) + status; }

// The attention's result gets the LISTEN or TALK byte once, at its end.
int device_status(int result) { return result & 0xFF; }

}  // namespace

// Per state the handlers of ATN low, ATN high, DAV low, DAV high, NDAC low,
// NDAC high, NRFD low and NRFD high.
const ieee488_state_record ieee488_state[IEEE488_STATES] = {
    {"WaitATN", {A, NO, NO, NO, NO, NO, NO, NO}},     // idle
    {"In1", {A, B, C, NO, NO, NO, NO, NO}},           // listening, ready for a byte
    {"In2", {A, RW, NO, F, NO, NO, NO, NO}},          // a byte taken
    {"OldPet", {A, NO, NO, NO, G, NO, H, NO}},        // to talk, no listener yet
    {"Out1", {A, NO, NO, NO, NO, NO, NO, D}},         // to talk once listeners are ready
    {"Out1a", {A, NO, NO, NO, NO, RW, to_out2, NO}},  // a byte on the bus
    {"Out2", {A, NO, NO, NO, NO, E, NO, NO}},         // the listeners busy with it
};

const char *const ieee488_event_names[IEEE488_EVENTS] = {
    "ATN low", "ATN high", "DAV low", "DAV high", "NDAC low", "NDAC high", "NRFD low", "NRFD high",
};

void ieee488_bus_init()
{
    ieee488_bus = starting_bus;
    // The callbacks are kept across the wipe, so whoever registered them need not do so again
    // after a restart of the bus.
    void (*eof)() = ieee488_bridge.bridge_eof_callback;
    void (*attention)() = ieee488_bridge.bridge_attention_callback;
    ieee488_bridge = {};
    ieee488_bridge.bridge_eof_callback = eof;
    ieee488_bridge.bridge_attention_callback = attention;
}

// Lines.

const ieee488_bus_lines &ieee488_lines() { return ieee488_bus.lines; }

// Each party writes only its own slot, and set_data then works out the bus byte again from all
// four.
void emu_set_bus(uint8_t byte) { set_data(IEEE488_SLOT_SOFTWARE, byte); }
void cpu_set_bus(uint8_t byte) { set_data(IEEE488_SLOT_COMPUTER, byte); }
void drv0_set_bus(uint8_t byte) { set_data(IEEE488_SLOT_DRIVE0, byte); }
void drv1_set_bus(uint8_t byte) { set_data(IEEE488_SLOT_DRIVE1, byte); }

// EOI has no entry in the state table, so a change of it runs no handler.
void set_eoi(uint8_t parties) { ieee488_bus.lines.eoi |= parties; }
void clr_eoi(uint8_t keep) { ieee488_bus.lines.eoi &= keep; }

void set_dav(uint8_t parties)
{
    change_line(ieee488_bus.lines.dav, ieee488_bus.lines.dav | parties, IEEE488_DAV_LOW);
}

void clr_dav(uint8_t keep)
{
    change_line(ieee488_bus.lines.dav, ieee488_bus.lines.dav & keep, IEEE488_DAV_LOW);
}

void set_nrfd(uint8_t parties)
{
    change_line(ieee488_bus.lines.nrfd, ieee488_bus.lines.nrfd | parties, IEEE488_NRFD_LOW);
}

void clr_nrfd(uint8_t keep)
{
    change_line(ieee488_bus.lines.nrfd, ieee488_bus.lines.nrfd & keep, IEEE488_NRFD_LOW);
}

void set_ndac(uint8_t parties)
{
    change_line(ieee488_bus.lines.ndac, ieee488_bus.lines.ndac | parties, IEEE488_NDAC_LOW);
}

void clr_ndac(uint8_t keep)
{
    change_line(ieee488_bus.lines.ndac, ieee488_bus.lines.ndac & keep, IEEE488_NDAC_LOW);
}

void set_atn(uint8_t parties)
{
    const uint8_t old = ieee488_bus.lines.atn;
    ieee488_bus.lines.atn |= parties;
    // A second party's pull is stored but reported to nobody. On the first, the software devices
    // react before the drives with true emulation are told; those are told even when the software
    // devices are off.
    if (old == 0 && ieee488_bus.lines.atn != 0) {
        line_changed(old, ieee488_bus.lines.atn, IEEE488_ATN_LOW);
        tell_drives_atn(1);
    }
}

void clr_atn(uint8_t keep)
{
    const uint8_t old = ieee488_bus.lines.atn;
    ieee488_bus.lines.atn &= keep;
    if (old != 0 && ieee488_bus.lines.atn == 0) {
        line_changed(old, ieee488_bus.lines.atn, IEEE488_ATN_LOW);
        tell_drives_atn(0);
    }
}

// The quiet pair changes only the line byte: no handler runs and no drive is told.
void ieee488_set_atn_quiet(uint8_t parties) { ieee488_bus.lines.atn |= parties; }
void ieee488_clr_atn_quiet(uint8_t keep) { ieee488_bus.lines.atn &= keep; }

void cpu_set_atn(int level)
{
    // The drives are brought up to the computer's clock before the line moves, so that they do not
    // see the change in cycles that lie before it.
    drive_catch_up_all(maincpu_clk);
    if (level) {
        set_atn(IEEE488_COMPUTER);
    } else {
        clr_atn(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    }
}

void ieee488_set_virtual_devices(int on) { ieee488_bus.virtual_devices = on; }

// Bridge.

void ieee_bridge_set_eof_callback(void (*callback)())
{
    ieee488_bridge.bridge_eof_callback = callback;
}

void ieee_bridge_set_attention_callback(void (*callback)())
{
    ieee488_bridge.bridge_attention_callback = callback;
}

int ParallelAttention(uint8_t byte)
{
    ieee488_bridge_record &b = ieee488_bridge;
    int status = 0;
    const uint8_t pending = b.bridge_secondary;
    // The end of a LISTEN carries out what was collected. In the sequence $28, $F2, name bytes,
    // $3F, the file is opened only at $3F, when the name is complete; on channel 15 it makes the
    // device act on the command string.
    if (byte == UNLISTEN && ((pending & 0xF0) == OPEN || (pending & 0x0F) == COMMAND_CHANNEL)) {
        status = device_status(ieee_bridge_channel_command());
    } else {
        switch (byte & 0xF0) {
        case LISTEN:
        case TALK:
            b.bridge_primary = byte;
            break;
        case DATA_CHANNEL:
        case CLOSE:
            b.bridge_secondary = byte;
            status = device_status(ieee_bridge_channel_command());
            break;
        // Only notes the request, since the name is still to come as data bytes. A channel left
        // open from before is closed first.
        case OPEN:
            b.bridge_secondary = byte;
            if (!true_drive_answers()) {
                serial_device *d = serial_device_get(primary_device());
                int &state = d->channel_state[channel()];
                if (state == SERIAL_CHANNEL_OPEN) {
                    d->close(context_of(primary_device()), channel());
                }
                state = SERIAL_CHANNEL_OPEN_REQUESTED;
            }
            break;
        default:
            break;
        }
    }

    // Looked up after the switch, because a LISTEN or TALK byte may just have chosen another
    // device.
    const unsigned int device = primary_device();
    serial_device *d = serial_device_get(device);
    const bool true_drive = true_drive_answers();
    if (true_drive) {
        status = SERIAL_WRITE_FAILED;
    } else if (!d->registered) {
        status |= SERIAL_DEVICE_NOT_PRESENT;
    }
    const uint8_t kind = byte & 0xF0;
    if (!true_drive &&
        (kind == LISTEN || kind == TALK || kind == DATA_CHANNEL || byte == UNLISTEN) &&
        d->listen != nullptr && device >= FIRST_UNIT) {
        d->listen(context_of(device), channel());
    }
    // Cleared only after the listen call above has used them, and before the status is put
    // together, so the returned primary is 0.
    if (byte == UNLISTEN || byte == UNTALK) {
        b.bridge_primary = 0;
        b.bridge_secondary = 0;
    }

    status = with_primary(status);
    if (b.bridge_attention_callback != nullptr) {
        b.bridge_attention_callback();
    }
    return status;
}

int ieee_bridge_send_byte(uint8_t byte)
{
    if (true_drive_answers()) {
        return SERIAL_WRITE_FAILED;
    }
    ieee488_bridge_record &b = ieee488_bridge;
    serial_device *d = serial_device_get(primary_device());
    int status = SERIAL_OK;
    if (!d->registered) {
        // While an open is pending, data bytes are characters of the name. Those past 255 are
        // dropped with an OK status, which leaves room for the closing 0.
        status = SERIAL_WRITE_FAILED;
    } else if (d->channel_state[channel()] == SERIAL_CHANNEL_OPEN_REQUESTED) {
        if (b.bridge_name_length < MAX_NAME) {
            b.bridge_name[b.bridge_name_length++] = byte;
        }
    } else {
        status = d->put(context_of(primary_device()), byte, channel());
    }
    return with_primary(status);
}

int ieee_bridge_receive_byte(uint8_t *byte, int keep)
{
    if (true_drive_answers()) {
        return SERIAL_WRITE_FAILED;
    }
    serial_device *d = serial_device_get(primary_device());
    const unsigned int ch = channel();
    // The device is asked only when no byte is waiting. Its status is stored with the byte, so a
    // peek and the later real read return the same pair.
    if (!d->ieee_read_ahead_valid[ch]) {
        d->ieee_read_status[ch] =
            d->get(context_of(primary_device()), &d->ieee_read_ahead_byte[ch], ch);
        d->ieee_read_ahead_valid[ch] = 1;
    }
    *byte = d->ieee_read_ahead_byte[ch];
    if (!keep) {
        d->ieee_read_ahead_valid[ch] = 0;
    }
    const int status = with_primary(d->ieee_read_status[ch]);
    // Runs at every read that yields an EOF status, peeks included, so one last byte can call it
    // more than once.
    if ((status & SERIAL_EOF) && ieee488_bridge.bridge_eof_callback != nullptr) {
        ieee488_bridge.bridge_eof_callback();
    }
    return status;
}

int ieee_bridge_channel_command()
{
    if (true_drive_answers()) {
        return SERIAL_WRITE_FAILED;
    }
    ieee488_bridge_record &b = ieee488_bridge;
    const unsigned int device = primary_device();
    const unsigned int ch = channel();
    serial_device *d = serial_device_get(device);
    vdrive *vd = context_of(device);
    int &state = d->channel_state[ch];
    const uint8_t kind = b.bridge_secondary & 0xF0;
    // A CLOSE or OPEN makes a byte read ahead from the former file stale; it must not turn up as
    // the first byte of the next.
    if (kind != DATA_CHANNEL) {
        d->read_ahead_valid[ch] = 0;
        d->ieee_read_ahead_valid[ch] = 0;
    }

    int status = SERIAL_OK;
    switch (kind) {
    case DATA_CHANNEL:
        // A channel used without an OPEN is opened here with an empty name, and any bytes
        // collected so far are passed on as data.
        if (state == SERIAL_CHANNEL_CLOSED) {
            state = SERIAL_CHANNEL_OPEN;
            status = d->open(vd, nullptr, 0, ch);
            for (int i = 0; i < b.bridge_name_length; i++) {
                d->put(vd, b.bridge_name[i], ch);
            }
            b.bridge_name_length = 0;
        }
        flush(d, vd);
        // Peeks at the first byte to learn whether the device can talk at all. EOF is masked out
        // because a one-byte file is no failure; left in, it would make end_of_attention give up.
        // The byte waits in the read-ahead for put_byte.
        if (status == SERIAL_OK && (b.bridge_primary & 0xF0) == TALK) {
            uint8_t byte = 0;
            status = ieee_bridge_receive_byte(&byte, 1) & 0xFF & ~SERIAL_EOF;
        }
        break;
    case CLOSE:
        state = SERIAL_CHANNEL_CLOSED;
        status = d->close(vd, ch);
        break;
    case OPEN:
        if (state == SERIAL_CHANNEL_CLOSED) {
            flush(d, vd);
            break;
        }
        if (state == SERIAL_CHANNEL_OPEN) {
            log_print_warning(LOG_DEFAULT, "Bogus close?");
            d->close(vd, ch);
        }
        state = SERIAL_CHANNEL_OPEN;
        // Fits even for the longest name: 255 characters end at index 254.
        b.bridge_name[b.bridge_name_length] = 0;
        status = d->open(vd, b.bridge_name, static_cast<unsigned int>(b.bridge_name_length), ch);
        b.bridge_name_length = 0;
        // A failed open marks the channel closed again and has the device close its side, so the
        // next use starts afresh.
        if (status != SERIAL_OK) {
            state = SERIAL_CHANNEL_CLOSED;
            d->close(vd, ch);
            log_print_error(LOG_DEFAULT, "Cannot open file. Status $%02x.",
                            static_cast<unsigned int>(status));
        }
        flush(d, vd);
        break;
    default:
        log_print_error(LOG_DEFAULT, "Unknown command %02X.",
                        static_cast<unsigned int>(b.bridge_secondary));
        // Answers without the primary byte, unlike the cases above.
        return 0;
    }
    return with_primary(status);
}

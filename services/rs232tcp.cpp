/*
 * Turns the four device-name keys into TCP connections and moves single bytes over them. Opening
 * parses the device's "address:port" text, picks the lowest free slot and connects; the slot
 * number it returns is what the write, read and close calls take. The slots and the log channel
 * live in one static object that rs232tcp_init rebuilds, so that call comes before the first open.
 * A failed send or receive closes just the socket, and the slot stays taken until its owner closes
 * it.
 */
#include "services/rs232tcp.h"

#include <string>
#include <string_view>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/rs232sock.h"

// The factory endpoint of every device, named in the options' help.
#define RS232TCP_FACTORY_NAME "127.0.0.1:25232"

namespace {

struct rs232tcp_slot {
    // True while a caller owns the slot. Together with an invalid socket it marks a connection
    // that broke: the number is not given out again before rs232tcp_close, so the old owner cannot
    // reach someone else's connection with it.
    bool in_use = false;
    rs232sock socket = RS232SOCK_INVALID;
    std::string name;
};

struct rs232tcp_state {
    rs232tcp_slot slots[RS232TCP_SLOTS];
    log_channel log = LOG_DEFAULT;
};

rs232tcp_state tcp;

// The values of "RsDevice1" to "RsDevice4".
char *device_names[RS232TCP_SLOTS];

// The last value of each row is the device number handed to the setter, counted from 0:
// "RsDevice1" is device 0.
constexpr resource_declaration resources[] = {
    resource_string("RsDevice1", RS232TCP_FACTORY_NAME, &device_names[0], rs232tcp_set_device_name,
                    0),
    resource_string("RsDevice2", RS232TCP_FACTORY_NAME, &device_names[1], rs232tcp_set_device_name,
                    1),
    resource_string("RsDevice3", RS232TCP_FACTORY_NAME, &device_names[2], rs232tcp_set_device_name,
                    2),
    resource_string("RsDevice4", RS232TCP_FACTORY_NAME, &device_names[3], rs232tcp_set_device_name,
                    3),
    RESOURCE_END,
};

constexpr cmdline_option options[] = {
    cmdline_set_arg("-rsdev1", "RsDevice1", "<name>",
                    "Specify name of first RS232 device (" RS232TCP_FACTORY_NAME ")"),
    cmdline_set_arg("-rsdev2", "RsDevice2", "<name>",
                    "Specify name of second RS232 device (" RS232TCP_FACTORY_NAME ")"),
    cmdline_set_arg("-rsdev3", "RsDevice3", "<name>",
                    "Specify name of third RS232 device (" RS232TCP_FACTORY_NAME ")"),
    cmdline_set_arg("-rsdev4", "RsDevice4", "<name>",
                    "Specify name of fourth RS232 device (" RS232TCP_FACTORY_NAME ")"),
    CMDLINE_END,
};

bool valid_slot(int slot) { return slot >= 0 && slot < RS232TCP_SLOTS; }

// A decimal number of at most max_digits digits and at most max_value,
// taken from the front of text.
bool take_number(std::string_view &text, size_t max_digits, unsigned max_value, unsigned *value)
{
    size_t length = 0;
    unsigned number = 0;
    while (length < text.size() && length < max_digits && text[length] >= '0' &&
           text[length] <= '9') {
        // The callers allow 3 or 5 digits, so the number stays at or below 99999 and cannot
        // overflow before the range test.
        number = number * 10 + static_cast<unsigned>(text[length] - '0');
        length++;
    }
    // On failure text and value stay as they were. Digits beyond the limit remain in text: of
    // "1234" with three allowed, 123 is taken and the "4" then fails the caller's test for a dot
    // or the end.
    if (length == 0 || number > max_value) {
        return false;
    }
    text.remove_prefix(length);
    *value = number;
    return true;
}

// Four decimal parts 0-255 between dots, nothing else: host names and the
// short and hexadecimal forms some resolvers take are refused, so the name
// alone says which peer is reached.
bool parse_address(std::string_view text, uint32_t *address)
{
    uint32_t value = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') {
                return false;
            }
            text.remove_prefix(1);
        }
        unsigned byte;
        if (!take_number(text, 3, 255, &byte)) {
            return false;
        }
        value = value << 8 | byte;
    }
    *address = value;
    return text.empty();
}

// A port 1-65535 in decimal; a larger number is refused rather than cut to
// 16 bits, which would connect a port the user never named.
bool parse_port(std::string_view text, uint16_t *port)
{
    unsigned value;
    if (!take_number(text, 5, 65535, &value) || !text.empty() || value == 0) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// Leaves in_use and the name alone; a second call finds the invalid value and does nothing.
void drop_socket(rs232tcp_slot &slot)
{
    if (slot.socket != RS232SOCK_INVALID) {
        rs232sock_close(slot.socket);
        slot.socket = RS232SOCK_INVALID;
    }
}

void free_slot(rs232tcp_slot &slot)
{
    drop_socket(slot);
    slot = {};
}

}  // namespace

int rs232tcp_register_settings() { return resource_register_table(resources); }

void rs232tcp_free_settings()
{
    for (char *&name : device_names) {
        mem_free(name);
        // Cleared so that a later open sees a device without a name instead of a freed pointer.
        name = nullptr;
    }
}

int rs232tcp_register_options() { return cmdline_register_table(options); }

int rs232tcp_set_device_name(const char *name, int device)
{
    if (valid_slot(device)) {
        str_assign_copy(&device_names[device], name);
    }
    return 0;
}

void rs232tcp_init()
{
    rs232sock_startup();
    // A second machine init must not leave the first one's connections open.
    for (rs232tcp_slot &slot : tcp.slots) {
        free_slot(slot);
    }
    // This overwrites the socket values, so the loop above has to close them first.
    tcp = {};
    tcp.log = log_open_channel("RS232");
}

int rs232tcp_open(int device)
{
    if (!valid_slot(device)) {
        log_print_error(tcp.log, "Bad device number %d.  Should be 0-3.", device);
        return -1;
    }
    const std::string name = device_names[device] != nullptr ? device_names[device] : "";
    // The first colon splits the name; a second one would land in the port text, where parse_port
    // refuses it.
    const size_t colon = name.find(':');
    uint32_t address = 0;
    uint16_t port = 0;
    if (colon == std::string::npos ||
        !parse_address(std::string_view(name).substr(0, colon), &address) ||
        !parse_port(std::string_view(name).substr(colon + 1), &port)) {
        log_print_error(tcp.log, "Bad device name.  Should be ipaddr:port.");
        return -1;
    }
    // The slot is found before connecting, so no connection is made that could not be kept. Its
    // number does not depend on the device: device 2 opened first gets slot 0.
    int slot = 0;
    while (slot < RS232TCP_SLOTS && tcp.slots[slot].in_use) {
        slot++;
    }
    if (slot == RS232TCP_SLOTS) {
        log_print_error(tcp.log, "No more devices available.");
        return -1;
    }
    const rs232sock socket = rs232sock_connect(address, port);
    if (socket == RS232SOCK_INVALID) {
        log_print_error(tcp.log, "Cant open connection.");
        return -1;
    }
    // Filled only after the connect succeeded, so the error returns above leave the slot free.
    tcp.slots[slot] = {true, socket, name};
    return slot;
}

void rs232tcp_close(int slot)
{
    if (!valid_slot(slot)) {
        log_print_error(tcp.log, "Attempt to close invalid fd %d.", slot);
        return;
    }
    if (!tcp.slots[slot].in_use) {
        log_print_error(tcp.log, "Attempt to close non-open fd %d.", slot);
        return;
    }
    free_slot(tcp.slots[slot]);
}

void rs232tcp_close_all()
{
    for (rs232tcp_slot &slot : tcp.slots) {
        if (slot.in_use) {
            free_slot(slot);
        }
    }
}

int rs232tcp_write_byte(int slot, uint8_t byte)
{
    if (!valid_slot(slot)) {
        log_print_error(tcp.log, "Attempt to write to invalid fd %d.", slot);
        return -1;
    }
    rs232tcp_slot &s = tcp.slots[slot];
    if (!s.in_use) {
        log_print_error(tcp.log, "Attempt to write to non-open fd %d.", slot);
        return -1;
    }
    if (rs232sock_send_byte(s.socket, byte) != 1) {
        // The error text is fetched before the socket is closed, because closing is a socket call
        // too and could replace it.
        log_print_error(tcp.log, "Error writing: %s.", rs232sock_error_text().c_str());
        drop_socket(s);
        return -1;
    }
    return 0;
}

int rs232tcp_read_byte(int slot, uint8_t *byte)
{
    if (!valid_slot(slot)) {
        log_print_error(tcp.log, "Attempt to read from invalid fd %d.", slot);
        return -1;
    }
    rs232tcp_slot &s = tcp.slots[slot];
    if (!s.in_use) {
        log_print_error(tcp.log, "Attempt to read from non-open fd %d.", slot);
        return -1;
    }
    // A socket that failed before is never readable again.
    if (s.socket == RS232SOCK_INVALID || rs232sock_readable(s.socket) <= 0) {
        return 0;
    }
    if (rs232sock_recv_byte(s.socket, byte) == 1) {
        return 1;
    }
    // Both the peer's close (0) and an error (-1) end here. With the socket dropped, the next read
    // returns 0 rather than reporting the end again.
    log_print_error(tcp.log, "EOF");
    drop_socket(s);
    return -1;
}

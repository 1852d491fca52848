// A device for the serial bus layer that records every callback as a line
// ("open 2 NAME", "get 2", "put 1 A", "close 2", "flush 3", "listen 15")
// and serves `file` on any channel; the statuses it reports can be set.
// Register the rec_ functions with serial_device_register and reset `dev`
// to a fresh recorder before each test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/serial/serial.h"

struct recorder {
    std::vector<std::string> calls;
    std::vector<uint8_t> file;
    size_t position = 0;
    int open_status = 0;
    int put_status = 0;
    int get_status = 0;  // when not 0: what every read reports
};
inline recorder dev;

inline int rec_get(vdrive *, uint8_t *byte, unsigned int sa)
{
    dev.calls.push_back("get " + std::to_string(sa));
    if (dev.get_status != 0) {
        *byte = 0;
        return dev.get_status;
    }
    if (dev.position >= dev.file.size()) {
        *byte = 0x0D;
        return SERIAL_EOF | SERIAL_READ_TIMEOUT;
    }
    *byte = dev.file[dev.position++];
    return dev.position == dev.file.size() ? SERIAL_EOF : SERIAL_OK;
}

inline int rec_put(vdrive *, uint8_t byte, unsigned int sa)
{
    dev.calls.push_back("put " + std::to_string(sa) + " " + std::string(1, char(byte)));
    return dev.put_status;
}

// An open without a name records "<none>".
inline int rec_open(vdrive *, const uint8_t *name, unsigned int length, unsigned int sa)
{
    const std::string text = name == nullptr
                                 ? std::string("<none>")
                                 : std::string(reinterpret_cast<const char *>(name), length);
    dev.calls.push_back("open " + std::to_string(sa) + " " + text);
    dev.position = 0;
    return dev.open_status;
}

inline int rec_close(vdrive *, unsigned int sa)
{
    dev.calls.push_back("close " + std::to_string(sa));
    return SERIAL_OK;
}

inline void rec_flush(vdrive *, unsigned int sa)
{
    dev.calls.push_back("flush " + std::to_string(sa));
}

inline void rec_listen(vdrive *, unsigned int sa)
{
    dev.calls.push_back("listen " + std::to_string(sa));
}

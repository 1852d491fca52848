// Keyboard-buffer injection: a host-side queue moved into the KERNAL's
// buffer whenever the KERNAL has consumed what it held.
#include "c64/keybuf.h"

#include <cctype>
#include <cstring>
#include <string>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/cmdline.h"

namespace {

constexpr int QUEUE_SIZE = 16384;

uint8_t queue[QUEUE_SIZE];
int queue_head;
int queue_count;

int buffer_address;
int count_address;
int buffer_size;
CLOCK ready_clk;
bool enabled;

// The converted "-keybuf" text, until the machine init hands it over.
std::string pending_text;
bool pending_set;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// "\xx" with two hexadecimal digits becomes one byte; every other backslash
// stays. At most one queue's worth is kept.
std::string convert_escapes(const char *text)
{
    std::string out;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n && out.size() < QUEUE_SIZE; i++) {
        if (text[i] == '\\' && i + 2 < n && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void transfer()
{
    if (!enabled || queue_count == 0 || maincpu_clk < ready_clk) {
        return;
    }
    if (mem_read(static_cast<uint16_t>(count_address)) != 0) {
        return;
    }
    const int n = queue_count < buffer_size ? queue_count : buffer_size;
    for (int i = 0; i < n; i++) {
        mem_store(static_cast<uint16_t>(buffer_address + i), queue[queue_head]);
        queue_head = (queue_head + 1) % QUEUE_SIZE;
    }
    mem_store(static_cast<uint16_t>(count_address), static_cast<uint8_t>(n));
    queue_count -= n;
}

int feed_bytes(const char *data, size_t length)
{
    if (!enabled || queue_count + length > QUEUE_SIZE) {
        return -1;
    }
    for (size_t i = 0; i < length; i++) {
        queue[(queue_head + queue_count) % QUEUE_SIZE] = static_cast<uint8_t>(data[i]);
        queue_count++;
    }
    transfer();
    return 0;
}

int set_keybuf_option(const char *text, int)
{
    pending_text = convert_escapes(text != nullptr ? text : "");
    pending_set = true;
    return 0;
}

const cmdline_option options[] = {
    cmdline_call_arg("-keybuf", set_keybuf_option, 0, "<string>",
                     "Put the specified string into the keyboard buffer"),
    CMDLINE_END,
};

}  // namespace

void keybuf_init(int buffer_addr, int count_addr, int size, CLOCK ready)
{
    buffer_address = buffer_addr;
    count_address = count_addr;
    buffer_size = size;
    ready_clk = ready;
    enabled = ready != 0;
    if (pending_set) {
        feed_bytes(pending_text.data(), pending_text.size());
    }
}

void keybuf_shutdown()
{
    pending_text.clear();
    pending_text.shrink_to_fit();
    pending_set = false;
    enabled = false;
    queue_head = queue_count = 0;
}

int keybuf_cmdline_options_init() { return cmdline_register_table(options); }

int keybuf_feed(const char *text)
{
    return text != nullptr ? feed_bytes(text, std::strlen(text)) : -1;
}

// An escape such as "\00" can put a NUL into the converted text, so its
// length counts, not its first NUL.
int keybuf_feed_with_escapes(const char *text)
{
    pending_text = convert_escapes(text != nullptr ? text : "");
    return feed_bytes(pending_text.data(), pending_text.size());
}

void keybuf_flush() { transfer(); }

int keybuf_is_empty() { return mem_read(static_cast<uint16_t>(count_address)) == 0 ? 1 : 0; }

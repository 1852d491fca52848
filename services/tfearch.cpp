/*
 * Keeps one packet-capture session in a single file-scope state and reaches the library only
 * through a table of function pointers. Loading fills the table; opening an adapter lists the
 * devices, picks one and stores its handle; sending and polling then use that handle. Until an
 * adapter has been opened, a send only logs a warning and a poll returns 0. Replacing the table
 * resets everything but the log channel.
 */
#include "services/tfearch.h"

#include <cstdlib>
#include <cstring>

#include "core/lib.h"

namespace {

// What the adapter is opened with: room for a whole frame and more, every
// frame on the wire, and a short wait where the host's library waits.
constexpr int SNAPSHOT_LENGTH = 1700;
constexpr int PROMISCUOUS = 1;
constexpr int READ_TIMEOUT_MS = 20;
constexpr int DATALINK_ETHERNET = 1;

// The list in adapters belongs to the library and must go back through the table it came from;
// position only points into it. While replacement is set, loading copies that table and leaves the
// host's library alone.
struct tfearch_state {
    bool loaded = false;
    tfearch_pcap_table pcap = {};
    const tfearch_pcap_table *replacement = nullptr;
    tfearch_pcap_if *adapters = nullptr;
    tfearch_pcap_if *position = nullptr;
    tfearch_pcap *handle = nullptr;
    char error[TFEARCH_PCAP_ERRBUF_SIZE] = {};
    log_channel log = LOG_DEFAULT;
};

tfearch_state arch;

// Unlike assert, this stops the program in builds with NDEBUG too.
[[noreturn]] void assertion_failed(const char *what)
{
    log_print_error(LOG_DEFAULT, "tfearch: assertion failed: %s", what);
    std::abort();
}

struct receive_target {
    uint8_t *buffer;
    int capacity;
    int copied;
    bool received;
};

// Runs inside pcap_dispatch. The library's bytes are valid only during the call, so the frame is
// copied here, cut to the buffer's capacity. received is kept apart from copied so that an empty
// frame still counts as one.
void copy_frame(unsigned char *user, const tfearch_pcap_pkthdr *header, const unsigned char *bytes)
{
    auto *target = reinterpret_cast<receive_target *>(user);
    int length = static_cast<int>(header->caplen);
    if (length > target->capacity) {
        length = target->capacity;
    }
    if (length > 0) {
        std::memcpy(target->buffer, bytes, static_cast<size_t>(length));
    }
    target->copied = length;
    target->received = true;
}

}  // namespace

int tfearch_init()
{
    // The channel is opened first because loading logs to it.
    arch.log = log_open_channel("TFEARCH");
    return tfearch_load_pcap();
}

int tfearch_load_pcap()
{
    if (arch.loaded) {
        return 1;
    }
    if (arch.replacement != nullptr) {
        arch.pcap = *arch.replacement;
        arch.loaded = true;
        return 1;
    }
    // A failed load leaves loaded false, so the next call tries the host again.
    arch.loaded = tfearch_host_load(&arch.pcap, arch.log) != 0;
    if (!arch.loaded) {
        arch.pcap = {};
    }
    return arch.loaded ? 1 : 0;
}

int TfeEnumAdapterOpen()
{
    if (!tfearch_load_pcap()) {
        return 0;
    }
    tfearch_end_adapter_list();
    arch.error[0] = '\0';
    if (arch.pcap.pcap_findalldevs(&arch.adapters, arch.error) == -1) {
        arch.adapters = nullptr;
        log_print_message(arch.log, "ERROR in TfeEnumAdapterOpen: pcap_findalldevs: '%s'",
                          arch.error);
        return 0;
    }
    // pcap_findalldevs can succeed with an empty list, so this is a case of its own.
    if (arch.adapters == nullptr) {
        log_print_message(arch.log, "ERROR in TfeEnumAdapterOpen, finding all pcap devices - Do "
                                    "we have the necessary privilege rights?");
        return 0;
    }
    arch.position = arch.adapters;
    return 1;
}

int tfearch_next_adapter(char **name, char **description)
{
    if (arch.position == nullptr) {
        return 0;
    }
    // Many adapters come without a description.
    *name = mem_strdup(arch.position->name != nullptr ? arch.position->name : "");
    *description =
        mem_strdup(arch.position->description != nullptr ? arch.position->description : "");
    arch.position = arch.position->next;
    return 1;
}

int tfearch_end_adapter_list()
{
    if (arch.adapters != nullptr) {
        arch.pcap.pcap_freealldevs(arch.adapters);
    }
    arch.adapters = nullptr;
    arch.position = nullptr;
    return 1;
}

// Replaces the adapter list and frees it again, so a listing under way with tfearch_next_adapter
// ends here. chosen points into that list, which must live until pcap_open_live has read the name.
int tfearch_open_adapter(const char *interface_name)
{
    if (!TfeEnumAdapterOpen()) {
        return 0;
    }
    tfearch_pcap_if *chosen = arch.adapters;
    if (interface_name != nullptr) {
        for (tfearch_pcap_if *a = arch.adapters; a != nullptr; a = a->next) {
            if (a->name != nullptr && std::strcmp(a->name, interface_name) == 0) {
                chosen = a;
                break;
            }
        }
    }
    arch.error[0] = '\0';
    tfearch_pcap *handle = arch.pcap.pcap_open_live(chosen->name, SNAPSHOT_LENGTH, PROMISCUOUS,
                                                    READ_TIMEOUT_MS, arch.error);
    if (handle == nullptr) {
        log_print_message(arch.log, "ERROR opening adapter: '%s'", arch.error);
        tfearch_end_adapter_list();
        return 0;
    }
    arch.error[0] = '\0';
    if (arch.pcap.pcap_setnonblock(handle, 1, arch.error) < 0) {
        log_print_message(arch.log, "WARNING: Setting PCAP to non-blocking failed: '%s'",
                          arch.error);
    }
    if (arch.pcap.pcap_datalink(handle) != DATALINK_ETHERNET) {
        log_print_message(arch.log, "ERROR: TFE works only on Ethernet networks.");
        tfearch_end_adapter_list();
        return 0;
    }
    arch.handle = handle;
    tfearch_end_adapter_list();
    return 1;
}

int tfearch_activate(const char *interface_name) { return tfearch_open_adapter(interface_name); }

// Every frame the adapter captures is delivered: filtering is the chip's.
void tfearch_deactivate() {}
void tfearch_post_reset() {}
void tfearch_set_receive_filter(int, int, int, int, int, int) {}
void tfearch_set_mac(const uint8_t[6]) {}
void tfearch_set_hashfilter(const uint32_t[2]) {}

void tfearch_transmit(int, int, int, int, int length, const uint8_t *frame)
{
    // The handle is tested first: without one the table may be empty too, and the call would go
    // through a null pointer.
    if (arch.handle == nullptr || arch.pcap.pcap_sendpacket(arch.handle, frame, length) == -1) {
        log_print_message(arch.log, "WARNING! Could not send packet!");
    }
}

int tfearch_receive(uint8_t *buffer, int *length, int *hashed, int *hash_index, int *rx_ok,
                    int *correct_mac, int *broadcast, int *crc_error)
{
    // The length is rounded up to even on return, so 61 bytes are reported as 62. With an odd
    // capacity of 61 that would be more than the buffer holds.
    if (*length & 1) {
        assertion_failed("the receive buffer's length is even");
    }
    if (arch.handle == nullptr) {
        return 0;
    }
    receive_target target = {buffer, *length, 0, false};
    // Asks for one frame at most, as the buffer has room for one. No frame and a library error
    // both give 0 and leave the outputs unchanged.
    if (arch.pcap.pcap_dispatch(arch.handle, 1, copy_frame,
                                reinterpret_cast<unsigned char *>(&target)) <= 0 ||
        !target.received) {
        return 0;
    }
    *length = (target.copied + 1) & ~1;
    *hashed = 0;
    *hash_index = 0;
    *rx_ok = 1;
    *correct_mac = 0;
    *broadcast = 0;
    *crc_error = 0;
    return 1;
}

void tfearch_set_pcap_table(const tfearch_pcap_table *table)
{
    if (arch.loaded) {
        // The list must be freed before the state is cleared, since freeing needs the old table.
        tfearch_end_adapter_list();
        if (arch.replacement == nullptr) {
            tfearch_host_unload();
        }
    }
    const log_channel log = arch.log;
    arch = {};
    arch.log = log;
    // Only the pointer is stored. The entries are copied at the next load, so the caller's table
    // must live until then.
    arch.replacement = table;
}

const tfearch_pcap_table &tfearch_pcap_entries() { return arch.pcap; }

// A packet-capture library of our own for the tests: one adapter, no frame
// ever waiting, and every frame sent appended to "frames.bin" beside the
// library (the bytes only, frame after frame). Calls are logged. Built in
// variants that lack one entry point (STANDIN_LACKS_<name>).

#include <cstdint>

#include "standin_log.h"

namespace {

struct adapter_entry {
    adapter_entry *next;
    char *name;
    char *description;
    void *addresses;
    uint32_t flags;
};

char adapter_name[] = "standin0";
char adapter_description[] = "Stand-in adapter";
adapter_entry the_adapter = {nullptr, adapter_name, adapter_description, nullptr, 0};
int handle;

void frames_path(char *path, size_t size)
{
    standin_log_path(path, size);
    char *name = std::strstr(path, "calls.log");
    if (name != nullptr) {
        std::snprintf(name, size - size_t(name - path), "frames.bin");
    }
}

}  // namespace

STANDIN_EXPORT void *pcap_open_live(const char *device, int snapshot_length, int promiscuous,
                                    int timeout_ms, char *)
{
    standin_log("pcap_open_live %s %d %d %d", device, snapshot_length, promiscuous, timeout_ms);
    return &handle;
}

STANDIN_EXPORT int pcap_dispatch(void *, int, void *, unsigned char *) { return 0; }

STANDIN_EXPORT int pcap_setnonblock(void *, int nonblocking, char *)
{
    standin_log("pcap_setnonblock %d", nonblocking);
    return 0;
}

STANDIN_EXPORT int pcap_findalldevs(adapter_entry **list, char *)
{
    standin_log("pcap_findalldevs");
    *list = &the_adapter;
    return 0;
}

STANDIN_EXPORT void pcap_freealldevs(adapter_entry *) { standin_log("pcap_freealldevs"); }

STANDIN_EXPORT int pcap_sendpacket(void *, const unsigned char *data, int length)
{
    char path[1024];
    frames_path(path, sizeof path);
    FILE *f = std::fopen(path, "ab");
    if (f != nullptr) {
        std::fwrite(data, 1, static_cast<size_t>(length), f);
        std::fclose(f);
    }
    standin_log("pcap_sendpacket %d", length);
    return 0;
}

#ifndef STANDIN_LACKS_pcap_datalink
STANDIN_EXPORT int pcap_datalink(void *)
{
    standin_log("pcap_datalink");
    return 1;
}
#endif

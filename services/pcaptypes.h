// The few packet-capture library types the back end passes, laid out as
// the library's own (its headers are not at hand for every build).
#pragma once

#include <cstdint>

// An open capture handle.
struct tfearch_pcap;

// One entry of the adapter list.
struct tfearch_pcap_if {
    tfearch_pcap_if *next;
    char *name;
    char *description;  // NULL when the adapter has none
    void *addresses;
    uint32_t flags;
};

// A timeval of two longs: 8 bytes on Windows, 16 on 64-bit Linux, as each
// host's library has it.
struct tfearch_pcap_timeval {
    long tv_sec;
    long tv_usec;
};

struct tfearch_pcap_pkthdr {
    tfearch_pcap_timeval ts;
    uint32_t caplen;  // bytes captured
    uint32_t len;     // bytes on the wire
};

using tfearch_pcap_handler = void (*)(unsigned char *user, const tfearch_pcap_pkthdr *header,
                                      const unsigned char *bytes);

constexpr int TFEARCH_PCAP_ERRBUF_SIZE = 256;

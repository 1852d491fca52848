// The packet-capture back end of the ethernet cartridge: lists the host's
// network adapters, opens one, sends frames and polls for received ones
// without blocking. One implementation serves both builds over the table of
// the library's seven entry points; only how the table is filled differs
// (win32/tfearch.cpp loads "wpcap.dll", posix/tfearch.cpp links libpcap).
// Messages go to the log channel "TFEARCH".
#pragma once

#include "core/log.h"
#include "services/pcaptypes.h"

struct tfearch_pcap_table {
    tfearch_pcap *(*pcap_open_live)(const char *device, int snapshot_length, int promiscuous,
                                    int timeout_ms, char *error);
    int (*pcap_dispatch)(tfearch_pcap *handle, int count, tfearch_pcap_handler callback,
                         unsigned char *user);
    int (*pcap_setnonblock)(tfearch_pcap *handle, int nonblocking, char *error);
    int (*pcap_findalldevs)(tfearch_pcap_if **list, char *error);
    void (*pcap_freealldevs)(tfearch_pcap_if *list);
    int (*pcap_sendpacket)(tfearch_pcap *handle, const unsigned char *data, int length);
    int (*pcap_datalink)(tfearch_pcap *handle);
};

// 1 when the library is usable, else 0: opens "TFEARCH" and loads it.
int tfearch_init();
// 1 once the table is filled (at once when it is already), else 0.
int tfearch_load_pcap();

// 1 with the position on the first adapter, 0 when the library failed or
// listed none (both logged).
int TfeEnumAdapterOpen();
// 1 with new copies (mem_free them) of the adapter's name and description
// ("" when it has none) and the position moved on; 0 at the end.
int tfearch_next_adapter(char **name, char **description);
// Frees the list; 1.
int tfearch_end_adapter_list();

// Opens the adapter of that name, or the first one when none has it (or no
// name is given): 1, or 0 when it cannot be opened or is no Ethernet.
int tfearch_activate(const char *interface_name);
int tfearch_open_adapter(const char *interface_name);
void tfearch_deactivate();
void tfearch_post_reset();
void tfearch_set_receive_filter(int broadcast, int individual, int multicast, int bit8,
                                int promiscuous, int hashed_individual);
void tfearch_set_mac(const uint8_t mac[6]);
void tfearch_set_hashfilter(const uint32_t hash_mask[2]);

// Sends one frame; the chip's four flags are the adapter's business.
void tfearch_transmit(int force, int one_collision, int inhibit_crc, int pad_disable, int length,
                      const uint8_t *frame);
// One waiting frame into the buffer, its length (even, in: the buffer's)
// rounded up to even: 1, or 0 when none waits. Of the flags only "received
// correctly" is set: the chip classifies the frame itself.
int tfearch_receive(uint8_t *buffer, int *length, int *hashed, int *hash_index, int *rx_ok,
                    int *correct_mac, int *broadcast, int *crc_error);

// The host's part: fills the table from the host's library, 1, or logs on
// the channel and gives 0 with the table cleared.
int tfearch_host_load(tfearch_pcap_table *table, log_channel log);
// Gives back what the load took from the host.
void tfearch_host_unload();

// Tests: entry points of their own in place of the host's library (nullptr
// goes back to it); whatever was loaded and listed is dropped first.
void tfearch_set_pcap_table(const tfearch_pcap_table *table);
// The entry points in use (all null before a load).
const tfearch_pcap_table &tfearch_pcap_entries();

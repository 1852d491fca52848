// The packet-capture back end's entry points in the native build: libpcap,
// linked. Its types are the back end's own under other names; the wrappers
// below only convert the pointers.

#include <pcap/pcap.h>

#include <cstddef>

#include "services/tfearch.h"

namespace {

// Pointers to these structures are cast, never copied field by field, so a difference in layout
// must stop the build rather than misread memory.
static_assert(sizeof(tfearch_pcap_if) == sizeof(pcap_if_t));
static_assert(offsetof(tfearch_pcap_if, next) == offsetof(pcap_if_t, next));
static_assert(offsetof(tfearch_pcap_if, name) == offsetof(pcap_if_t, name));
static_assert(offsetof(tfearch_pcap_if, description) == offsetof(pcap_if_t, description));
static_assert(offsetof(tfearch_pcap_if, flags) == offsetof(pcap_if_t, flags));
static_assert(sizeof(tfearch_pcap_pkthdr) == sizeof(pcap_pkthdr));
static_assert(offsetof(tfearch_pcap_pkthdr, caplen) == offsetof(pcap_pkthdr, caplen));
// libpcap may write up to PCAP_ERRBUF_SIZE bytes into an error buffer sized by the back end's
// constant.
static_assert(TFEARCH_PCAP_ERRBUF_SIZE >= PCAP_ERRBUF_SIZE);

pcap_t *native(tfearch_pcap *handle) { return reinterpret_cast<pcap_t *>(handle); }

tfearch_pcap *open_live(const char *device, int snapshot_length, int promiscuous, int timeout_ms,
                        char *error)
{
    return reinterpret_cast<tfearch_pcap *>(
        pcap_open_live(device, snapshot_length, promiscuous, timeout_ms, error));
}

// Carries the back end's callback and its user pointer through libpcap's single user argument, so
// that forward_frame can convert the header type and call on.
struct dispatch_target {
    tfearch_pcap_handler callback;
    unsigned char *user;
};

void forward_frame(unsigned char *user, const pcap_pkthdr *header, const unsigned char *bytes)
{
    auto *target = reinterpret_cast<dispatch_target *>(user);
    target->callback(target->user, reinterpret_cast<const tfearch_pcap_pkthdr *>(header), bytes);
}

int dispatch(tfearch_pcap *handle, int count, tfearch_pcap_handler callback, unsigned char *user)
{
    // A local is enough: pcap_dispatch runs the callback only before it returns and does not keep
    // the pointer.
    dispatch_target target = {callback, user};
    return pcap_dispatch(native(handle), count, forward_frame,
                         reinterpret_cast<unsigned char *>(&target));
}

int setnonblock(tfearch_pcap *handle, int nonblocking, char *error)
{
    return pcap_setnonblock(native(handle), nonblocking, error);
}

int findalldevs(tfearch_pcap_if **list, char *error)
{
    // Success with no devices leaves this null, so a result of 0 does not promise a non-empty
    // list.
    pcap_if_t *found = nullptr;
    const int result = pcap_findalldevs(&found, error);
    *list = reinterpret_cast<tfearch_pcap_if *>(found);
    return result;
}

// Frees the whole list from its head, names and descriptions included; strings needed longer must
// be copied first.
void freealldevs(tfearch_pcap_if *list) { pcap_freealldevs(reinterpret_cast<pcap_if_t *>(list)); }

int sendpacket(tfearch_pcap *handle, const unsigned char *data, int length)
{
    return pcap_sendpacket(native(handle), data, length);
}

int datalink(tfearch_pcap *handle) { return pcap_datalink(native(handle)); }

}  // namespace

// The entries are matched to the table's fields by position, so their order must follow its
// declaration. The functions are linked in and nothing can fail, hence the fixed 1 and the unused
// log channel.
int tfearch_host_load(tfearch_pcap_table *table, log_channel)
{
    *table = {open_live, dispatch, setnonblock, findalldevs, freealldevs, sendpacket, datalink};
    return 1;
}

void tfearch_host_unload() {}

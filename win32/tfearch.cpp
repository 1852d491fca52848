// The packet-capture back end's entry points in the Windows program: the
// optional "wpcap.dll", loaded at run time; without it (or any of its seven
// entry points) the ethernet cartridge has no host adapter.

#include "services/dynlib.h"
#include "services/tfearch.h"

namespace {

dynlib *library = nullptr;

template <typename F>
bool bind(const char *name, F *slot, log_channel log)
{
    if (dynlib_bind(library, name, slot)) {
        return true;
    }
    log_print_message(log, "GetProcAddress %s failed!", name);
    return false;
}

}  // namespace

void tfearch_host_unload()
{
    dynlib_close(library);
    library = nullptr;
}

int tfearch_host_load(tfearch_pcap_table *table, log_channel log)
{
    tfearch_host_unload();
    *table = {};
    library = dynlib_open("wpcap.dll");
    if (library == nullptr) {
        log_print_message(log, "LoadLibrary WPCAP.DLL failed!");
        return 0;
    }
    if (bind("pcap_open_live", &table->pcap_open_live, log) &&
        bind("pcap_dispatch", &table->pcap_dispatch, log) &&
        bind("pcap_setnonblock", &table->pcap_setnonblock, log) &&
        bind("pcap_findalldevs", &table->pcap_findalldevs, log) &&
        bind("pcap_freealldevs", &table->pcap_freealldevs, log) &&
        bind("pcap_sendpacket", &table->pcap_sendpacket, log) &&
        bind("pcap_datalink", &table->pcap_datalink, log)) {
        return 1;
    }
    if (dynlib_close(library) < 0) {
        log_print_message(log, "FreeLibrary WPCAP.DLL failed!");
    }
    library = nullptr;
    *table = {};
    return 0;
}

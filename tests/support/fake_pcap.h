// A packet-capture library of the test's own behind the back end's table:
// a list of adapters, frames waiting to be received, and the frames sent,
// with switches for the failures the back end reports. Nothing reaches the
// host's network.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "services/tfearch.h"

// Stands in for the capture library by filling its function table with static functions that work
// on one current object. The constructor installs the table and the destructor removes it, so only
// one instance may live at a time. Tests queue frames in one container and read sent frames,
// opened names and the count of unfreed lists from others. Since the table's functions take no
// object, they all reach the state through the static pointer.
class FakePcap {
public:
    struct adapter {
        std::string name;
        std::string description;
        // When false, the list node gets a null description instead of an empty string.
        bool has_description = true;
    };
    struct sent_frame {
        std::vector<uint8_t> bytes;
    };

    FakePcap()
    {
        // Set before the table is installed, so no call through it can find a null pointer.
        current_ = this;
        tfearch_set_pcap_table(&table);
    }
    ~FakePcap()
    {
        tfearch_set_pcap_table(nullptr);
        current_ = nullptr;
    }
    FakePcap(const FakePcap &) = delete;
    FakePcap &operator=(const FakePcap &) = delete;

    std::vector<adapter> adapters = {{"eth0", "First adapter"}, {"eth1", "Second adapter"}};
    int findalldevs_result = 0;
    std::string findalldevs_error = "no permission";
    bool open_fails = false;
    int setnonblock_result = 0;
    int datalink = 1;
    int sendpacket_result = 0;

    std::deque<std::vector<uint8_t>> incoming;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> opened;  // adapter names, in order
    int lists_out = 0;                // lists handed out and not freed

private:
    // Any non-null address will do as the handle: the functions here ignore it and never read
    // through it.
    static tfearch_pcap *handle() { return reinterpret_cast<tfearch_pcap *>(&current_); }

    static tfearch_pcap *open_live(const char *device, int, int, int, char *error)
    {
        // A refused open isn't added to the opened names.
        if (current_->open_fails) {
            std::strcpy(error, "cannot open");
            return nullptr;
        }
        current_->opened.emplace_back(device);
        return handle();
    }
    static int dispatch(tfearch_pcap *, int, tfearch_pcap_handler callback, unsigned char *user)
    {
        if (current_->incoming.empty()) {
            return 0;
        }
        // Copied before the pop, so the bytes stay valid for the whole callback even if it changes
        // the queue.
        const std::vector<uint8_t> frame = current_->incoming.front();
        current_->incoming.pop_front();
        tfearch_pcap_pkthdr header{};
        // Both lengths are the full size, so no frame appears cut short.
        header.caplen = header.len = static_cast<uint32_t>(frame.size());
        callback(user, &header, frame.data());
        // One frame per call, whatever count was asked for; an empty queue gives 0.
        return 1;
    }
    static int setnonblock(tfearch_pcap *, int, char *error)
    {
        if (current_->setnonblock_result < 0) {
            std::strcpy(error, "not here");
        }
        return current_->setnonblock_result;
    }
    static int findalldevs(tfearch_pcap_if **list, char *error)
    {
        *list = nullptr;
        if (current_->findalldevs_result < 0) {
            std::strcpy(error, current_->findalldevs_error.c_str());
            return current_->findalldevs_result;
        }
        std::vector<tfearch_pcap_if> &nodes = current_->nodes_;
        // Sized once before linking, because the nodes point at each other inside this vector and
        // a later growth would break the chain. The next call reuses it, which ends the previous
        // list.
        nodes.assign(current_->adapters.size(), tfearch_pcap_if{});
        for (size_t i = 0; i < nodes.size(); i++) {
            const adapter &a = current_->adapters[i];
            // Borrowed from the adapter's string, so the adapters must not change while a list is
            // in use.
            nodes[i].name = const_cast<char *>(a.name.c_str());
            nodes[i].description =
                a.has_description ? const_cast<char *>(a.description.c_str()) : nullptr;
            // With two adapters, node 0 points to node 1 and node 1 ends the list with null.
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        // No adapters is a success with a null list, and it isn't counted as handed out.
        if (!nodes.empty()) {
            *list = nodes.data();
            current_->lists_out++;
        }
        return 0;
    }
    // Only the count changes; the nodes belong to the vector.
    static void freealldevs(tfearch_pcap_if *) { current_->lists_out--; }
    static int sendpacket(tfearch_pcap *, const unsigned char *data, int length)
    {
        // A failed send leaves no trace among the sent frames.
        if (current_->sendpacket_result < 0) {
            return current_->sendpacket_result;
        }
        current_->sent.emplace_back(data, data + length);
        return 0;
    }
    static int datalink_of(tfearch_pcap *) { return current_->datalink; }

    std::vector<tfearch_pcap_if> nodes_;
    static inline FakePcap *current_ = nullptr;

public:
    // The entries are positional and must keep the order of the table's fields.
    static constexpr tfearch_pcap_table table = {open_live,   dispatch,   setnonblock, findalldevs,
                                                 freealldevs, sendpacket, datalink_of};
};

// The packet-capture back end over the host's libpcap. No live adapter is
// opened (that needs capture rights and would capture the host's network):
// the adapter list is the host's own, and the adapter the back end opens is
// a savefile the test wrote.
#include "services/tfearch.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <string>
#include <vector>

#include "core/lib.h"
#include "support/scratch_files.h"

namespace {

// The open entry is a plain function pointer and carries no state, so its input and result pass
// through these two globals: the test sets the path before activating, and open_savefile leaves
// its handle in opened for TearDown.
std::string savefile;
pcap_t *opened = nullptr;

// The table's open entry, opening the savefile whatever the adapter. The
// back end never closes what it opened; the test does.
tfearch_pcap *open_savefile(const char *, int, int, int, char *error)
{
    // On failure this returns null with the reason in error, and TearDown then finds nothing to
    // close.
    opened = pcap_open_offline(savefile.c_str(), error);
    return reinterpret_cast<tfearch_pcap *>(opened);
}

void write_savefile(const std::string &name, const std::vector<std::vector<uint8_t>> &frames)
{
    // A dead handle captures nothing. It supplies the link type and snapshot length for the
    // savefile header.
    pcap_t *dead = pcap_open_dead(DLT_EN10MB, 1700);
    pcap_dumper_t *dumper = pcap_dump_open(dead, name.c_str());
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    for (const std::vector<uint8_t> &frame : frames) {
        pcap_pkthdr header{};
        // Equal lengths mark the frame as not truncated. The timestamp stays zero.
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
        // pcap_dump has the shape of a pcap_loop callback, so the dumper travels as its u_char
        // user argument.
        pcap_dump(reinterpret_cast<u_char *>(dumper), &header, frame.data());
    }
    // Closing flushes the file, which has to be complete before the back end opens it.
    pcap_dump_close(dumper);
    pcap_close(dead);
}

class Libpcap : public ::testing::Test {
protected:
    void SetUp() override
    {
        tfearch_set_pcap_table(nullptr);
        ASSERT_EQ(tfearch_init(), 1);
    }
    void TearDown() override
    {
        tfearch_set_pcap_table(nullptr);
        if (opened != nullptr) {
            pcap_close(opened);
            // Cleared so that the next TearDown does not close the same handle twice.
            opened = nullptr;
        }
    }

    ScratchDir dir_;
    LogCapture log_{dir_.file("log.txt")};
};

TEST_F(Libpcap, ASavefileDeliversItsFramesEvenLengthThenNothing)
{
    std::vector<uint8_t> first(61), second(100);
    for (size_t i = 0; i < first.size(); i++) {
        // The bytes run from 1 to 61, and the second frame's from 0xFF down to 0x9C. None is zero,
        // so the zeroed receive buffer cannot pass for frame data.
        first[i] = static_cast<uint8_t>(i + 1);
    }
    for (size_t i = 0; i < second.size(); i++) {
        second[i] = static_cast<uint8_t>(0xFF - i);
    }
    savefile = dir_.file("frames.pcap");
    write_savefile(savefile, {first, second});
    // A copy with one entry replaced: reading and sending still go through the other entries, on
    // the savefile's handle.
    tfearch_pcap_table table = tfearch_pcap_entries();
    table.pcap_open_live = open_savefile;
    tfearch_set_pcap_table(&table);

    ASSERT_EQ(tfearch_activate(nullptr), 1) << log_.text();
    // libpcap refuses non-blocking mode on a savefile. Activation has returned 1 all the same, so
    // this is a warning and no failure.
    EXPECT_NE(log_.text().find("WARNING: Setting PCAP to non-blocking failed: '"),
              std::string::npos)
        << log_.text();

    uint8_t buffer[1518] = {};
    int length = sizeof buffer;
    // The value 7 is none of the expected results, so an output left unwritten shows up.
    int hashed = 7, hash_index = 7, ok = 7, correct = 7, broadcast = 7, crc = 7;
    ASSERT_EQ(
        tfearch_receive(buffer, &length, &hashed, &hash_index, &ok, &correct, &broadcast, &crc), 1);
    // The odd 61 bytes are rounded up to 62. The comparison below covers the 61 real bytes and
    // leaves the padding byte out.
    EXPECT_EQ(length, 62);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 61), first);
    EXPECT_EQ((std::vector<int>{hashed, hash_index, ok, correct, broadcast, crc}),
              (std::vector<int>{0, 0, 1, 0, 0, 0}));
    // length goes in as the buffer's capacity and comes back as the frame's size, so it is set
    // again before each call.
    length = sizeof buffer;
    ASSERT_EQ(
        tfearch_receive(buffer, &length, &hashed, &hash_index, &ok, &correct, &broadcast, &crc), 1);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 100), second);
    length = sizeof buffer;
    EXPECT_EQ(
        tfearch_receive(buffer, &length, &hashed, &hash_index, &ok, &correct, &broadcast, &crc), 0);

    // A savefile cannot send.
    tfearch_transmit(0, 0, 0, 0, 61, first.data());
    EXPECT_NE(log_.text().find("WARNING! Could not send packet!"), std::string::npos);
}

TEST_F(Libpcap, TheHostsAdapterListHasLoopbackWithAnEmptyDescription)
{
    ASSERT_EQ(TfeEnumAdapterOpen(), 1) << log_.text();
    std::vector<std::pair<std::string, std::string>> adapters;
    char *name = nullptr;
    char *description = nullptr;
    while (tfearch_next_adapter(&name, &description)) {
        adapters.emplace_back(name, description);
        // The caller owns both strings, so they are copied into the list and freed on each turn.
        mem_free(name);
        mem_free(description);
    }
    EXPECT_EQ(tfearch_end_adapter_list(), 1);
    bool loopback = false;
    for (const auto &a : adapters) {
        if (a.first == "lo") {
            loopback = true;
            // The pair was built from a char pointer, which must not be null, so a missing
            // description has to arrive as an empty string.
            EXPECT_EQ(a.second, "");
        }
    }
    EXPECT_TRUE(loopback);
}

}  // namespace

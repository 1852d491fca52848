// The packet-capture back end over a library of the test's own: choosing
// the adapter, and each way listing or opening one fails.
#include "services/tfearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lib.h"
#include "support/fake_pcap.h"
#include "support/scratch_files.h"

namespace {

// Members are built in this order, and log_ needs the path from dir_, so dir_ must stay first.
// SetUp runs after all three exist, so the fake library is in place before tfearch_init is called.
// Destruction goes the other way, which ends the log capture before its directory goes.
class Tfearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tfearch_init(), 1); }
    // Matches part of the text, so a line may carry a prefix. It also finds messages from earlier
    // in the same test, which is why each failure case below expects its own message.
    bool logged(const std::string &line) { return log_.text().find(line) != std::string::npos; }

    ScratchDir dir_;
    LogCapture log_{dir_.file("log.txt")};
    FakePcap pcap_;
};

TEST_F(Tfearch, TheNamedAdapterOpensElseTheFirst)
{
    // Only a name that is in the list selects its adapter; an unknown, null or empty name falls
    // back to the first, eth0.
    const struct {
        const char *name;
        const char *opened;
    } cases[] = {{"eth1", "eth1"}, {"eth9", "eth0"}, {nullptr, "eth0"}, {"", "eth0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
        // The fake adds to this list at each open, so the previous case must be cleared out.
        pcap_.opened.clear();
        ASSERT_EQ(tfearch_activate(c.name), 1);
        EXPECT_EQ(pcap_.opened, std::vector<std::string>{c.opened});
        EXPECT_EQ(pcap_.lists_out, 0) << "the list is freed";
    }
}

TEST_F(Tfearch, EveryFailureOfListingOrOpeningIsLogged)
{
    // Each set_up breaks one step of activation, in the order listing, opening, checking the link
    // type, setting non-blocking mode. The last is only a warning: activation still returns 1.
    const struct {
        const char *what;
        void (*set_up)(FakePcap &);
        int result;
        const char *message;
    } cases[] = {
        {"listing fails", [](FakePcap &p) { p.findalldevs_result = -1; }, 0,
         "ERROR in TfeEnumAdapterOpen: pcap_findalldevs: 'no permission'"},
        {"no adapters", [](FakePcap &p) { p.adapters.clear(); }, 0,
         "ERROR in TfeEnumAdapterOpen, finding all pcap devices - Do we have the necessary "
         "privilege rights?"},
        {"open fails", [](FakePcap &p) { p.open_fails = true; }, 0,
         "ERROR opening adapter: 'cannot open'"},
        {"no Ethernet", [](FakePcap &p) { p.datalink = 2; }, 0,
         "ERROR: TFE works only on Ethernet networks."},
        {"blocking only", [](FakePcap &p) { p.setnonblock_result = -1; }, 1,
         "WARNING: Setting PCAP to non-blocking failed: 'not here'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case keeps one case's failure switches out of the next.
        FakePcap fake;
        c.set_up(fake);
        EXPECT_EQ(tfearch_activate("eth0"), c.result);
        EXPECT_TRUE(logged(c.message)) << log_.text();
        // The adapter list must be released on the failure paths as well.
        EXPECT_EQ(fake.lists_out, 0);
    }
}

TEST_F(Tfearch, AnAdapterWithoutDescriptionIsListedWithAnEmptyOne)
{
    pcap_.adapters = {{"lo", "", false}};
    ASSERT_EQ(TfeEnumAdapterOpen(), 1);
    char *name = nullptr;
    char *description = nullptr;
    // Both strings belong to the caller, who frees them with mem_free. The description is an empty
    // string, not null, so it can be printed and freed like any other.
    ASSERT_EQ(tfearch_next_adapter(&name, &description), 1);
    EXPECT_STREQ(name, "lo");
    EXPECT_STREQ(description, "");
    mem_free(name);
    mem_free(description);
    // A result of 0 ends the list and hands out nothing new to free; the pointers still hold the
    // strings freed above.
    EXPECT_EQ(tfearch_next_adapter(&name, &description), 0);
    tfearch_end_adapter_list();
}

TEST_F(Tfearch, FramesArriveOneAPollAndFailedSendsAreLogged)
{
    ASSERT_EQ(tfearch_activate(nullptr), 1);
    pcap_.incoming.push_back(std::vector<uint8_t>(2000, 0x11));
    uint8_t buffer[1518];
    // The length goes in as the size of the buffer and comes back as the bytes stored, so a
    // 2000-byte frame yields 1518.
    int length = sizeof buffer;
    int f[6];
    ASSERT_EQ(tfearch_receive(buffer, &length, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]), 1);
    EXPECT_EQ(length, 1518) << "cut to the buffer";
    // The queue held one frame, so the second poll returns 0 at once.
    EXPECT_EQ(tfearch_receive(buffer, &length, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]), 0);
    const uint8_t frame[60] = {1, 2, 3};
    tfearch_transmit(1, 1, 1, 1, 60, frame);
    ASSERT_EQ(pcap_.sent.size(), 1u);
    EXPECT_EQ(pcap_.sent[0].size(), 60u);
    pcap_.sendpacket_result = -1;
    // Transmit returns no status; a failed send shows only in the log.
    tfearch_transmit(0, 0, 0, 0, 60, frame);
    EXPECT_TRUE(logged("WARNING! Could not send packet!"));
}

}  // namespace

// The packet-capture back end of the Windows program over the stand-in
// "wpcap.dll": loading it, a library that is missing or incomplete, and the
// ethernet cartridge without it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cart/tfe.h"
#include "core/lib.h"
#include "services/tfearch.h"
#include "support/cartridge_fixture.h"
#include "support/standin_libraries.h"

namespace {

// Each test starts and ends with the entry table set to null, so a library loaded by one test
// cannot satisfy the next and every load is seen in the open and close counts.
class Wpcap : public CartridgeFixture {
protected:
    void SetUp() override
    {
        CartridgeFixture::SetUp();
        tfearch_set_pcap_table(nullptr);
    }
    void TearDown() override
    {
        tfearch_set_pcap_table(nullptr);
        CartridgeFixture::TearDown();
    }
    bool logged(const std::string &line) { return log_text().find(line) != std::string::npos; }

    // Built from the base fixture's dir_, which exists by then because base classes are
    // constructed before members.
    StandinLibraries libraries{dir_};
};

TEST_F(Wpcap, WithoutTheLibraryThereIsNoPacketCapture)
{
    EXPECT_EQ(tfearch_init(), 0);
    EXPECT_TRUE(logged("LoadLibrary WPCAP.DLL failed!")) << log_text();
    EXPECT_EQ(TfeEnumAdapterOpen(), 0);
}

TEST_F(Wpcap, ALibraryLackingAnEntryPointIsFreedAgain)
{
    // The variant is installed under the name the program loads, so opening succeeds and the
    // failure comes later, at the lookup of pcap_datalink.
    libraries.install("wpcap_no_datalink", "wpcap.dll");
    EXPECT_EQ(tfearch_init(), 0);
    EXPECT_TRUE(logged("GetProcAddress pcap_datalink failed!")) << log_text();
    EXPECT_EQ(libraries.opens, 1);
    EXPECT_EQ(libraries.closes, 1);
    EXPECT_EQ(tfearch_pcap_entries().pcap_open_live, nullptr) << "every entry is cleared";
}

TEST_F(Wpcap, TheLibraryListsAndOpensItsAdapter)
{
    libraries.install("wpcap", "wpcap.dll");
    ASSERT_EQ(tfearch_init(), 1);
    // A second load reports success from the table already filled; the open count below stays at
    // 1.
    EXPECT_EQ(tfearch_load_pcap(), 1);
    EXPECT_EQ(libraries.opens, 1) << "loaded once";
    ASSERT_EQ(TfeEnumAdapterOpen(), 1);
    char *name = nullptr;
    char *description = nullptr;
    ASSERT_EQ(tfearch_next_adapter(&name, &description), 1);
    EXPECT_STREQ(name, "standin0");
    EXPECT_STREQ(description, "Stand-in adapter");
    // Both strings belong to the caller once tfearch_next_adapter has returned 1.
    mem_free(name);
    mem_free(description);
    EXPECT_EQ(tfearch_next_adapter(&name, &description), 0);
    EXPECT_EQ(tfearch_end_adapter_list(), 1);
    // The name matches no adapter, yet activation succeeds: the log below shows standin0 being
    // opened. The first find and free pair comes from the listing above, the second pair encloses
    // the activation.
    EXPECT_EQ(tfearch_activate("none such"), 1);
    EXPECT_EQ(libraries.calls(),
              (std::vector<std::string>{"pcap_findalldevs", "pcap_freealldevs", "pcap_findalldevs",
                                        "pcap_open_live standin0 1700 1 20", "pcap_setnonblock 1",
                                        "pcap_datalink", "pcap_freealldevs"}));
}

// "-tfe" on a machine without the library: the cartridge stays off and the
// key says why.
TEST_F(Wpcap, TheCartridgeStaysOffWithoutTheLibrary)
{
    ASSERT_EQ(tfe_resources_init(), 0);
    ASSERT_EQ(tfe_cmdline_options_init(), 0);
    ASSERT_EQ(resource_set_factory_defaults(), 0);
    // The option itself is accepted without the library; it is the state after tfe_init that shows
    // the cartridge off.
    ASSERT_EQ(option("-tfe"), 0);
    tfe_init();
    // The results of the reads are not tested, but a read that stored nothing would still fail: -1
    // is not 1, and the 1 left over is not 0.
    int value = -1;
    resource_get_value("ETHERNET_DISABLED", &value);
    EXPECT_EQ(value, 1);
    resource_get_value("ETHERNET_ACTIVE", &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(tfe_is_enabled(), 0);
    tfe_shutdown();
    tfe_resources_shutdown();
}

}  // namespace

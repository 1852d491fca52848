// The RAM expansion unit: its registers and transfers on the memory map,
// its image file and its snapshot module.
#include "c64/cart/reu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "support/cartridge_fixture.h"

namespace {

// The register helpers call reu_store() and reu_read() directly, so they work even while the map
// shows RAM at $DF00. They are static so that the captureless lambdas of the case table can use
// them.
class Reu : public CartridgeFixture {
protected:
    void SetUp() override
    {
        CartridgeFixture::SetUp();
        // The resources are registered first, then given their defaults, and only then does
        // reu_init() run. A failed assertion here skips the test body, but TearDown() still runs.
        ASSERT_EQ(reu_resources_init(), 0);
        ASSERT_EQ(reu_cmdline_options_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        reu_init();
        all_ram();
    }

    void TearDown() override
    {
        reu_shutdown();
        reu_resources_shutdown();
        CartridgeFixture::TearDown();
    }

    // The processor port's configuration: RAM everywhere, or with I/O.
    static void select(uint8_t data)
    {
        // With direction $2F the three lowest port bits are outputs and pick the map: $34 ends in
        // binary 100 and shows RAM everywhere, $35 ends in 101 and shows I/O.
        mem_pport.dir = 0x2F;
        mem_pport.data = data;
        // The port fields were written directly, so the memory code has to be told to work out the
        // map again.
        mem_pla_config_changed();
    }
    static void all_ram() { select(0x34); }

    static int key(const char *name)
    {
        int value = -1;
        resource_get_value(name, &value);
        return value;
    }

    // Sets up a transfer and stores the command (bit 4 set: at once).
    static void program(uint16_t host, uint32_t reu_address, unsigned length, uint8_t command,
                        uint8_t control = 0, uint8_t mask = 0)
    {
        // The command goes last because with bit 4 set the transfer starts within that store,
        // using what the other registers hold by then. The length is cut to 16 bits, and 0 stands
        // for 65536.
        reu_store(2, host & 0xFF);
        reu_store(3, host >> 8);
        reu_store(4, reu_address & 0xFF);
        reu_store(5, (reu_address >> 8) & 0xFF);
        reu_store(6, (reu_address >> 16) & 0xFF);
        reu_store(7, length & 0xFF);
        reu_store(8, (length >> 8) & 0xFF);
        reu_store(9, mask);
        reu_store(10, control);
        reu_store(1, command);
    }
    // The commands: bit 7 execute, bit 4 without waiting for $FF00.
    static constexpr uint8_t TO_REU = 0x90, TO_HOST = 0x91, SWAP = 0x92, VERIFY = 0x93;

    static unsigned length_register() { return reu_read(7) | reu_read(8) << 8; }
    static uint32_t reu_address_register()
    {
        // The upper five bits of the bank register read as ones, so they are masked off: a reading
        // of $F9 gives bank 1.
        return reu_read(4) | reu_read(5) << 8 | (reu_read(6) & 7u) << 16;
    }
    static bool irq_pending() { return (interrupt_pending(maincpu_int_status) & IK_IRQ) != 0; }

    static void fill(uint16_t at, size_t count, uint8_t salt)
    {
        for (size_t i = 0; i < count; i++) {
            // Steps of 7 make neighbours differ, and the pattern repeats only after 256 bytes, so
            // a copy shifted by one byte shows. Salt 1 gives 1, 8, 15, 22.
            mem_ram[(at + i) & 0xFFFF] = static_cast<uint8_t>(i * 7 + salt);
        }
    }

    // Turns the unit on and clears what the reset left in the status.
    void enable()
    {
        ASSERT_EQ(resource_set_value("REU", 1), 0) << log_text();
        // The read clears status bits 5 to 7, so later checks see what the test's own transfers
        // set.
        reu_read(0);
    }

    std::vector<uint8_t> file_bytes(const std::string &path) { return read_bytes(path); }
};

struct register_case {
    const char *what;
    std::function<void()> run;
};

TEST_F(Reu, RegistersAndTransfersBehaveAsTheControllerDoes)
{
    const register_case cases[] = {
        {"after a reset the status reads $50, then $10",
         [] {
             // enable() has already read the status, so another reset is needed to see bit 6 set.
             // The first read then drops it, turning $50 into $10.
             reu_reset();
             EXPECT_EQ(reu_read(0), 0x50);
             EXPECT_EQ(reu_read(0), 0x10);
             EXPECT_EQ(reu_read(1), 0x4A);
             EXPECT_EQ(reu_read(6), 0xF8);
             EXPECT_EQ(reu_read(9), 0x1F);
             EXPECT_EQ(reu_read(10), 0x3F);
             EXPECT_EQ(reu_read(11), 0xFF);
         }},
        {"length 0 moves 65536 bytes",
         [] {
             fill(0x0000, 0x10000, 3);
             const CLOCK start = maincpu_clk;
             program(0x0000, 0x000000, 0, TO_REU);
             EXPECT_EQ(maincpu_clk - start, 0x10000u);
             // The length register stops at 1, not 0, after a complete block, while the REU
             // address ends one past the last byte.
             EXPECT_EQ(length_register(), 1u);
             EXPECT_EQ(reu_address_register(), 0x010000u);
             EXPECT_EQ(reu_read(0) & 0x40, 0x40);
             program(0x0000, 0x000000, 0, VERIFY);
             EXPECT_EQ(reu_read(0) & 0x60, 0x40) << "every byte matched";
             // A mismatch on the very last byte sets the fault bit 5 without the end-of-block bit
             // 6, hence $20 and not $60.
             mem_ram[0xFFFF] ^= 1;
             program(0x0000, 0x000000, 0, VERIFY);
             EXPECT_EQ(reu_read(0) & 0x60, 0x20) << "the last byte was moved too";
         }},
        {"a fixed computer address fills one byte",
         [] {
             fill(0xC100, 16, 0x40);
             program(0xC100, 0x000200, 16, TO_REU);
             mem_ram[0xC000] = mem_ram[0xC001] = 0;
             // Control $80 holds the computer address still, so sixteen bytes land in $C000 one
             // after another and the last, which came from $C10F, remains. The REU address still
             // counts up.
             program(0xC000, 0x000200, 16, TO_HOST, 0x80);
             EXPECT_EQ(mem_ram[0xC000], mem_ram[0xC10F]);
             EXPECT_EQ(mem_ram[0xC001], 0);
             EXPECT_EQ(reu_read(2) | reu_read(3) << 8, 0xC000) << "the fixed address stays";
             EXPECT_EQ(reu_address_register(), 0x000210u);
         }},
        {"a command without bit 4 waits for a store to $FF00",
         [] {
             fill(0x2000, 64, 9);
             program(0x2000, 0x000300, 8, 0x80);
             const CLOCK start = maincpu_clk;
             // Both stores come after the command and still take effect: 32 bytes from $2010 end
             // at $2030.
             reu_store(7, 32);
             reu_store(2, 0x10);
             EXPECT_EQ(maincpu_clk, start) << "nothing moved yet";
             EXPECT_EQ(reu_read(1) & 0x80, 0x80);
             // This goes through the memory map because the store itself is the trigger; writing
             // to mem_ram would bypass it.
             mem_store(0xFF00, 0x00);
             EXPECT_EQ(maincpu_clk - start, 32u) << "the length stored in between counts";
             EXPECT_EQ(reu_read(1) & 0x80, 0);
             EXPECT_EQ(reu_read(2) | reu_read(3) << 8, 0x2030);
             mem_store(0xFF00, 0x00);
             EXPECT_EQ(maincpu_clk - start, 32u) << "once only";
         }},
        {"the clock advances by the length, twice for a swap",
         [] {
             // The order matters: the first transfer makes both sides equal and the next two keep
             // them so, which lets the verify run over all 100 bytes instead of stopping at a
             // difference.
             const uint8_t commands[] = {TO_REU, TO_HOST, SWAP, VERIFY};
             const CLOCK expected[] = {100, 100, 200, 100};
             for (int i = 0; i < 4; i++) {
                 const CLOCK start = maincpu_clk;
                 program(0x4000, 0x001000, 100, commands[i]);
                 EXPECT_EQ(maincpu_clk - start, expected[i]) << "command " << i;
             }
         }},
        {"a swap exchanges both sides",
         [] {
             fill(0x5000, 4, 1);
             program(0x5000, 0x002000, 4, TO_REU);
             // The unit now holds 1, 8, 15, 22 and the computer $80, $87, $8E, $95, so the second
             // byte tells which side it came from.
             fill(0x5000, 4, 0x80);
             program(0x5000, 0x002000, 4, SWAP);
             EXPECT_EQ(mem_ram[0x5001], 8);
             program(0x6000, 0x002000, 4, TO_HOST);
             EXPECT_EQ(mem_ram[0x6001], 0x87);
         }},
        {"verifying 16 bytes that differ at byte 5 sets the fault bit and leaves length 10",
         [] {
             fill(0x7000, 16, 5);
             program(0x7000, 0x003000, 16, TO_REU);
             mem_ram[0x7005] ^= 0xFF;
             program(0x7000, 0x003000, 16, VERIFY);
             EXPECT_EQ(reu_read(0) & 0xE0, 0x20);
             // Bytes 0 to 5 were compared, six in all, which leaves 16 - 6 = 10 and puts the
             // address at $7006.
             EXPECT_EQ(length_register(), 10u);
             EXPECT_EQ(reu_read(2) | reu_read(3) << 8, 0x7006) << "past the failing byte";
             EXPECT_FALSE(irq_pending());
         }},
        {"$DF09 = $C0 raises the interrupt at the end of a block; reading the status drops it",
         [] {
             program(0x7000, 0x003000, 4, TO_REU, 0, 0xC0);
             // This has to be checked before the status is read, since that read drops the line
             // together with status bits 6 and 7.
             EXPECT_TRUE(irq_pending());
             EXPECT_EQ(reu_read(0) & 0xC0, 0xC0);
             EXPECT_FALSE(irq_pending());
             EXPECT_EQ(reu_read(0) & 0xE0, 0);
         }},
        {"autoload keeps the registers",
         [] {
             // Command bit 5 asks for autoload. Without it the registers would end at $7004,
             // $003004 and length 1.
             program(0x7000, 0x003000, 4, TO_REU | 0x20);
             EXPECT_EQ(reu_read(2) | reu_read(3) << 8, 0x7000);
             EXPECT_EQ(reu_address_register(), 0x003000u);
             EXPECT_EQ(length_register(), 4u);
         }},
        {"a store to the high byte brings the low byte back to its latch",
         [] {
             reu_store(2, 0x12);
             reu_store(3, 0x34);
             program(0x7000, 0x003000, 4, TO_REU);
             // The transfer left the address at $7004. Storing the high byte reloads the low byte
             // from its latch, which program() set to $00, so the $04 is lost.
             reu_store(3, 0x70);
             EXPECT_EQ(reu_read(2), 0x00) << "the latch holds the last low byte stored";
         }},
    };
    for (const register_case &c : cases) {
        SCOPED_TRACE(c.what);
        enable();
        c.run();
        ASSERT_EQ(resource_set_value("REU", 0), 0);
        // Cleared by hand so that an interrupt left by one case cannot show up in irq_pending()
        // during the next.
        maincpu_int_status->global_pending_int &= ~IK_IRQ;
    }
}

TEST_F(Reu, ASmallUnitWrapsBanksAndAddresses)
{
    ASSERT_EQ(resource_set_value("REUsize", 128), 0);
    enable();
    // The reset brings back bit 6, which enable() cleared. Bit 4, which the default 512 KB unit
    // shows, is missing at this size.
    reu_reset();
    EXPECT_EQ(reu_read(0), 0x40) << "under 256 KB";
    fill(0x3000, 4, 0x21);
    program(0x3000, 0x050000, 4, TO_REU);
    // The unit has two banks of 64 KB, so bank 5 becomes 5 & 1 = 1 and the register reads $F8 | 1
    // = $F9.
    EXPECT_EQ(reu_read(6), 0xF9) << "bank 5 is bank 1";
    program(0x3100, 0x010000, 4, TO_HOST);
    EXPECT_EQ(mem_ram[0x3102], mem_ram[0x3002]);
    // The last byte of the unit is followed by its first.
    program(0x3000, 0x01FFFE, 4, TO_REU);
    // $01FFFE + 4 = $020002, which wraps at 128 KB to $000002.
    EXPECT_EQ(reu_address_register(), 0x000002u);
}

TEST_F(Reu, ATransferOverItsOwnRegistersStartsNoSecondOne)
{
    enable();
    // Sixteen bytes for $DF00-$DF0F whose second is a command "at once".
    for (int i = 0; i < 16; i++) {
        mem_ram[0x4000 + i] = 0;
    }
    mem_ram[0x4001] = 0x91;
    program(0x4000, 0x000000, 16, TO_REU);
    // I/O is mapped only after the bytes are in the unit, so that the second transfer stores into
    // the registers and its second byte, $91, reaches the command register.
    select(0x35);
    const CLOCK start = maincpu_clk;
    program(0xDF00, 0x000000, 16, TO_HOST);
    // A nested transfer would have moved the clock on by more than these 16 cycles.
    EXPECT_EQ(maincpu_clk - start, 16u);
    all_ram();
}

TEST_F(Reu, TheImageIsCreatedWhenMissingAndNeverWipedWhenItDoesNotFit)
{
    const std::string image = dir_.file("reu.img");
    ASSERT_EQ(resource_set_value("REUfilename", image.c_str()), 0);
    enable();
    EXPECT_NE(log_text().find("Creating REU image " + image + "."), std::string::npos)
        << log_text();
    EXPECT_EQ(file_bytes(image).size(), 512u * 1024u);

    // What a program leaves in the unit is written when it goes off.
    fill(0x1000, 256, 0x33);
    program(0x1000, 0x000100, 256, TO_REU);
    ASSERT_EQ(resource_set_value("REU", 0), 0);
    std::vector<uint8_t> bytes = file_bytes(image);
    ASSERT_EQ(bytes.size(), 512u * 1024u);
    // The image is a plain copy of the unit's memory, so byte 17 of the block sits at file offset
    // $111.
    EXPECT_EQ(bytes[0x100 + 17], mem_ram[0x1000 + 17]);
    // And read back when it comes on.
    enable();
    program(0x9000, 0x000100, 256, TO_HOST);
    EXPECT_EQ(mem_ram[0x9000 + 200], mem_ram[0x1000 + 200]);

    // A size change while on recreates the image at the new size.
    ASSERT_EQ(resource_set_value("REUsize", 256), 0) << log_text();
    EXPECT_EQ(file_bytes(image).size(), 256u * 1024u);
    ASSERT_EQ(resource_set_value("REU", 0), 0);

    // An image of another size is left alone and the unit stays off.
    ASSERT_EQ(resource_set_value("REUsize", 1024), 0);
    // The file still has 256 KB while the unit now wants 1024 KB. The log is restarted because the
    // earlier "Creating" message would spoil the check below.
    restart_log();
    const std::vector<uint8_t> before = file_bytes(image);
    EXPECT_EQ(option("-reu"), -1);
    EXPECT_EQ(key("REU"), 0);
    EXPECT_EQ(file_bytes(image), before);
    EXPECT_NE(log_text().find("Reading REU image " + image + " failed."), std::string::npos);
    EXPECT_EQ(log_text().find("Creating"), std::string::npos) << log_text();
    EXPECT_EQ(mem_read(0xDF00), mem_ram[0xDF00]) << "no unit answers";
}

TEST_F(Reu, ANewNameThatDoesNotLoadIsRefusedWhileOn)
{
    const std::string first = dir_.file("first.img");
    // No unit has 1000 bytes, so this image cannot load; the $EE filling shows whether the file
    // was overwritten.
    const std::string bad = file("bad.img", std::vector<uint8_t>(1000, 0xEE));
    ASSERT_EQ(resource_set_value("REUfilename", first.c_str()), 0);
    enable();
    fill(0x1000, 16, 0x55);
    program(0x1000, 0x000000, 16, TO_REU);
    EXPECT_EQ(resource_set_value("REUfilename", bad.c_str()), -1);
    const char *name = nullptr;
    ASSERT_EQ(resource_get_value("REUfilename", &name), 0);
    EXPECT_EQ(std::string(name), first);
    EXPECT_EQ(file_bytes(bad), std::vector<uint8_t>(1000, 0xEE));
    program(0x2000, 0x000000, 16, TO_HOST);
    EXPECT_EQ(mem_ram[0x2003], mem_ram[0x1003]) << "the contents stay";
    EXPECT_EQ(resource_set_value("REUsize", 100), -1);
    EXPECT_NE(log_text().find("Unknown REU size 100."), std::string::npos);
}

class ReuSnapshot : public Reu {
protected:
    std::string path() { return dir_.file("reu.vsf"); }

    // Gives -1 when the file cannot be created or closed, otherwise the module writer's result.
    // The snapshot is closed even if the module failed.
    int write()
    {
        snapshot *s = snapshot_create(path().c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return -1;
        }
        const int result = reu_write_snapshot(s);
        return snapshot_close(s) < 0 ? -1 : result;
    }
    int read()
    {
        uint8_t major = 0, minor = 0;
        snapshot *s = snapshot_open(path().c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -1;
        }
        const int result = reu_read_snapshot(s);
        snapshot_close(s);
        return result;
    }
    // A module of the given version holding only a size and registers.
    void write_forged(int major, uint32_t size_kb)
    {
        snapshot *s = snapshot_create(path().c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module *m = snapshot_module_create(s, "REU1764", major, 0);
        ASSERT_NE(m, nullptr);
        snapshot_module_write_dword(m, size_kb);
        // Far fewer bytes follow than a 512 KB module would need. The value $AA would show in the
        // unit if a refused module were read that far.
        const std::vector<uint8_t> bytes(16 + 4096, 0xAA);
        snapshot_module_write_byte_array(m, bytes.data(), bytes.size());
        snapshot_module_close(m);
        snapshot_close(s);
    }
};

TEST_F(ReuSnapshot, TheModuleRoundTripsSizeRegistersAndMemory)
{
    ASSERT_EQ(resource_set_value("REUsize", 256), 0);
    enable();
    fill(0x1000, 64, 0x11);
    // The status is left unread, so the interrupt is still pending when the module is written.
    // Bank 3 is the last one of a 256 KB unit.
    program(0x1000, 0x030000, 64, TO_REU, 0, 0xC0);
    ASSERT_EQ(write(), 0);
    // The unit, its size and the interrupt are all changed before the read, so what is found
    // afterwards comes from the snapshot.
    ASSERT_EQ(resource_set_value("REU", 0), 0);
    ASSERT_EQ(resource_set_value("REUsize", 2048), 0);
    maincpu_int_status->global_pending_int &= ~IK_IRQ;

    ASSERT_EQ(read(), 0) << log_text();
    EXPECT_EQ(key("REU"), 1);
    EXPECT_EQ(key("REUsize"), 256);
    EXPECT_EQ(reu_address_register(), 0x030040u);
    EXPECT_TRUE(irq_pending()) << "the line follows status bit 7";
    program(0x2000, 0x030000, 64, TO_HOST);
    EXPECT_EQ(mem_ram[0x2000 + 63], mem_ram[0x1000 + 63]);
}

TEST_F(ReuSnapshot, AModuleOfAnotherMajorOrSizeIsRefusedBeforeAnyMemoryIsRead)
{
    struct refused_case {
        int major;
        uint32_t size_kb;
        const char *message;
    };
    // The first row has a valid size and fails by its version alone; the others have the right
    // version and a bad size.
    const refused_case cases[] = {
        {1, 512, "Major version 1 not valid; should be 0."},
        {0, 0, "Size 0 in snapshot not supported."},
        {0, 100, "Size 100 in snapshot not supported."},
        {0, 3000, "Size 3000 in snapshot not supported."},
        {0, 32768, "Size 32768 in snapshot not supported."},
    };
    enable();
    // Byte 7 becomes 7 * 7 + $77 = $A8, which differs from the $AA in the forged module.
    fill(0x1000, 16, 0x77);
    program(0x1000, 0x000000, 16, TO_REU);
    for (const refused_case &c : cases) {
        SCOPED_TRACE(c.message);
        write_forged(c.major, c.size_kb);
        restart_log();
        EXPECT_EQ(read(), -1);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        EXPECT_EQ(key("REUsize"), 512);
        program(0x2000, 0x000000, 16, TO_HOST);
        EXPECT_EQ(mem_ram[0x2007], mem_ram[0x1007]) << "the unit's memory is untouched";
    }
}

}  // namespace

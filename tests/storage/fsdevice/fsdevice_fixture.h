// The file-system device behind the KERNAL serial traps, units 8 to 11 on a
// scratch tree: "root" is unit 8's directory, "outside" a file beside it.
// The helpers send the byte sequences of the KERNAL's OPEN, LOAD, SAVE and
// command channel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/resources.h"
#include "core/traps.h"
#include "core/util.h"
#include "core/zfile.h"
#include "services/storage.h"
#include "storage/attach.h"
#include "storage/diskimage/diskimage.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialtraps.h"
#include "storage/vdrive/vdrive.h"
#include "support/scratch_files.h"

// Starts the emulated memory, traps, serial bus and drives for each test and calls the trap
// handlers directly, without running any CPU code. atn(), send() and receive() pass one byte each
// through $95 or the accumulator; open(), close(), save(), load() and command() string them
// together into bus sequences and report through the status byte at $90. That state is global, so
// the helpers can be static, and TearDown() has to shut it all down again. A channel opened by a
// test stays in use until close() is called with the same secondary address and unit.
class FsDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_build_config_tables();
        mem_pla_config_changed();
        // The registers are global and would otherwise carry values over from the test before.
        maincpu_registers = cpu_registers{};
        // The ROM must hold the bytes the trap definitions list before serial_init() is given
        // those definitions.
        set_kernal_trap_bytes();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(trap_register_resources(), 0);
        ASSERT_EQ(attach_resources_init(), 0);
        ASSERT_EQ(fsdevice_resources_init(), 0);
        // Comes after the registrations, so that the registered resources get their defaults, and
        // before the settings below, which it would overwrite.
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("VirtualDevices", 1), 0);
        trap_table_init();
        serial_devices_init();
        ASSERT_EQ(serial_init(c64_serial_traps), 0);
        serial_iec_devices_init(0xA4);
        disk_image_init();
        vdrive_init();
        attach_init();
        // The directory is created before the resource that names it is set.
        std::filesystem::create_directories(root);
        write_bytes(outside, {'O', 'U', 'T'});
        ASSERT_EQ(resource_set_value("FSDevice8Dir", root.string().c_str()), 0);
        // Compared in TearDown(): the device may move a unit's directory, but the working
        // directory of the process must stay where it was.
        start_dir = fs_current_dir();
        mem_store(0x90, 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(fs_current_dir(), start_dir);
        attach_detach_all_at_exit();
        attach_shutdown();
        serial_shutdown();
        realdevice_shutdown();
        trap_table_shutdown();
        resource_free_registry();
        fsdevice_resources_shutdown();
        zfile_shutdown();
    }

    static void set_kernal_trap_bytes()
    {
        // Fills the 8 KB with $EA, the NOP opcode, then places three check bytes at each trap
        // address. Masking with $1FFF turns a CPU address into a ROM offset, so $E123 becomes
        // $0123. Both ROM copies get the same bytes, and the list ends at the entry without a
        // function.
        for (int i = 0; i < 0x2000; i++) {
            mem_kernal_rom[i] = mem_kernal_trap_rom[i] = 0xEA;
        }
        for (const trap_definition *t = c64_serial_traps; t->func != nullptr; t++) {
            for (int i = 0; i < 3; i++) {
                mem_kernal_rom[(t->address + i) & 0x1FFF] =
                    mem_kernal_trap_rom[(t->address + i) & 0x1FFF] = t->check[i];
            }
        }
    }

    // Sends a byte as a bus command. $95 is where the KERNAL keeps the byte to go out, and a
    // result of 1 means that the trap took the call. A failed ASSERT leaves this helper only, so
    // the calling test runs on.
    static void atn(uint8_t byte)
    {
        mem_store(0x95, byte);
        ASSERT_EQ(serial_trap_on_atn(), 1);
    }
    static void send(uint8_t byte)
    {
        mem_store(0x95, byte);
        ASSERT_EQ(serial_trap_on_send_byte(), 1);
    }
    // The trap returns its byte in the accumulator. EXPECT is used because the function has a
    // result to return.
    static uint8_t receive()
    {
        EXPECT_EQ(serial_trap_on_receive_byte(), 1);
        return maincpu_registers.a;
    }
    static uint8_t status() { return mem_read(0x90); }
    // The unit is merged into the command's low bits: LISTEN for unit 8 is $28, TALK is $48.
    static uint8_t listen(unsigned int unit) { return static_cast<uint8_t>(0x20 | unit); }
    static uint8_t talk(unsigned int unit) { return static_cast<uint8_t>(0x40 | unit); }

    // OPEN as the KERNAL sends it; the status it leaves in $90.
    static uint8_t open(const std::string &name, uint8_t sa, unsigned int unit = 8)
    {
        mem_store(0x90, 0);
        atn(listen(unit));
        atn(static_cast<uint8_t>(0xF0 | sa));
        for (char c : name) {
            send(static_cast<uint8_t>(c));
        }
        atn(0x3F);
        return status();
    }
    // Leaves $90 uncleared, so a caller that wants the status of its transfer has to read it
    // before closing.
    static void close(uint8_t sa, unsigned int unit = 8)
    {
        atn(listen(unit));
        atn(static_cast<uint8_t>(0xE0 | sa));
        atn(0x3F);
    }
    // SAVE: the status after the data.
    static uint8_t save(const std::string &name, const std::vector<uint8_t> &data,
                        unsigned int unit = 8)
    {
        // The result of the open is dropped and $90 cleared again, so the returned status covers
        // the data phase alone. A refused open has to be read from the command channel.
        open(name, 1, unit);
        mem_store(0x90, 0);
        atn(listen(unit));
        atn(0x61);
        for (uint8_t b : data) {
            send(b);
        }
        atn(0x3F);
        // Taken before close(), which could change it.
        const uint8_t st = status();
        close(1, unit);
        return st;
    }
    // Reads a channel up to the byte with a non-zero status (included).
    static std::vector<uint8_t> read_channel(uint8_t sa, uint8_t *last_status,
                                             unsigned int unit = 8)
    {
        atn(talk(unit));
        atn(static_cast<uint8_t>(0x60 | sa));
        std::vector<uint8_t> out;
        // The limit of 1,048,576 bytes ends the loop on a channel that never reports its end; the
        // last status is then 0.
        for (int i = 0; i < 1 << 20; ++i) {
            // Clearing the status for each byte ties the bits read afterwards to that byte.
            mem_store(0x90, 0);
            const uint8_t b = receive();
            // Bit 1 is the read timeout: no byte came, so the value is dropped. Other bits, such
            // as $40 for end of file, arrive together with a valid byte, which is kept. A 600-byte
            // file thus takes 600 rounds and ends with $40.
            if (status() & 0x02) {
                break;
            }
            out.push_back(b);
            if (status() != 0) {
                break;
            }
        }
        *last_status = status();
        atn(0x5F);
        return out;
    }
    // LOAD: OPEN on secondary address 0, every byte, CLOSE.
    static std::vector<uint8_t> load(const std::string &name, uint8_t *last_status,
                                     unsigned int unit = 8)
    {
        // A failed open is not reported here. It shows as an empty result with the timeout bit in
        // `last_status`.
        open(name, 0, unit);
        auto data = read_channel(0, last_status, unit);
        close(0, unit);
        return data;
    }
    // A command on the open command channel; the status after it.
    static uint8_t command(const std::string &text, unsigned int unit = 8)
    {
        mem_store(0x90, 0);
        atn(listen(unit));
        // $6F is $60 with secondary address 15, the command channel. No OPEN is sent before it.
        atn(0x6F);
        for (char c : text) {
            send(static_cast<uint8_t>(c));
        }
        atn(0x3F);
        return status();
    }
    static std::string reply(unsigned int unit = 8)
    {
        uint8_t st = 0;
        const auto bytes = read_channel(15, &st, unit);
        // A reply has to end with end of file and not with a timeout.
        EXPECT_EQ(st, 0x40);
        // Built from the range and not from a C string, so zero bytes in a memory-read reply are
        // kept.
        return std::string(bytes.begin(), bytes.end());
    }
    // The command's reply, the power-on reply read out first.
    std::string run(const std::string &text, unsigned int unit = 8)
    {
        // The status of the command is dropped; callers judge by the text of the reply.
        command(text, unit);
        return reply(unit);
    }

    static std::string key_dir(unsigned int unit = 8)
    {
        const char *value = nullptr;
        resource_get_by_format("FSDevice%dDir", &value, unit);
        // A failed lookup leaves the pointer null and gives an empty string.
        return value != nullptr ? value : "";
    }

    // Every file and directory of the scratch tree with its contents, to
    // show that nothing changed.
    std::map<std::string, std::vector<uint8_t>> tree() const
    {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path())) {
            // Relative paths with "/" on every host, so the keys do not depend on where the
            // scratch directory lies.
            const std::string name = e.path().lexically_relative(dir.path()).generic_string();
            // Directories are entered with empty contents, so that a created or removed directory
            // changes the map as well.
            files[name] = e.is_directory() ? std::vector<uint8_t>{} : read_bytes(e.path().string());
        }
        return files;
    }

    // A T64 image with one program at `start` (directory record 1; record 0
    // empty when `first_empty`).
    static std::vector<uint8_t> t64_image(const char *name, uint16_t start,
                                          const std::vector<uint8_t> &program,
                                          bool first_empty = false)
    {
        // 64 bytes of header, two records of 32 bytes at 64 and 96, then the program at 128.
        std::vector<uint8_t> f(64 + 2 * 32 + program.size(), 0);
        const char signature[] = "C64S tape image file";
        // The terminating zero of the literal is left out, so 20 characters are copied.
        std::memcpy(f.data(), signature, sizeof signature - 1);
        f[32] = 0x01;
        f[33] = 0x01;
        f[34] = 2;  // maximum entries
        f[36] = 1;  // used entries
        std::memset(f.data() + 40, ' ', 24);
        const size_t at = 64 + (first_empty ? 32 : 0);
        // The end address points behind the last byte: $0801 plus 500 bytes gives $09F5, stored as
        // $F5, $09.
        const uint16_t end = static_cast<uint16_t>(start + program.size());
        f[at] = 1;
        f[at + 1] = 0x82;
        f[at + 2] = static_cast<uint8_t>(start);
        f[at + 3] = static_cast<uint8_t>(start >> 8);
        f[at + 4] = static_cast<uint8_t>(end);
        f[at + 5] = static_cast<uint8_t>(end >> 8);
        // Both records have their place whether or not the first is empty, so the program starts
        // at 128 either way.
        const uint32_t offset = 64 + 2 * 32;
        for (int i = 0; i < 4; ++i) {
            f[at + 8 + i] = static_cast<uint8_t>(offset >> (8 * i));
        }
        std::memset(f.data() + at + 16, ' ', 16);
        // Overwrites the spaces just set. The name may have at most 16 characters, as the program
        // follows directly after the second record.
        std::memcpy(f.data() + at + 16, name, std::strlen(name));
        std::copy(program.begin(), program.end(), f.begin() + offset);
        return f;
    }

    // A P00 file's bytes.
    static std::vector<uint8_t> p00_file(const std::string &cbm_name,
                                         const std::vector<uint8_t> &data)
    {
        // The header takes 26 bytes. A CBM name of up to 16 characters fills bytes 8 to 23 at most
        // and leaves the rest of the header zero.
        std::vector<uint8_t> f(26 + data.size(), 0);
        std::memcpy(f.data(), "C64File", 7);
        std::memcpy(f.data() + 8, cbm_name.data(), cbm_name.size());
        std::copy(data.begin(), data.end(), f.begin() + 26);
        return f;
    }

    // Must stay ahead of `root` and `outside`, whose initializers use its path.
    ScratchDir dir;
    std::filesystem::path root = dir.path() / "root";
    std::string outside = (dir.path() / "outside").string();
    std::string start_dir;
};

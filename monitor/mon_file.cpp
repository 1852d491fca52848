/*
 * Moves bytes between monitor memory and host files, files on the virtual drives, or single
 * 256-byte disk sectors. A load chooses its source once and then pulls bytes through load_source,
 * so the loop that stores them need not know where they come from. A save works the other way
 * round: it gathers the whole range in a string and hands that to the host writer or the drive
 * writer. Memory is touched only after the address has been resolved and its memory space found
 * usable, and outcomes reach the user as monitor messages, not as return values.
 */
#include "monitor/mon_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"
#include "storage/vdrive/vdriveiec.h"

namespace {

constexpr unsigned int LOAD_CHANNEL = 0;
constexpr unsigned int SAVE_CHANNEL = 1;

bool drive_device(int device) { return device >= 8 && device <= 11; }

vdrive *drive_of(int device)
{
    return mon_outside_get().get_vdrive(static_cast<unsigned int>(device));
}

int open_drive_file(vdrive *drive, const char *name, unsigned int channel)
{
    return vdrive_open_channel(drive, reinterpret_cast<const uint8_t *>(name),
                               static_cast<unsigned int>(std::strlen(name)), channel);
}

// The next byte of a load; false after the last one.
struct load_source {
    // At most one of file and drive is set. There is no destructor, so whoever opened the source
    // calls close() exactly once on each way out.
    FILE *file = nullptr;
    vdrive *drive = nullptr;
    bool ended = false;

    // When this returns false the byte is left as it was, so a caller that ignores the result has
    // to preset it.
    bool next(uint8_t *byte)
    {
        if (ended) {
            return false;
        }
        if (file != nullptr) {
            // Kept as an int until the EOF test: narrowed to a signed char first, a data byte of
            // $ff would look like EOF.
            const int c = std::fgetc(file);
            if (c == EOF) {
                ended = true;
                return false;
            }
            *byte = static_cast<uint8_t>(c);
            return true;
        }
        // The byte that comes with the end status is the file's last.
        if (vdrive_read_channel(drive, byte, LOAD_CHANNEL) != 0) {
            // The current byte still counts; only the next call returns false. In a three-byte
            // drive file the third read delivers its byte together with the end status, and the
            // fourth call stops without asking the drive again.
            ended = true;
        }
        return true;
    }
    void close()
    {
        if (file != nullptr) {
            std::fclose(file);
        } else if (drive != nullptr) {
            vdrive_close_channel(drive, LOAD_CHANNEL);
        }
    }
};

// Writes the range to a new file beside the target, which takes the
// target's place only once it closed cleanly: a failing save keeps the
// old file.
bool save_host_file(const char *name, const std::string &bytes)
{
    const mon_outside &o = mon_outside_get();
    const std::string written = std::string(name) + ".tmp";
    FILE *f = o.open_file(written.c_str(), "wb");
    if (f == nullptr) {
        mon_out("Cannot open %s.\n", name);
        // True although nothing was saved: the user has been told, and false would make
        // mon_file_save add a second message.
        return true;
    }
    o.print_stdout(str_format("Saving file `%s'...\n", name).c_str());
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what stdio still buffers, so a full disk may show up only here. It also
    // runs after a short write, which releases the handle before the file is removed.
    const bool closed = std::fclose(f) == 0;
    if (whole && closed && o.replace_file(written.c_str(), name) == 0) {
        return true;
    }
    o.remove_file(written.c_str());
    return false;
}

// Uses the same result convention as save_host_file: true also covers an open that failed and was
// reported here. The bytes go straight to the named file, without a temporary one.
bool save_drive_file(const char *name, int device, const std::string &bytes)
{
    vdrive *drive = drive_of(device);
    if (drive == nullptr || open_drive_file(drive, name, SAVE_CHANNEL) != 0) {
        mon_out("Cannot open %s.\n", name);
        return true;
    }
    mon_outside_get().print_stdout(str_format("Saving file `%s'...\n", name).c_str());
    bool whole = true;
    for (char c : bytes) {
        if (vdrive_write_channel(drive, static_cast<uint8_t>(c), SAVE_CHANNEL) != 0) {
            whole = false;
            break;
        }
    }
    // Reached after a failed write too, so the save channel does not stay open.
    vdrive_close_channel(drive, SAVE_CHANNEL);
    return whole;
}

}  // namespace

void mon_drive_block_cmd(bool write, int track, int sector, mon_address address)
{
    vdrive *drive = mon_outside_get().get_vdrive(8);
    if (drive == nullptr || drive->image == nullptr) {
        mon_out("No disk attached\n");
        return;
    }
    const unsigned int t = static_cast<unsigned int>(track);
    const unsigned int s = static_cast<unsigned int>(sector);
    uint8_t block[256] = {};
    if (write) {
        mon_evaluate_default_space(&address);
        const int memspace = mon_addr_memspace(address);
        if (!mon_memspace_usable(memspace)) {
            return;
        }
        // Addresses are cut to 16 bits: from $ff80, the first 128 bytes come from $ff80-$ffff and
        // the other 128 from $0000-$007f.
        for (unsigned int i = 0; i < 256; ++i) {
            block[i] =
                mon_get_mem_val(memspace, static_cast<uint16_t>(mon_addr_location(address) + i));
        }
        if (disk_image_put_sector(drive->image, block, t, s) != 0) {
            mon_out("Error writing track %d sector %d\n", track, sector);
        } else {
            mon_out("Write data from address $%04x to track %d sector %d\n",
                    mon_addr_location(address), track, sector);
        }
        return;
    }
    // A DOS error code (a track the image lacks) is a failed read too: the
    // buffer then holds nothing of the disk.
    if (disk_image_get_sector(drive->image, block, t, s) != 0) {
        mon_out("Error reading track %d sector %d\n", track, sector);
        return;
    }
    if (address != mon_no_address) {
        mon_evaluate_default_space(&address);
        const int memspace = mon_addr_memspace(address);
        if (!mon_memspace_usable(memspace)) {
            return;
        }
        // The sector has been read in full by now, so a failed read leaves memory unchanged.
        for (unsigned int i = 0; i < 256; ++i) {
            mon_set_mem_val(memspace, static_cast<uint16_t>(mon_addr_location(address) + i),
                            block[i]);
        }
        mon_out("Read track %d sector %d into address $%04x\n", track, sector,
                mon_addr_location(address));
        return;
    }
    // Sixteen rows, labelled with the offset inside the sector from >0000 to >00f0; an extra space
    // sets off each group of four bytes.
    for (unsigned int row = 0; row < 256; row += 16) {
        std::string line = str_format(">%04x", row);
        for (unsigned int i = 0; i < 16; ++i) {
            line += str_format("%s %02x", i % 4 == 0 ? " " : "", block[row + i]);
        }
        mon_out("%s\n", line.c_str());
    }
}

void mon_drive_execute_disk_cmd(const char *text)
{
    vdrive *drive = mon_outside_get().get_vdrive(8);
    if (drive == nullptr) {
        return;
    }
    vdrive_execute_command(drive, reinterpret_cast<const uint8_t *>(text),
                           static_cast<unsigned int>(std::strlen(text)));
}

void mon_file_load(const char *name, int device, mon_address address, bool raw)
{
    const mon_outside &o = mon_outside_get();
    load_source source;
    if (device == 0) {
        source.file = o.open_file(name, "rb");
    } else if (drive_device(device)) {
        source.drive = drive_of(device);
        if (source.drive != nullptr && open_drive_file(source.drive, name, LOAD_CHANNEL) != 0) {
            // Clearing the pointer lets the check below report a missing drive and a failed open
            // alike, and keeps close() off a channel that did not open.
            source.drive = nullptr;
        }
    }
    if (source.file == nullptr && source.drive == nullptr) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    uint16_t file_address = 0;
    // The two header bytes are consumed even when the caller gave an address, or they would be
    // stored as data. They come low byte first: 01 08 gives $0801. A byte missing from a host file
    // counts as 0.
    if (!raw) {
        uint8_t low = 0;
        uint8_t high = 0;
        source.next(&low);
        source.next(&high);
        file_address = static_cast<uint16_t>(low | high << 8);
    }
    bool basic_program = false;
    if (address != mon_no_address) {
        mon_evaluate_default_space(&address);
    } else if (raw) {
        mon_out("No LOAD address given.\n");
        source.close();
        return;
    } else {
        // A program saved from BASIC (load address $xx01) goes to the
        // current BASIC start.
        basic_program = (file_address & 0xFF) == 0x01;
        if (basic_program) {
            // Only the start is asked for. A file saved at $0401 thus lands at $0801 when BASIC
            // starts there.
            o.get_basic_text(&file_address, nullptr);
        }
        address = mon_new_addr(MON_SPACE_COMPUTER, file_address);
    }
    const int memspace = mon_addr_memspace(address);
    if (!mon_memspace_usable(memspace)) {
        source.close();
        return;
    }
    mon_out("Loading %s", name);
    mon_out(" from %04X\n", mon_addr_location(address));
    unsigned int count = 0;
    uint8_t byte;
    // The target address wraps to $0000 after $ffff, while count keeps the full number of bytes.
    while (source.next(&byte)) {
        mon_set_mem_val(memspace, static_cast<uint16_t>(mon_addr_location(address) + count), byte);
        ++count;
    }
    mon_out("%x bytes\n", count);
    if (basic_program) {
        // BASIC is told the new end, which is the address after the last byte: $100 bytes at $0801
        // give $0901. A load to an explicit address leaves these pointers alone.
        o.set_basic_text(mon_addr_location(address),
                         static_cast<uint16_t>(mon_addr_location(address) + count));
    }
    source.close();
}

void mon_file_save(const char *name, int device, mon_address start, mon_address end, bool raw)
{
    if (mon_evaluate_address_range(&start, &end, true, 0) < 0) {
        mon_out("Invalid range.\n");
        return;
    }
    // The copy loop below only counts upward, so with the end below the start it would gather no
    // memory at all.
    if (mon_addr_location(end) < mon_addr_location(start)) {
        mon_out("Start address must be below end address.\n");
        return;
    }
    if (device != 0 && !drive_device(device)) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    const int memspace = mon_addr_memspace(start);
    if (!mon_memspace_usable(memspace)) {
        return;
    }
    std::string bytes;
    if (!raw) {
        bytes.push_back(static_cast<char>(mon_addr_location(start) & 0xFF));
        bytes.push_back(static_cast<char>(mon_addr_location(start) >> 8));
    }
    // The end address is included. The counter is wider than 16 bits so that a range ending at
    // $ffff can finish; a uint16_t would wrap to 0 and loop forever.
    for (unsigned int a = mon_addr_location(start); a <= mon_addr_location(end); ++a) {
        bytes.push_back(static_cast<char>(mon_get_mem_val(memspace, static_cast<uint16_t>(a))));
    }
    const bool saved =
        device == 0 ? save_host_file(name, bytes) : save_drive_file(name, device, bytes);
    if (!saved) {
        mon_out("Saving for `%s' failed.\n", name);
    }
}

void mon_file_verify(const char *name, int, mon_address address)
{
    mon_evaluate_default_space(&address);
    mon_out("Verify file %s at address $%04x\n", name, mon_addr_location(address));
}

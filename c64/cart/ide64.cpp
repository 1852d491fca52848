// The IDE64 interface: 64 KB of ROM in 16 KB banks, 32 KB of RAM, an ATA
// disk backed by a host image of 512-byte sectors, and a serial clock whose
// RAM is kept in "IDE64Config".
#include "c64/cart/ide64.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "c64/cart/cartport.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"

namespace {

constexpr int SECTOR = 512;
// Two characters for each of the clock's 32 RAM bytes.
constexpr size_t CONFIG_LENGTH = 64;
// Sector transfers pass through cartridge RAM 0x0200 to 0x03FF, which the machine also sees
// through ide64_ram_read; the clock's registers lie below it, in bytes 0 to 31.
constexpr uint16_t BUFFER_OFFSET = 0x0200;  // in the cartridge RAM

enum : uint8_t { STATUS_DRQ = 0x08, STATUS_ERROR_BITS = 0x41 };
// Decides what an access to the data port does: the read states feed data_read, writing feeds
// data_write, and idle makes both do nothing.
enum class ata_state { idle, reading, identify, writing };

const cartridge_export claim = {"IDE64", 1, 0, 1, 1};

// The drive, the clock and the memory configuration share this one object. It holds raw pointers
// and an open file, so these must be dealt with before the object is overwritten.
struct ide64_state {
    char *image_name = nullptr;  // "IDE64Image"
    char *config = nullptr;      // "IDE64Config", always 64 characters
    int cylinders = 0;           // "IDE64Cylinders"
    int heads = 0;               // "IDE64Heads"
    int sectors = 0;             // "IDE64Sectors"
    int autodetect = 0;          // "IDE64AutodetectSize"
    FILE *image = nullptr;
    // Not just a reply to the identify command: words 54 to 58 are the current geometry and
    // capacity, against which addressed_sector checks its addresses.
    uint16_t identify[64] = {};
    // The task file.
    uint8_t error = 0, features = 0, count = 0, sector = 0, cylinder_low = 0, cylinder_high = 0,
            device_head = 0, status = 0, device_control = 0;
    // Carries 16-bit drive words over the 8-bit bus. An access at $DE20-$DE2F moves a word between
    // drive and latch, and $DE30 and $DE31 give its low and high halves.
    uint16_t latch = 0;
    // Byte offset of the next word in the sector buffer, so it moves in steps of two.
    int position = 0;
    // Sectors still to finish in the running command, the current one included.
    int left = 0;
    ata_state state = ata_state::idle;
    int mode = 0, control = 0, bank = 0;
    // The clock.
    uint8_t shift = 0, command = 0;
    // Bits moved so far: 8 completes a command, 16 a data byte, after which the count returns to
    // 8. It stops at 17.
    int bits = 0;
    // 0 to 31 addresses a single cell; 32 and up means a burst, where the low five bits give the
    // cell.
    int address = 0;
};
ide64_state ide;

uint8_t *sector_buffer() { return &cart_ram(BUFFER_OFFSET); }

uint32_t identify_dword(int word)
{
    // Low word first: 100000 (0x186A0) is stored as 0x86A0 and then 0x0001.
    return ide.identify[word] | static_cast<uint32_t>(ide.identify[word + 1]) << 16;
}
void set_identify_dword(int word, uint32_t value)
{
    ide.identify[word] = static_cast<uint16_t>(value);
    ide.identify[word + 1] = static_cast<uint16_t>(value >> 16);
}

// ATA text: two characters a word, the first in the high byte.
void identify_text(int word, int words, const char *text)
{
    const size_t length = std::strlen(text);
    for (int i = 0; i < words * 2; i++) {
        // Text shorter than the field is padded with spaces and longer text is cut. "1.0" in words
        // 23 and up gives 0x312E, 0x3020, then words of 0x2020.
        const uint8_t c = static_cast<size_t>(i) < length ? static_cast<uint8_t>(text[i]) : ' ';
        uint16_t &w = ide.identify[word + i / 2];
        w = (i & 1) ? static_cast<uint16_t>((w & 0xFF00) | c)
                    : static_cast<uint16_t>((w & 0x00FF) | c << 8);
    }
}

void current_geometry_from_keys()
{
    ide.identify[54] = static_cast<uint16_t>(ide.cylinders);
    ide.identify[55] = static_cast<uint16_t>(ide.heads);
    ide.identify[56] = static_cast<uint16_t>(ide.sectors);
}

// The total is passed separately because a disk addressed by LBA alone has no useful cylinder,
// head and sector counts. The key variables are overwritten too, so a detected geometry shows up
// in the keys.
void set_geometry(int cylinders, int heads, int sectors, uint32_t total)
{
    ide.cylinders = cylinders;
    ide.heads = heads;
    ide.sectors = sectors;
    ide.identify[1] = static_cast<uint16_t>(cylinders);
    ide.identify[3] = static_cast<uint16_t>(heads);
    ide.identify[6] = static_cast<uint16_t>(sectors);
    current_geometry_from_keys();
    set_identify_dword(57, total);
    set_identify_dword(60, total);
}

void identify_init()
{
    std::memset(ide.identify, 0, sizeof ide.identify);
    ide.identify[0] = 0x0040;
    identify_text(10, 10, "TAVO0000000000000001");
    identify_text(23, 4, "1.0");
    identify_text(27, 20, "TAVO IDE64 DISK IMAGE");
    ide.identify[47] = 1;
    // Announces LBA addressing, which addressed_sector honours when bit 6 of the device register
    // is set.
    ide.identify[49] = 0x0200;
    // Marks words 54 to 58 as valid; command 0x91 changes words 55 to 58.
    ide.identify[53] = 1;
    ide.identify[59] = 0x0101;
    set_geometry(256, 4, 16, 256 * 4 * 16);
}

// Leaves the register values an ATA drive shows after a reset, with the status ready and no data
// requested. Going idle abandons a transfer in progress.
void task_file_reset()
{
    ide.error = 1;
    ide.count = 1;
    ide.sector = 1;
    ide.cylinder_low = ide.cylinder_high = 0;
    ide.device_head = 0;
    ide.status = 0x50;
    ide.position = 510;
    ide.state = ata_state::idle;
}

void fail(uint8_t error)
{
    ide.error = error;
    // The mask drops the busy and data-request bits before ready and error are set: 0x58 becomes
    // 0x51. With the state idle, later data accesses are ignored until a new command starts.
    ide.status = static_cast<uint8_t>((ide.status & 0x57) | STATUS_ERROR_BITS);
    ide.position = 510;
    ide.state = ata_state::idle;
}

// Offsets past 2 GB: `long` is 32 bits on Windows.
int seek_to(uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(ide.image, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(ide.image, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// The sector the task file addresses, or -1 when it lies outside the disk.
int64_t addressed_sector()
{
    const int head = ide.device_head & 15;
    if (ide.device_head & 0x40) {
        // A 28-bit number: the low four bits of the device register on top, then cylinder high,
        // cylinder low and sector.
        const uint32_t lba = static_cast<uint32_t>(head) << 24 | ide.cylinder_high << 16 |
                             ide.cylinder_low << 8 | ide.sector;
        return lba < identify_dword(57) ? static_cast<int64_t>(lba) : -1;
    }
    const int cylinder = ide.cylinder_high << 8 | ide.cylinder_low;
    const int heads = ide.identify[55];
    const int per_track = ide.identify[56];
    // Sectors count from 1, heads and cylinders from 0, so a sector register of 0 is refused here.
    if (ide.sector < 1 || ide.sector > per_track || head >= heads || cylinder >= ide.identify[54]) {
        return -1;
    }
    // With 4 heads and 16 sectors a track, cylinder 2, head 1, sector 5 is (2 * 4 + 1) * 16 + 5 -
    // 1 = 148.
    return (static_cast<int64_t>(cylinder) * heads + head) * per_track + ide.sector - 1;
}

// Reads at the current file position, so a command seeks once and its further sectors follow in
// order. An image shorter than its geometry fails here for sectors past its end, with the unread
// part of the buffer zero.
bool read_sector()
{
    std::memset(sector_buffer(), 0, SECTOR);
    if (std::fread(sector_buffer(), 1, SECTOR, ide.image) != SECTOR) {
        fail(0x44);
        return false;
    }
    return true;
}

void execute(uint8_t command)
{
    // Bit 4 selects the second drive, which does not exist. Its commands are dropped, as are those
    // sent without an image, and the status stays as it was.
    if ((ide.device_head & 0x10) || ide.image == nullptr) {
        return;
    }
    const int head = ide.device_head & 15;
    switch (command) {
    case 0x91: {
        ide.status = static_cast<uint8_t>((ide.status & 0x56) | 0x40);
        // Sets a new translation: the device register gives the highest head and the count
        // register the sectors a track. On 256 cylinders, head 3 and count 16 make 16384 sectors,
        // which the default disk accepts; count 32 would need 32768 and fails.
        const uint32_t capacity = static_cast<uint32_t>(head + 1) * ide.identify[54] * ide.count;
        if (capacity != 0 && capacity <= identify_dword(60)) {
            set_identify_dword(57, capacity);
            ide.identify[55] = static_cast<uint16_t>(head + 1);
            ide.identify[56] = ide.count;
        } else {
            fail(4);
        }
        return;
    }
    case 0xEC:
        ide.status = static_cast<uint8_t>((ide.status & 0x5E) | 0x48);
        // The table covers 64 of the sector's 256 words, so the rest must be cleared of earlier
        // data.
        std::memset(sector_buffer(), 0, SECTOR);
        for (int i = 0; i < 64; i++) {
            sector_buffer()[2 * i] = static_cast<uint8_t>(ide.identify[i]);
            sector_buffer()[2 * i + 1] = static_cast<uint8_t>(ide.identify[i] >> 8);
        }
        ide.position = 0;
        // One sector, so sector_done ends the command without reading from the image.
        ide.left = 1;
        ide.state = ata_state::identify;
        return;
    case 0x20:
    case 0x21:
    case 0x30:
    case 0x31: {
        ide.status = static_cast<uint8_t>((ide.status & 0x56) | 0x40);
        const int64_t sector = addressed_sector();
        // Besides finding the sector, the seek is what C requires between reading and writing the
        // same stream.
        if (sector < 0 || seek_to(static_cast<uint64_t>(sector) * SECTOR) != 0) {
            fail(0x10);
            return;
        }
        // The count register holds a byte, and 0 stands for 256 sectors.
        ide.left = ide.count != 0 ? ide.count : 256;
        ide.position = 0;
        if (command < 0x30) {
            // The first sector is fetched before data is requested, so the first data access finds
            // it ready. The state is set afterwards because a failed read has already gone idle
            // with its error.
            if (!read_sector()) {
                return;
            }
            ide.state = ata_state::reading;
        } else {
            ide.state = ata_state::writing;
        }
        ide.status |= STATUS_DRQ;
        return;
    }
    default:
        fail(4);
        return;
    }
}

// After the sector's last word: the next sector, or the end of the command.
void sector_done(bool reading)
{
    if (--ide.left == 0) {
        ide.status &= static_cast<uint8_t>(~STATUS_DRQ);
        ide.state = ata_state::idle;
        return;
    }
    if (reading && !read_sector()) {
        // fail has already set the status and gone idle, so requesting more data here would undo
        // that.
        return;
    }
    ide.position = 0;
    ide.status |= STATUS_DRQ;
}

void data_read()
{
    if (ide.state != ata_state::reading && ide.state != ata_state::identify) {
        return;
    }
    const uint8_t *buffer = sector_buffer();
    // The first byte of the sector is the low half of the word.
    ide.latch = static_cast<uint16_t>(buffer[ide.position] | buffer[ide.position + 1] << 8);
    ide.position += 2;
    if (ide.position >= SECTOR) {
        sector_done(true);
    }
}

void data_write()
{
    if (ide.state != ata_state::writing) {
        return;
    }
    uint8_t *buffer = sector_buffer();
    buffer[ide.position] = static_cast<uint8_t>(ide.latch);
    buffer[ide.position + 1] = static_cast<uint8_t>(ide.latch >> 8);
    ide.position += 2;
    if (ide.position < SECTOR) {
        return;
    }
    // Nothing reaches the image until 256 words have filled the buffer. An image opened read-only
    // fails at this point.
    if (std::fwrite(buffer, 1, SECTOR, ide.image) != SECTOR) {
        fail(0x44);
        return;
    }
    // Flushing after each sector keeps the host file up to date while the cartridge stays
    // attached.
    std::fflush(ide.image);
    sector_done(false);
}

void apply_mode()
{
    // The bank sits above the mode bits: bank 2 with mode 1 gives 0x11. Callers must update both
    // fields first.
    cartridge_apply_config(0x01, static_cast<uint8_t>(ide.bank << 3 | ide.mode), 1);
}

// The clock's RAM: byte i is characters 2i and 2i + 1 of "IDE64Config".
uint8_t clock_ram(int address)
{
    // A character is 0x40 plus four bits, high half first: 0x2B is stored as "BK". The mask keeps
    // the index within the 64 characters that set_config guarantees.
    const char *c = ide.config + 2 * (address & 31);
    return static_cast<uint8_t>(((c[0] - 0x40) & 15) << 4 | ((c[1] - 0x40) & 15));
}
void set_clock_ram(int address, uint8_t value)
{
    // Changes the key's own string in place, so its length stays at 64.
    char *c = ide.config + 2 * (address & 31);
    c[0] = static_cast<char>(0x40 + (value >> 4));
    c[1] = static_cast<char>(0x40 + (value & 15));
}

void clock_advance()
{
    // A single-cell transfer keeps its address; a burst steps on, 32 being cell 0, 33 cell 1 and
    // so on.
    if (ide.address >= 32) {
        ide.address++;
    }
}

void clock_store(uint8_t value)
{
    // Bits arrive lowest first: each enters at the top and moves down, so after eight the first
    // one is bit 0.
    ide.shift = static_cast<uint8_t>(ide.shift >> 1 | (value & 1) << 7);
    if (ide.bits < 17) {
        ide.bits++;
    }
    if (ide.bits == 8) {
        // Bit 0 of the command means read, bits 5-1 the cell, and bit 6 picks the RAM over the
        // registers. 0xBF is thus a register read with address 31, which starts a burst.
        ide.command = ide.shift;
        ide.address = (ide.shift >> 1) & 31;
        if (ide.address == 31) {
            ide.address = 32;
        }
        if (ide.command & 1) {
            // Makes the next clock_read reach 16 and load a byte at once; setting the count to 8
            // there then leaves seven more reads before the following load.
            ide.bits = 15;
        }
    } else if (ide.bits == 16 && !(ide.command & 1)) {
        if (ide.command & 0x40) {
            set_clock_ram(ide.address, ide.shift);
        } else {
            // The registers are the first 32 bytes of cartridge RAM, so the machine can also reach
            // them through the RAM window.
            cart_ram(static_cast<unsigned>(ide.address & 31)) = ide.shift;
        }
        clock_advance();
        ide.bits = 8;
    }
}

uint8_t clock_read()
{
    if (!(ide.control & 2)) {
        return 1;
    }
    if (ide.bits < 17) {
        ide.bits++;
    }
    if (ide.bits == 16 && (ide.command & 1)) {
        ide.shift = (ide.command & 0x40) ? clock_ram(ide.address)
                                         : cart_ram(static_cast<unsigned>(ide.address & 31));
        clock_advance();
        ide.bits = 8;
    }
    // The whole shift register is returned, with the current bit in bit 0.
    const uint8_t value = ide.shift;
    ide.shift >>= 1;
    return value;
}

// An unformatted image takes the geometry of the keys (8 MB by default).
void geometry_from_keys()
{
    set_geometry(ide.cylinders, ide.heads, ide.sectors,
                 static_cast<uint32_t>(ide.cylinders) * ide.heads * ide.sectors);
}

// Geometry detection from the first 24 bytes of a formatted image.
void detect_geometry()
{
    uint8_t b[24];
    // A newly created image is empty and takes this path. The file position is left wherever the
    // read ended, which does no harm because read and write commands seek first.
    if (std::fseek(ide.image, 0, SEEK_SET) != 0 ||
        std::fread(b, 1, sizeof b, ide.image) != sizeof b) {
        log_print_message(LOG_DEFAULT,
                          "IDE64: Couldn't read disk geometry from image, using default 8MB.");
        geometry_from_keys();
        return;
    }
    int cylinders, heads, sectors;
    if (std::memcmp(b, "C64-IDE V", 9) == 0) {
        // Cylinders and heads are stored as highest numbers, hence the added 1: bytes 0x00 0xFF
        // mean 256 cylinders. The sector count is stored as it is.
        cylinders = (b[16] << 8 | b[17]) + 1;
        heads = (b[18] & 15) + 1;
        sectors = b[19];
    } else if (std::memcmp(b + 8, "C64 CFS V", 9) == 0) {
        if (b[4] & 0x40) {
            const uint32_t total = static_cast<uint32_t>(b[4] & 15) << 24 |
                                   static_cast<uint32_t>(b[5]) << 16 | b[6] << 8 | b[7];
            // The 1/1/1 geometry fills the fields, leaving cylinder addressing with sector 0
            // alone; the total is what LBA addresses are checked against.
            set_geometry(1, 1, 1, total);
            log_print_message(LOG_DEFAULT, "IDE64: LBA geometry, %lu sectors total.",
                              static_cast<unsigned long>(total));
            return;
        }
        cylinders = (b[5] << 8 | b[6]) + 1;
        heads = (b[4] & 15) + 1;
        sectors = b[7];
    } else {
        log_print_message(LOG_DEFAULT, "IDE64: Disk is not formatted, using default 8MB.");
        geometry_from_keys();
        return;
    }
    const uint32_t total = static_cast<uint32_t>(cylinders) * heads * sectors;
    set_geometry(cylinders, heads, sectors, total);
    log_print_message(LOG_DEFAULT, "IDE64: using %i/%i/%i CHS geometry, %lu sectors total.",
                      cylinders, heads, sectors, static_cast<unsigned long>(total));
}

// Clearing the pointer allows repeated calls and makes execute ignore commands from then on.
void close_image()
{
    if (ide.image != nullptr) {
        std::fclose(ide.image);
        ide.image = nullptr;
    }
}

int set_image_name(const char *value, int)
{
    // Stores the name; the file itself is opened in ide64_bin_attach.
    str_assign_copy(&ide.image_name, value != nullptr ? value : "");
    cartridge_key_toggled(32);
    return 0;
}

int set_config(const char *value, int)
{
    char buffer[CONFIG_LENGTH + 1];
    // 0x40 is a zero digit to clock_ram, so a short or empty value reads as zeros at the end.
    // Longer values are cut to 64 characters.
    std::memset(buffer, 0x40, CONFIG_LENGTH);
    buffer[CONFIG_LENGTH] = '\0';
    if (value != nullptr) {
        std::memcpy(buffer, value, std::min(std::strlen(value), CONFIG_LENGTH));
    }
    str_assign_copy(&ide.config, buffer);
    cartridge_key_toggled(16);
    return 0;
}

int set_geometry_key(int value, int which)
{
    // Indexed by the number given in the key table: cylinders, heads, sectors. A detected geometry
    // does not pass through here and is not held to these limits.
    constexpr int limits[3] = {1024, 16, 63};
    if (value > limits[which]) {
        return -1;
    }
    int *const targets[3] = {&ide.cylinders, &ide.heads, &ide.sectors};
    *targets[which] = value;
    // Keeps the drive's current geometry in step with the changed key.
    current_geometry_from_keys();
    return 0;
}

int set_autodetect(int value, int)
{
    ide.autodetect = value;
    return 0;
}

// The default 256 * 4 * 16 is 16384 sectors of 512 bytes, or 8 MB.
const resource_declaration keys[] = {
    resource_string("IDE64Image", "ide.hdd", &ide.image_name, set_image_name),
    resource_string("IDE64Config", "", &ide.config, set_config),
    resource_int("IDE64Cylinders", 256, &ide.cylinders, set_geometry_key, 0),
    resource_int("IDE64Heads", 4, &ide.heads, set_geometry_key, 1),
    resource_int("IDE64Sectors", 16, &ide.sectors, set_geometry_key, 2),
    resource_int("IDE64AutodetectSize", 1, &ide.autodetect, set_autodetect),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-IDE64image", "IDE64Image", "<name>", "Specify name of IDE64 image file"),
    cmdline_set_arg("-IDE64cyl", "IDE64Cylinders", "<value>",
                    "Set number of cylinders for the IDE64 emulation"),
    cmdline_set_arg("-IDE64hds", "IDE64Heads", "<value>",
                    "Set number of heads for the IDE64 emulation"),
    cmdline_set_arg("-IDE64sec", "IDE64Sectors", "<value>",
                    "Set number of sectors for the IDE64 emulation"),
    cmdline_set("-IDE64autosize", "IDE64AutodetectSize", 1,
                "Autodetect geometry of formatted images"),
    cmdline_set("+IDE64autosize", "IDE64AutodetectSize", 0,
                "Do not autoetect geometry of formatted images"),
    CMDLINE_END,
};

}  // namespace

int ide64_resources_init()
{
    // The file and the strings must go before the state is overwritten, or their pointers would be
    // lost. identify_init comes after it because it fills words that the overwrite clears.
    close_image();
    str_assign_copy(&ide.image_name, nullptr);
    str_assign_copy(&ide.config, nullptr);
    ide = {};
    identify_init();
    return resource_register_table(keys);
}

int ide64_cmdline_options_init() { return cmdline_register_table(options); }

void ide64_resources_shutdown()
{
    close_image();
    str_assign_copy(&ide.image_name, nullptr);
    str_assign_copy(&ide.config, nullptr);
}

int ide64_bin_attach(const char *name, uint8_t *buffer)
{
    // Up to four 16 KB banks; a shorter image is accepted.
    if (load_file(name, buffer, 0x10000, LOAD_FILE_SKIP_ADDRESS | LOAD_FILE_ALLOW_SHORT) < 0) {
        return -1;
    }
    if (cartridge_claim(&claim) < 0) {
        return -1;
    }
    // The old image is closed once the ROM is loaded and the area claimed, so an earlier failure
    // leaves it open.
    close_image();
    const char *image = ide.image_name != nullptr ? ide.image_name : "";
    // Existing files must be tried first, since "wb+" empties what it opens. The last attempt
    // opens a write-protected image for reading.
    ide.image = std::fopen(image, "rb+");
    if (ide.image == nullptr) {
        ide.image = std::fopen(image, "wb+");
    }
    if (ide.image == nullptr) {
        ide.image = std::fopen(image, "rb");
    }
    if (ide.image != nullptr) {
        log_print_message(LOG_DEFAULT, "IDE64: Using imagefile `%s'.", image);
    } else {
        // A missing disk does not fail the attach: the ROM, RAM and clock still work.
        log_print_message(LOG_DEFAULT, "IDE64: Cannot use image file `%s'. NO DRIVE EMULATION!",
                          image);
    }
    if (ide.autodetect && ide.image != nullptr) {
        detect_geometry();
    }
    return 0;
}

void ide64_setup(const uint8_t *buffer)
{
    // Both stores get the full 64 KB because the two read functions index whole 16 KB banks by
    // address: $8000 is offset 0 in a bank and $A000 offset 0x2000.
    std::memcpy(cart_banks.roml, buffer, 0x10000);
    std::memcpy(cart_banks.romh, buffer, 0x10000);
    ide64_powerup();
}

void ide64_powerup()
{
    ide.bank = 0;
    ide.mode = 0;
    // Clearing the control register is what brings the registers from $DE5F up back after bit 0
    // has switched them off.
    ide.control = 0;
    ide.shift = 0;
    task_file_reset();
    static constexpr uint8_t clock_registers[7] = {0x80, 0x00, 0x00, 0x15, 0x08, 0x06, 0x03};
    // These bytes are the clock's registers 0 to 6, served from cartridge RAM.
    for (unsigned i = 0; i < 7; i++) {
        cart_ram(i) = clock_registers[i];
    }
    cartridge_apply_config(0x01, 0x00, 0);
}

void ide64_detach() { close_image(); }

uint8_t ide64_io1_read(uint16_t address)
{
    const uint8_t open = cart_open_bus(address);
    // Once control bit 0 is set, this range stays dead, $DEFB included, so a store cannot undo it;
    // ide64_powerup does.
    if ((ide.control & 1) && address >= 0xDE5F) {
        return open;
    }
    if (address >= 0xDE60) {
        // The upper part of the page shows the current bank at the matching offset: $DE60 reads
        // 0x1E60.
        return cart_banks.roml[static_cast<size_t>(ide.bank) * 0x4000 + (address & 0x3FFF)];
    }
    switch (address) {
    case 0xDE20:
        // The byte returned here is just the open bus. The word waits in the latch, so a program
        // reads $DE20 first and then $DE30 and $DE31.
        data_read();
        return open;
    case 0xDE21:
        ide.latch = ide.error;
        return open;
    case 0xDE22:
        ide.latch = ide.count;
        return open;
    case 0xDE23:
        ide.latch = ide.sector;
        return open;
    case 0xDE24:
        ide.latch = ide.cylinder_low;
        return open;
    case 0xDE25:
        ide.latch = ide.cylinder_high;
        return open;
    case 0xDE26:
        ide.latch = ide.device_head;
        return open;
    case 0xDE27:
    case 0xDE2E:
        // The absent second drive answers with status 0.
        ide.latch = (ide.device_head & 0x10) ? 0 : ide.status;
        return open;
    case 0xDE28:
    case 0xDE29:
    case 0xDE2A:
    case 0xDE2B:
    case 0xDE2C:
    case 0xDE2D:
    case 0xDE2F:
        ide.latch = open;
        return open;
    case 0xDE30:
        return static_cast<uint8_t>(ide.latch);
    case 0xDE31:
        return static_cast<uint8_t>(ide.latch >> 8);
    case 0xDE32:
        // Bits 3-2 give the bank, bit 1 the inverse of mode bit 0, and bit 0 mode bit 1: bank 2 in
        // mode 1 reads 0x18.
        return static_cast<uint8_t>(0x10 | ide.bank << 2 | (~ide.mode & 1) << 1 |
                                    ((ide.mode >> 1) & 1));
    case 0xDE5F:
        return clock_read();
    default:
        return open;
    }
}

void ide64_io1_store(uint16_t address, uint8_t value)
{
    if ((ide.control & 1) && address >= 0xDE5F) {
        return;
    }
    switch (address) {
    case 0xDE20:
        // Sends the latch, not the stored value, so $DE30 and $DE31 must be written beforehand.
        data_write();
        return;
    case 0xDE21:
        ide.features = value;
        return;
    case 0xDE22:
        ide.count = value;
        return;
    case 0xDE23:
        ide.sector = value;
        return;
    case 0xDE24:
        ide.cylinder_low = value;
        return;
    case 0xDE25:
        ide.cylinder_high = value;
        return;
    case 0xDE26:
        ide.device_head = value;
        return;
    case 0xDE27:
        execute(value);
        return;
    case 0xDE2E:
        // Bit 2 is the drive's software reset, which takes effect when the bit goes from 1 to 0.
        if ((ide.device_control & 4) && !(value & 4)) {
            task_file_reset();
        }
        ide.device_control = value;
        return;
    case 0xDE30:
        ide.latch = static_cast<uint16_t>((ide.latch & 0xFF00) | value);
        return;
    case 0xDE31:
        ide.latch = static_cast<uint16_t>((ide.latch & 0x00FF) | value << 8);
        return;
    case 0xDE32:
    case 0xDE33:
    case 0xDE34:
    case 0xDE35:
        // The address picks the bank and the value is ignored: $DE34 selects bank 2.
        ide.bank = address - 0xDE32;
        apply_mode();
        return;
    case 0xDE5F:
        if (ide.control & 2) {
            clock_store(value);
        } else {
            apply_mode();
        }
        return;
    case 0xDEFB:
        // Raising bit 1 selects the clock and starts a new command at bit 0. The test needs the
        // old control value, so it comes before the assignment.
        if ((value & 2) && !(ide.control & 2)) {
            ide.bits = 0;
        }
        ide.control = value;
        // Bit 0 forces mode 2 and, through the check at the top, shuts this range off.
        if (value & 1) {
            ide.mode = 2;
        }
        apply_mode();
        return;
    case 0xDEFC:
        // As with the banks, the address alone chooses: $DEFC to $DEFF set modes 1, 0, 3 and 2.
        ide.mode = 1;
        apply_mode();
        return;
    case 0xDEFD:
        ide.mode = 0;
        apply_mode();
        return;
    case 0xDEFE:
        ide.mode = 3;
        apply_mode();
        return;
    case 0xDEFF:
        ide.mode = 2;
        apply_mode();
        return;
    default:
        return;
    }
}

uint8_t ide64_roml_read(uint16_t address)
{
    return cart_banks.roml[static_cast<size_t>(ide.bank) * 0x4000 + (address & 0x3FFF)];
}

uint8_t ide64_romh_read(uint16_t address)
{
    return cart_banks.romh[static_cast<size_t>(ide.bank) * 0x4000 + (address & 0x3FFF)];
}

// The mask folds addresses into 32 KB, so $8000 is RAM byte 0, the clock's first register.
uint8_t ide64_ram_read(uint16_t address) { return cart_ram(address & 0x7FFF); }
void ide64_ram_store(uint16_t address, uint8_t value) { cart_ram(address & 0x7FFF) = value; }

/*
 * Builds one image_contents record from a disk image, a tape image or a real drive, and renders it
 * as text or screen-code lines. For a disk image the BAM is loaded before the directory chain is
 * walked; tapes are read record by record; a drive's listing bytes are parsed as a BASIC program.
 * All three add their files through file_appender, which keeps the linked list in reading order.
 * The chain walk uses the block list in the shared state, so one walk must end before the next
 * begins. Records and screen-code lines each have their own free function.
 */
#include "storage/imagecontents.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "c64/c64.h"
#include "core/lib.h"
#include "storage/diskimage/diskimage.h"
#include "storage/petscii.h"
#include "storage/serial/serialbus.h"
#include "storage/tape/tapeimage.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"
#include "storage/vdrive/vdriveinternal.h"

namespace {

constexpr uint8_t FILLER = 0xA0;
constexpr int ENTRIES_PER_BLOCK = 8;
constexpr int ENTRY_SIZE = 32;
constexpr size_t FIRST_VISITED_ROOM = 512;
constexpr size_t TEXT_ROOM = 4096;
// Screen-code file lines: the name from position 7, its closing quote at
// the first filler at the latest at 23, the type text at 25 to 29.
constexpr size_t LINE_NAME_AT = 7;
constexpr size_t LINE_TYPE_AT = 25;
constexpr size_t LINE_LENGTH = 30;

struct imagecontents_state {
    // The directory blocks read by the listing in progress, to stop a
    // chain that loops.
    std::vector<std::pair<int, int>> visited;
};

imagecontents_state state = {};

// Appends files at the end of a listing's list.
struct file_appender {
    image_contents *contents;
    image_contents_file *last = nullptr;

    explicit file_appender(image_contents *c) : contents(c)
    {
        // Finds the tail of a list that may already hold files, so later appends need no walk.
        for (last = c->files; last != nullptr && last->next != nullptr; last = last->next) {
        }
    }
    void append(image_contents_file *file)
    {
        file->prev = last;
        file->next = nullptr;
        (last != nullptr ? last->next : contents->files) = file;
        last = file;
    }
};

// The record starts zeroed and at most 16 name bytes and 6 type bytes are copied, so both texts
// keep a closing 0. The list the file is appended to takes it over, and image_contents_free
// deletes it.
image_contents_file *new_file(const uint8_t *name, size_t name_length, const char *type, int size)
{
    auto *file = new image_contents_file{};
    std::memcpy(file->name, name, std::min<size_t>(name_length, 16));
    std::memcpy(file->type, type, std::min(std::strlen(type), sizeof file->type - 1));
    file->size = size;
    return file;
}

// The five characters of a disk entry's type: the splat mark of a file
// left open, the type name, the lock mark.
std::string disk_type_text(uint8_t type_byte)
{
    const char *name = dos_file_type_name(type_byte & 7);
    // Type byte 0xC2 gives " PRG<": bit 7 set means closed, so a blank; type 2 is PRG; bit 6 is
    // the lock. 0x02 gives "*PRG ".
    std::string text(1, (type_byte & 0x80) ? ' ' : '*');
    text += name != nullptr ? name : "???";
    text += (type_byte & 0x40) ? '<' : ' ';
    return text;
}

bool visit(int track, int sector)
{
    const std::pair<int, int> block{track, sector};
    if (std::find(state.visited.begin(), state.visited.end(), block) != state.visited.end()) {
        return false;
    }
    if (state.visited.capacity() < FIRST_VISITED_ROOM) {
        state.visited.reserve(FIRST_VISITED_ROOM);
    }
    state.visited.push_back(block);
    return true;
}

// Appends the used entries of the chain's blocks; false when a block cannot
// be read or the chain comes back to a block it has passed.
bool read_directory_chain(vdrive *drive, image_contents *contents)
{
    state.visited.clear();
    file_appender files(contents);
    int track = drive->dir_track;
    int sector = drive->dir_sector;
    uint8_t block[256];
    // A block's first two bytes link to the next block; track 0 ends the chain.
    while (track != 0) {
        // The block is recorded before it is read, so a link back to it, even from itself, stops
        // the walk. Without this a looping chain would append files without end.
        if (!visit(track, sector) ||
            disk_image_get_sector(drive->image, block, static_cast<unsigned int>(track),
                                  static_cast<unsigned int>(sector)) != 0) {
            return false;
        }
        for (int i = 0; i < ENTRIES_PER_BLOCK; ++i) {
            // Offsets count from the start of the 32-byte slot, whose first two bytes are the
            // block link in slot 0. The type is at 2, the name at 5 to 20 and the size at 30 and
            // 31, low byte first: 0x05, 0x01 is 261 blocks.
            const uint8_t *entry = block + i * ENTRY_SIZE;
            if (entry[2] == 0) {
                continue;
            }
            files.append(new_file(entry + 5, 16, disk_type_text(entry[2]).c_str(),
                                  entry[30] | (entry[31] << 8)));
        }
        track = block[0];
        sector = block[1];
    }
    return true;
}

// Reads a listing's bytes; running out of them ends the parse.
struct listing_reader {
    const uint8_t *bytes;
    unsigned int length;
    unsigned int at;

    bool next(uint8_t *byte)
    {
        if (at >= length) {
            return false;
        }
        *byte = bytes[at++];
        return true;
    }
    bool word(int *value)
    {
        // Low byte first; a word cut off after its first byte counts as the end of the bytes.
        uint8_t lo = 0, hi = 0;
        if (!next(&lo) || !next(&hi)) {
            return false;
        }
        *value = lo | (hi << 8);
        return true;
    }
};

constexpr unsigned int LISTING_NAME_LIMIT = 16;
constexpr unsigned int LISTING_REST_LIMIT = 40;

// One line of a listing after its link: its number and its quoted name.
// false ends the parse; a line without a quote is the blocks-free line.
bool parse_line(listing_reader &r, image_contents *contents, file_appender &files, bool first)
{
    int number = 0;
    if (!r.word(&number)) {
        return false;
    }
    uint8_t c = 0;
    do {
        if (!r.next(&c)) {
            return false;
        }
        if (c == 0) {
            // The line ended without a quote. Returning false here is the normal end of a listing,
            // with everything parsed so far kept.
            contents->blocks_free = number;
            return false;
        }
    } while (c != '"');
    // Names shorter than 16 get the filler of names on a disk.
    uint8_t name[16];
    std::memset(name, FILLER, sizeof name);
    unsigned int length = 0;
    for (;;) {
        if (!r.next(&c)) {
            return false;
        }
        if (c == '"') {
            break;
        }
        // The quote is tested first, so a name of exactly 16 characters passes and a 17th ends the
        // parse.
        if (length == LISTING_NAME_LIMIT) {
            return false;
        }
        name[length++] = c;
    }
    // Skips what follows the name, the type text included, up to the line's closing 0. Up to 40
    // bytes are accepted; a longer rest ends the parse and the line is not stored.
    for (unsigned int rest = 0;; ++rest) {
        if (!r.next(&c)) {
            return false;
        }
        if (c == 0) {
            break;
        }
        if (rest == LISTING_REST_LIMIT) {
            return false;
        }
    }
    if (first) {
        std::memcpy(contents->name, name, sizeof name);
    } else {
        files.append(new_file(name, sizeof name, "", number));
    }
    return true;
}

// Name bytes up to the first filler, at most 16.
size_t name_length(const char *name)
{
    const void *filler = std::memchr(name, FILLER, 16);
    return filler != nullptr ? static_cast<size_t>(static_cast<const char *>(filler) - name) : 16;
}

// Takes the length from the string, not from a 0 byte, because the raw 16 name bytes in a file
// line may contain zeros. The caller owns the line.
image_contents_screencode_line *screencode_line_of(const std::string &bytes)
{
    auto *line = new image_contents_screencode_line{};
    line->length = static_cast<unsigned int>(bytes.size());
    line->line = static_cast<uint8_t *>(mem_alloc(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        line->line[i] = petscii_to_screencode(static_cast<uint8_t>(bytes[i]));
    }
    return line;
}

image_contents_screencode_line *screencode_text_line(const std::string &text)
{
    auto *line = new image_contents_screencode_line{};
    petscii_string_to_screencode(text.c_str(), &line->line, &line->length);
    return line;
}

std::string file_line(const image_contents_file *file)
{
    // For sizes up to five digits the number, a blank and the quote fill positions 0 to 6, so the
    // name starts at 7. The 18 blanks and the resize make every position written below exist.
    std::string line = str_format("%-5d \"", file->size) + std::string(18, ' ');
    line.resize(std::max(line.size(), LINE_LENGTH), ' ');
    const size_t length = name_length(file->name);
    // All 16 bytes are copied, then the closing quote overwrites the first filler. For a
    // 4-character name the quote lands at 11 and the remaining name bytes stay at 12 to 22; a
    // 16-character name puts it at 23.
    line.replace(LINE_NAME_AT, 16, file->name, 16);
    line[LINE_NAME_AT + length] = '"';
    for (size_t i = 0; i < 5 && file->type[i] != 0; ++i) {
        line[LINE_TYPE_AT + i] = file->type[i];
    }
    line.resize(LINE_LENGTH);
    return line;
}

}  // namespace

image_contents *image_contents_new()
{
    auto *contents = new image_contents{};
    // 0 would be shown as a full disk; -1 makes both renderers leave the line out.
    contents->blocks_free = -1;
    return contents;
}

void image_contents_free(image_contents *contents)
{
    if (contents == nullptr) {
        return;
    }
    image_contents_file *file = contents->files;
    while (file != nullptr) {
        image_contents_file *next = file->next;
        delete file;
        file = next;
    }
    delete contents;
}

image_contents *image_contents_read(int kind, const char *file_name, unsigned int unit)
{
    switch (kind) {
    case IMAGE_CONTENTS_DISK:
        return image_contents_read_disk(file_name, unit);
    case IMAGE_CONTENTS_TAPE:
        return image_contents_read_tape(file_name);
    case IMAGE_CONTENTS_AUTO: {
        image_contents *contents = image_contents_read_disk(file_name, unit);
        return contents != nullptr ? contents : image_contents_read_tape(file_name);
    }
    default:
        return nullptr;
    }
}

char *image_contents_read_text(int kind, const char *file_name, unsigned int unit, int lower_case)
{
    image_contents *contents = image_contents_read(kind, file_name, unit);
    if (contents == nullptr) {
        return nullptr;
    }
    char *text = image_contents_to_text(contents, lower_case);
    image_contents_free(contents);
    return text;
}

char *image_contents_filename_by_number(int kind, const char *file_name, unsigned int unit,
                                        unsigned int n)
{
    if (n == 0 || (kind != IMAGE_CONTENTS_DISK && kind != IMAGE_CONTENTS_TAPE)) {
        return nullptr;
    }
    image_contents *contents = kind == IMAGE_CONTENTS_DISK
                                   ? image_contents_read_disk(file_name, unit)
                                   : image_contents_read_tape(file_name);
    if (contents == nullptr) {
        return nullptr;
    }
    const image_contents_file *file = contents->files;
    // File 1 is the head, so n = 3 takes two steps; a list that ends earlier leaves file null and
    // so the result.
    for (unsigned int i = 1; file != nullptr && i < n; ++i) {
        file = file->next;
    }
    char *name = nullptr;
    if (file != nullptr) {
        name = static_cast<char *>(mem_alloc(sizeof file->name));
        std::memcpy(name, file->name, sizeof file->name);
    }
    image_contents_free(contents);
    return name;
}

image_contents *image_contents_read_disk(const char *file_name, unsigned int unit)
{
    if (unit > 11) {
        return nullptr;
    }
    if (c64_bus_device_is_not_real(unit)) {
        return image_contents_read_vdrive(file_name, 0);
    }
    if (c64_bus_device_is_real(unit)) {
        return c64_bus_read_directory(unit);
    }
    return image_contents_read_vdrive(file_name, unit);
}

image_contents *image_contents_read_vdrive(const char *file_name, unsigned int unit)
{
    vdrive *drive = vdrive_open_private_image(file_name, unit, 1);
    if (drive == nullptr) {
        return nullptr;
    }
    // The name, ID and free count below all come from the loaded BAM, so this must succeed first.
    if (vdrive_bam_load(drive) != 0) {
        vdrive_close_private_image(drive);
        return nullptr;
    }
    image_contents *contents = image_contents_new();
    std::memcpy(contents->name, drive->bam + drive->name_offset, 16);
    std::memcpy(contents->id, drive->bam + drive->id_offset, 5);
    contents->blocks_free = vdrive_blocks_free(drive);
    if (!read_directory_chain(drive, contents)) {
        // Files read before the failure are dropped with the record; a partial directory is not
        // returned.
        image_contents_free(contents);
        contents = nullptr;
    }
    vdrive_close_private_image(drive);
    return contents;
}

image_contents *image_contents_read_tape(const char *file_name)
{
    if (file_name == nullptr) {
        return nullptr;
    }
    tape_image *tape = tape_image_create_and_open(file_name, 1);
    if (tape == nullptr) {
        return nullptr;
    }
    image_contents *contents = image_contents_new();
    image_contents_fill_from_tape(contents, tape);
    tape_image_free(tape);
    return contents;
}

void image_contents_fill_from_tape(image_contents *contents, tape_image *tape)
{
    tape_image_get_header(tape, contents);
    file_appender files(contents);
    while (tape_image_seek_next(tape, 0) >= 0) {
        const tape_file_record *record = tape_current_file_record(tape);
        if (record == nullptr || record->type == 0) {
            continue;
        }
        // One mark and a four-character type make the same five characters as a disk entry's type
        // text; encoding 2 is marked T.
        std::string type(1, record->encoding == 2 ? 'T' : ' ');
        int size = 0;
        if (record->type == 4) {
            type += "SEQ ";
        } else {
            type += "PRG ";
            // Size in disk blocks of 254 data bytes: 0x0801 to 0x1001 is 2048 bytes, 2048 / 254 is
            // 8, plus 1 gives 9. SEQ records keep size 0.
            size = (static_cast<int>(record->end) - static_cast<int>(record->start)) / 254 + 1;
        }
        files.append(new_file(record->name, 16, type.c_str(), size));
    }
}

image_contents *image_contents_read_bus_directory(unsigned int unit)
{
    std::vector<uint8_t> bytes;
    if (serial_iec_read_file(unit, "$", bytes) <= 0) {
        return nullptr;
    }
    return image_contents_parse_listing(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

image_contents *image_contents_parse_listing(const uint8_t *bytes, unsigned int length)
{
    image_contents *contents = image_contents_new();
    // Null bytes are read as an empty listing, so the result is a record without files and not
    // null.
    listing_reader r{bytes, bytes != nullptr ? length : 0, 0};
    int load_address = 0;
    if (!r.word(&load_address)) {
        return contents;
    }
    file_appender files(contents);
    int link = 0;
    // Each line starts with a link word, used only for its zero, which ends a BASIC program. The
    // flag first is true for the header line alone.
    for (bool first = true; r.word(&link) && link != 0; first = false) {
        if (!parse_line(r, contents, files, first)) {
            break;
        }
    }
    return contents;
}

char *image_contents_to_text(const image_contents *contents, int lower_case)
{
    std::string text;
    text.reserve(TEXT_ROOM);
    text += "0 \"";
    text.append(contents->name, strnlen(contents->name, 16));
    text += "\" ";
    text.append(contents->id, strnlen(contents->id, 5));
    if (contents->files == nullptr) {
        // The lower-case text is written with its cases swapped, since the conversion at the end
        // swaps them back: "eMPTY" becomes "Empty".
        text += lower_case ? "\n(eMPTY IMAGE.)" : "\n(EMPTY IMAGE.)";
    }
    for (const image_contents_file *file = contents->files; file != nullptr; file = file->next) {
        const size_t length = name_length(file->name);
        const std::string name(file->name, length);
        text += str_format("\n%-5d \"%s\" ", file->size, name.c_str());
        text.append(16 - length, ' ');
        text.append(file->type, strnlen(file->type, sizeof file->type - 1));
    }
    if (contents->blocks_free >= 0) {
        text += str_format(lower_case ? "\n%d blocks free." : "\n%d BLOCKS FREE.",
                           contents->blocks_free);
    }
    text += "\n";
    char *result = mem_strdup(text.c_str());
    if (lower_case) {
        // The conversion keeps the length and leaves line feeds alone, so it can run over the
        // finished text; it also turns filler in the disk name into blanks.
        petscii_convert_string(result, PETSCII_TO_ASCII);
    }
    return result;
}

image_contents_screencode_line *image_contents_to_screencode(const image_contents *contents)
{
    std::vector<image_contents_screencode_line *> lines;
    const std::string name(contents->name, strnlen(contents->name, 16));
    const std::string id(contents->id, strnlen(contents->id, 5));
    lines.push_back(screencode_text_line("0 \"" + name + "\" " + id));
    if (contents->files == nullptr) {
        lines.push_back(screencode_text_line("(eMPTY IMAGE.)"));
    }
    for (const image_contents_file *file = contents->files; file != nullptr; file = file->next) {
        lines.push_back(screencode_line_of(file_line(file)));
    }
    if (contents->blocks_free >= 0) {
        lines.push_back(screencode_text_line(str_format("%d BLOCKS FREE.", contents->blocks_free)));
    }
    // The last line keeps the null link it was created with. The header line is always there, so
    // front() is valid.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        lines[i]->next = lines[i + 1];
    }
    return lines.front();
}

void image_contents_screencode_free(image_contents_screencode_line *lines)
{
    while (lines != nullptr) {
        image_contents_screencode_line *next = lines->next;
        mem_free(lines->line);
        delete lines;
        lines = next;
    }
}

/*
 * Opens a T64 image by checking its signature, decoding the little-endian header and reading the
 * whole directory into memory, so later searches need only the records. t64_seek_next picks an
 * entry, and t64_read then fetches that entry's bytes from the stream, guided by current_entry and
 * read_position in the image. A caller has to seek before the first read, since a new image has no
 * current entry. The image owns its stream, and t64_close ends both.
 */
#include "storage/tape/t64.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/zfile.h"

namespace {

constexpr size_t HEADER_SIZE = 64;
constexpr size_t RECORD_SIZE = 32;
// Compared only over the length of each text, so whatever fills the rest of the 32-byte field does
// not matter.
constexpr const char *SIGNATURES[] = {"C64 tape image file", "C64S tape file",
                                      "C64S tape image file"};

uint16_t word_at(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t dword_at(const uint8_t *p)
{
    // Bytes 01 08 00 00 give 0x0801. The high word is made unsigned before the shift, so a set top
    // bit cannot overflow an int.
    return static_cast<uint32_t>(word_at(p)) | (static_cast<uint32_t>(word_at(p + 2)) << 16);
}

bool t64_read_header(t64_image *image)
{
    uint8_t bytes[HEADER_SIZE];
    if (std::fread(bytes, 1, HEADER_SIZE, image->stream) != HEADER_SIZE) {
        return false;
    }
    const bool known = std::any_of(std::begin(SIGNATURES), std::end(SIGNATURES), [&](auto text) {
        return std::memcmp(bytes, text, std::strlen(text)) == 0;
    });
    if (!known) {
        return false;
    }
    t64_header &h = image->header;
    std::memcpy(h.signature, bytes, sizeof h.signature);
    h.version = word_at(bytes + 32);
    // A stored maximum of 0 with 1 used entry becomes 1 and 1, which passes the check at the end.
    h.max_entries = std::max<uint16_t>(word_at(bytes + 34), 1);
    h.used_entries = word_at(bytes + 36);
    std::memcpy(h.tape_name, bytes + 40, sizeof h.tape_name);
    return h.used_entries <= h.max_entries;
}

bool t64_read_record(t64_image *image, t64_file_record *record)
{
    uint8_t bytes[RECORD_SIZE];
    if (std::fread(bytes, 1, RECORD_SIZE, image->stream) != RECORD_SIZE) {
        return false;
    }
    record->entry_type = bytes[0];
    record->cbm_type = bytes[1];
    record->start_address = word_at(bytes + 2);
    record->end_address = word_at(bytes + 4);
    record->data_offset = dword_at(bytes + 8);
    std::memcpy(record->name, bytes + 16, sizeof record->name);
    return true;
}

}  // namespace

void t64_init() {}

t64_image *t64_new() { return new t64_image; }

void t64_free(t64_image *image)
{
    if (image != nullptr) {
        t64_close(image);
    }
}

t64_image *t64_open(const char *name, int *read_only)
{
    if (name == nullptr) {
        return nullptr;
    }
    FILE *stream = zfile_open(name, "rb");
    if (stream == nullptr) {
        return nullptr;
    }
    *read_only = 1;
    t64_image *image = t64_new();
    image->stream = stream;
    // The records follow the header directly, so both are read in order without a seek. A
    // directory cut short refuses the whole image.
    bool valid = t64_read_header(image);
    if (valid) {
        image->records.resize(image->header.max_entries);
        for (t64_file_record &record : image->records) {
            if (!t64_read_record(image, &record)) {
                valid = false;
                break;
            }
        }
    }
    if (!valid) {
        t64_close(image);
        return nullptr;
    }
    image->name = name;
    return image;
}

int t64_close(t64_image *image)
{
    if (image == nullptr) {
        return -1;
    }
    const int result = image->stream != nullptr ? zfile_close(image->stream) : 0;
    delete image;
    return result;
}

int t64_seek_next(t64_image *image, int wrap)
{
    if (image == nullptr) {
        return -1;
    }
    image->read_position = 0;
    const int count = static_cast<int>(image->records.size());
    // With three records and the last one current, first is 3: pass 0 finds nothing and only the
    // wrapping pass looks again from 0. That pass covers the whole directory, so it can return the
    // current entry itself.
    const int first = image->current_entry < 0 ? 0 : image->current_entry + 1;
    for (int pass = 0; pass < (wrap ? 2 : 1); ++pass) {
        for (int i = pass == 0 ? first : 0; i < count; ++i) {
            if (image->records[static_cast<size_t>(i)].entry_type == 1) {
                image->current_entry = i;
                return i;
            }
        }
    }
    // current_entry keeps its value here, but the read position is already back at 0.
    return -1;
}

t64_file_record *t64_current_record(t64_image *image)
{
    if (image == nullptr) {
        return nullptr;
    }
    if (image->current_entry < 0) {
        log_print_error(LOG_DISCARD, "T64: Negative file number.");
        return nullptr;
    }
    return t64_record_at(image, image->current_entry);
}

t64_file_record *t64_record_at(t64_image *image, int n)
{
    if (image == nullptr || n < 0 || static_cast<size_t>(n) >= image->records.size()) {
        return nullptr;
    }
    return &image->records[static_cast<size_t>(n)];
}

unsigned int t64_file_size(const t64_file_record *record)
{
    // The difference is cut to 16 bits, so a file that runs to the top of memory works: start
    // 0xC000 and end 0x0000 give 16384 bytes.
    return static_cast<uint16_t>(record->end_address - record->start_address);
}

int t64_read(t64_image *image, uint8_t *buffer, int count)
{
    if (image == nullptr || image->stream == nullptr || count < 0) {
        return -1;
    }
    const t64_file_record *record = t64_record_at(image, image->current_entry);
    if (record == nullptr) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    const unsigned int size = t64_file_size(record);
    if (image->read_position >= size) {
        return -1;
    }
    // The position is computed afresh for each read, so changing entries needs no seek of its own.
    const long offset = static_cast<long>(record->data_offset) + image->read_position;
    if (std::fseek(image->stream, offset, SEEK_SET) != 0) {
        return -1;
    }
    const size_t wanted = std::min<size_t>(static_cast<size_t>(count), size - image->read_position);
    const size_t got = std::fread(buffer, 1, wanted, image->stream);
    // Only bytes that arrived are counted, so after a short read the next call goes on from there.
    image->read_position += static_cast<unsigned int>(got);
    return static_cast<int>(got);
}

int t64_read_byte(t64_image *image)
{
    uint8_t byte = 0;
    return t64_read(image, &byte, 1) == 1 ? byte : -1;
}

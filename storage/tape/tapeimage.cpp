/*
 * Gives T64 and TAP images one interface: opening finds out the format and sets the image's kind,
 * and the other calls branch on that kind to the matching module. The record owns the opened T64
 * or TAP object, which closing releases while the record itself remains until it is freed. Seeking
 * chooses the file that later reads and tape_current_file_record refer to.
 */
#include "storage/tape/tapeimage.h"

#include <cstring>

#include "core/log.h"
#include "services/storage.h"
#include "storage/imagecontents.h"
#include "storage/tape/t64.h"
#include "storage/tape/tap.h"

namespace {

// One buffer shared by all images: tape_current_file_record returns its address, so the next
// successful call overwrites what an earlier caller still points to.
tape_file_record current_file_record = {};

}  // namespace

int tape_image_open(tape_image *image)
{
    const int read_only_wish = image->read_only;
    // T64 is tried first and TAP only when that fails. The kind is set on success alone, so it
    // always matches the pointer that was filled.
    image->t64 = t64_open(image->name.c_str(), &image->read_only);
    if (image->t64 != nullptr) {
        image->kind = TAPE_IMAGE_T64;
        return 0;
    }
    // t64_open gets the flag by address and may have changed it, so the caller's wish is restored
    // before the second try.
    image->read_only = read_only_wish;
    image->tap = tap_open(image->name.c_str(), &image->read_only);
    if (image->tap != nullptr) {
        image->kind = TAPE_IMAGE_TAP;
        return 0;
    }
    return -1;
}

int tape_image_close(tape_image *image)
{
    int result = 0;
    if (image->kind == TAPE_IMAGE_T64 && image->t64 != nullptr) {
        result = t64_close(image->t64);
    } else if (image->kind == TAPE_IMAGE_TAP && image->tap != nullptr) {
        result = tap_close(image->tap);
    }
    // Clearing both pointers makes a second close do nothing and return 0, which lets
    // tape_image_free follow an earlier close.
    image->t64 = nullptr;
    image->tap = nullptr;
    image->name.clear();
    return result;
}

int tape_image_create(const char *name) { return tap_create(name); }

tape_image *tape_image_create_and_open(const char *name, int read_only)
{
    auto *image = new tape_image;
    image->name = name != nullptr ? name : "";
    image->read_only = read_only;
    // A null name is caught before the open, so it fails the same way as a file that cannot be
    // opened, and the record is deleted.
    if (name == nullptr || tape_image_open(image) < 0) {
        log_print_error(LOG_DEFAULT, "Cannot open file `%s'", name != nullptr ? name : "");
        delete image;
        return nullptr;
    }
    return image;
}

int tape_image_free(tape_image *image)
{
    if (image == nullptr) {
        return 0;
    }
    const int closed = tape_image_close(image);
    delete image;
    // Any close failure is reported as -1, but the record is gone either way and must not be used
    // again.
    return closed != 0 ? -1 : 0;
}

int tape_image_seek_start(tape_image *image)
{
    if (image->kind == TAPE_IMAGE_TAP) {
        return image->tap != nullptr ? tap_seek_start(image->tap) : -1;
    }
    t64_image *t64 = image->t64;
    if (t64 == nullptr || t64->records.empty()) {
        return -1;
    }
    // The read position belongs to the current entry, so both are reset together; otherwise
    // reading would start partway into the file.
    t64->current_entry = 0;
    t64->read_position = 0;
    return 0;
}

int tape_image_seek_file(tape_image *image, int n)
{
    if (image->kind == TAPE_IMAGE_TAP) {
        return image->tap != nullptr ? tap_seek_to_file(image->tap, n) : -1;
    }
    t64_image *t64 = image->t64;
    // Entries count from 0: with three records, 0 to 2 are accepted and 3 returns -1, leaving the
    // current entry as it was.
    if (t64 == nullptr || n < 0 || static_cast<size_t>(n) >= t64->records.size()) {
        return -1;
    }
    t64->current_entry = n;
    t64->read_position = 0;
    return 0;
}

int tape_image_seek_next(tape_image *image, int wrap)
{
    if (image->kind == TAPE_IMAGE_TAP) {
        return image->tap != nullptr ? tap_seek_next(image->tap, wrap) : -1;
    }
    return t64_seek_next(image->t64, wrap);
}

int tape_image_read(tape_image *image, uint8_t *buffer, int count)
{
    if (image->kind == TAPE_IMAGE_TAP) {
        return image->tap != nullptr ? tap_read(image->tap, buffer, count) : -1;
    }
    return t64_read(image->t64, buffer, count);
}

void tape_image_get_header(tape_image *image, image_contents *contents)
{
    // Zeroed first, so the name is empty when no image is open.
    std::memset(contents->name, 0, sizeof contents->name);
    if (image->kind == TAPE_IMAGE_TAP) {
        if (image->tap != nullptr) {
            tap_get_header(image->tap, reinterpret_cast<uint8_t *>(contents->name));
        }
    } else if (image->t64 != nullptr) {
        std::memcpy(contents->name, image->t64->header.tape_name, 16);
    }
}

tape_file_record *tape_current_file_record(tape_image *image)
{
    if (image->kind == TAPE_IMAGE_TAP) {
        const tape_file_record *header =
            image->tap != nullptr ? tap_current_header(image->tap) : nullptr;
        if (header == nullptr) {
            return nullptr;
        }
        // Copied, so the caller never holds a pointer into the TAP image's own header.
        current_file_record = *header;
        return &current_file_record;
    }
    const t64_file_record *record = t64_current_record(image->t64);
    if (record == nullptr) {
        return nullptr;
    }
    current_file_record = {};
    std::memcpy(current_file_record.name, record->name, 16);
    // Every nonzero T64 entry type is reduced to 1; a zero type stays 0.
    current_file_record.type = record->entry_type != 0 ? 1 : 0;
    current_file_record.encoding = 0;
    current_file_record.start = record->start_address;
    current_file_record.end = record->end_address;
    return &current_file_record;
}

/*
 * Opens, creates and closes TAP images and walks through the files that the decoder finds in their
 * pulses. Seeking moves current_file and current_file_position from one header to the next, and
 * drops the decoded bytes of the file before. tap_read decodes the current file on its first call
 * and then serves the bytes from memory. The stream position is shared with the decoder's
 * functions, so the code here sets it before it asks them to skip or decode a file.
 */
#include "storage/tape/tap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/util.h"
#include "core/zfile.h"
#include "services/storage.h"
#include "storage/tape/tapdecoder.h"

namespace {

constexpr const char *SIGNATURES[] = {"C64-TAPE-RAW", "C16-TAPE-RAW"};
constexpr long LENGTH_FIELD = 16;
// No more pulse bytes than this: no tape at all.
constexpr long LEAST_DATA = 2;

bool known_signature(const uint8_t *header)
{
    return std::any_of(std::begin(SIGNATURES), std::end(SIGNATURES), [&](const char *text) {
        return std::memcmp(header, text, TAP_SIGNATURE_SIZE) == 0;
    });
}

// A file that cannot be opened for writing is tried again for reading, and *read_only then tells
// the caller that the wish was not met.
FILE *open_stream(const char *name, int *read_only)
{
    if (*read_only == 0) {
        FILE *stream = zfile_open(name, "rb+");
        if (stream != nullptr) {
            return stream;
        }
    }
    *read_only = 1;
    return zfile_open(name, "rb");
}

void drop_data(tap_image *image)
{
    // With the state back at none, the next tap_read decodes again; otherwise it would serve the
    // bytes of the file left behind.
    image->decoded = tap_image::decode::none;
    image->data.clear();
    image->read_position = 0;
}

int find_next_header(tap_image *image)
{
    if (tap_find_header(image) < 0) {
        return -1;
    }
    // tap_find_header has already stored the header and its position; only the number is kept
    // here, and it stays unchanged on failure.
    ++image->current_file;
    return 0;
}

}  // namespace

void tap_init() {}

tap_image *tap_open(const char *name, int *read_only)
{
    if (name == nullptr || read_only == nullptr) {
        return nullptr;
    }
    FILE *stream = open_stream(name, read_only);
    if (stream == nullptr) {
        return nullptr;
    }
    uint8_t header[TAP_HEADER_SIZE];
    const long length = file_length(stream);
    if (std::fread(header, 1, sizeof header, stream) != sizeof header || !known_signature(header) ||
        length - TAP_HEADER_SIZE <= LEAST_DATA) {
        zfile_close(stream);
        return nullptr;
    }
    auto *image = new tap_image;
    image->name = name;
    image->stream = stream;
    image->read_only = *read_only;
    // Taken from the size of the file, not from the length field in its header, and capped to fit
    // an int.
    image->data_length = static_cast<int>(std::min<long>(length - TAP_HEADER_SIZE, INT32_MAX));
    image->version = header[12];
    image->system = header[13];
    std::memcpy(image->signature, header, TAP_SIGNATURE_SIZE);
    return image;
}

int tap_close(tap_image *image)
{
    if (image == nullptr) {
        return -1;
    }
    int result = 0;
    if (image->stream != nullptr) {
        bool length_written = true;
        // Only a recorded tape needs its length field rewritten, and this must happen while the
        // stream is still open.
        if (image->changed) {
            uint8_t length[4];
            store_dword_le(length, static_cast<uint32_t>(image->data_length));
            length_written = std::fseek(image->stream, LENGTH_FIELD, SEEK_SET) == 0 &&
                             std::fwrite(length, 1, sizeof length, image->stream) == sizeof length;
        }
        result = zfile_close(image->stream);
        // A length that did not reach the file leaves it unreadable past
        // the old length: the close failed.
        if (!length_written) {
            result = -1;
        }
    }
    delete image;
    return result;
}

int tap_create(const char *name)
{
    // 20 header bytes and 4 zero pulse bytes: 24 - 20 = 4 is above LEAST_DATA, so tap_open accepts
    // the new tape.
    uint8_t image[TAP_HEADER_SIZE + 4] = {};
    std::memcpy(image, SIGNATURES[0], TAP_SIGNATURE_SIZE);
    image[12] = 1;
    image[LENGTH_FIELD] = 4;
    return save_file(name, image, sizeof image);
}

int tap_seek_start(tap_image *image)
{
    if (image == nullptr) {
        return -1;
    }
    drop_data(image);
    image->current_file = -1;
    image->current_file_position = 0;
    return std::fseek(image->stream, image->data_offset, SEEK_SET) == 0 ? 0 : -1;
}

int tap_seek_next(tap_image *image, int wrap)
{
    if (image == nullptr) {
        return -1;
    }
    drop_data(image);
    // The search must start behind the current file, or it would find the same header again.
    // Without a current file it starts where the stream stands, which after tap_open is the first
    // pulse.
    if (image->current_file >= 0) {
        tap_set_position(image, image->current_file_position);
        tap_skip_file_data(image);
    }
    if (find_next_header(image) == 0) {
        return 0;
    }
    // Rewinding sets current_file to -1, so the file found by wrapping is number 0 again.
    if (wrap && tap_seek_start(image) == 0 && find_next_header(image) == 0) {
        return 0;
    }
    // The current file, if any, stays where it was.
    tap_set_position(image, image->current_file_position);
    return -1;
}

int tap_seek_to_file(tap_image *image, int n)
{
    if (image == nullptr || n < 0 || tap_seek_start(image) < 0) {
        return -1;
    }
    // Files count from 0: the rewind leaves -1, so n = 0 takes one search and n = 2 takes three.
    while (image->current_file < n) {
        if (tap_seek_next(image, 0) < 0) {
            return -1;
        }
    }
    return 0;
}

int tap_read(tap_image *image, uint8_t *buffer, int count)
{
    if (image == nullptr || count < 0) {
        return -1;
    }
    // Decoding waits for the first read. A failed result is kept as well, so further reads return
    // -1 at once until a seek drops it.
    if (image->decoded == tap_image::decode::none) {
        if (image->current_file < 0 && tap_seek_next(image, 0) < 0) {
            return -1;
        }
        tap_set_position(image, image->current_file_position);
        tap_read_file_data(image);
    }
    if (image->decoded != tap_image::decode::done) {
        return -1;
    }
    const size_t n =
        std::min(static_cast<size_t>(count), image->data.size() - image->read_position);
    if (n > 0) {
        std::memcpy(buffer, image->data.data() + image->read_position, n);
        image->read_position += n;
    }
    return static_cast<int>(n);
}

void tap_get_header(tap_image *image, uint8_t *name)
{
    // Copies exactly 12 bytes and adds no terminating zero.
    std::memcpy(name, image->signature, TAP_SIGNATURE_SIZE);
}

tape_file_record *tap_current_header(tap_image *image)
{
    // Points into the image, so the next header found overwrites it and tap_close ends it.
    return image != nullptr && image->current_file >= 0 ? &image->current_header : nullptr;
}

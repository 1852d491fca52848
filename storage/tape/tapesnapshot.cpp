/*
 * Saves and restores the tape side of a machine snapshot. Writing puts out an optional copy of the
 * TAP file, then a module with the image kind and the TAP position and deck values, then the
 * datasette's own state. Reading goes in the same order: the file copy is unpacked into a
 * temporary host file and attached first, so that the values read next land in the image they
 * belong to. Both directions of the middle module share one function, which keeps the two layouts
 * identical.
 */
#include "storage/tape/tapesnapshot.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/snapshot.h"
#include "services/platform.h"
#include "services/storage.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tap.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapeimage.h"

namespace {

constexpr int TAPE_UNIT = 1;
// File data moves in pieces of this size, so a long tape needs only a small stack buffer.
constexpr size_t PIECE = 256;

// The TAP fields of "TAPE", in their order.
struct tap_fields {
    int data_length;
    uint8_t version;
    uint8_t system;
    int current_file_position;
    int data_offset;
    int tape_position;
    int tape_length;
    int counter;
    int mode;
    int read_only;
    int changed;
};

tap_fields fields_of(const tap_image &tap)
{
    // The list is positional: a member moved in the struct must move here too, or values of like
    // type change places without a compile error.
    return {tap.data_length, tap.version,       tap.system,      tap.current_file_position,
            tap.data_offset, tap.tape_position, tap.tape_length, tap.counter,
            tap.mode,        tap.read_only,     tap.changed};
}

// What the writer never produces and the deck cannot work from: a negative
// position or length, or pulse data anywhere but after the header.
bool fields_usable(const tap_fields &f)
{
    return f.current_file_position >= 0 && f.tape_position >= 0 && f.tape_length >= 0 &&
           f.data_offset == TAP_HEADER_SIZE;
}

// Runs for both directions: io either stores the values it is handed or overwrites them, and the
// reading() branches carry them back into the image. A T64 image ends after the first two bytes.
int tape_module(snapshot_io &io, tape_image *image)
{
    const log_channel log = tape_get_log();
    int read_only = image->read_only;
    int kind = image->kind;
    io.byte(read_only).byte(kind);
    if (io.reading()) {
        if (!io.ok()) {
            return -1;
        }
        image->read_only = read_only;
        // The kind says which of the image's two pointers is in use, so it is compared and not
        // overwritten: a snapshot of kind 1 (TAP) read over an attached T64, kind 0, ends here.
        if (kind != image->kind) {
            log_print_error(log, "No tape image attached or type not correct.");
            return -1;
        }
    }
    if (kind == TAPE_IMAGE_TAP) {
        tap_image *tap = image->tap;
        if (tap == nullptr) {
            return -1;
        }
        // Reading fills this copy instead of the live image, so a module that is cut short or
        // holds unusable values leaves the tape's fields as they were.
        tap_fields f = fields_of(*tap);
        io.dword(f.data_length)
            .byte(f.version)
            .byte(f.system)
            .dword(f.current_file_position)
            .dword(f.data_offset)
            .dword(f.tape_position)
            .dword(f.tape_length)
            .dword(f.counter)
            .dword(f.mode)
            .dword(f.read_only)
            .dword(f.changed);
        if (io.reading() && io.ok()) {
            if (!fields_usable(f)) {
                io.fail();
            } else {
                tap->data_length = f.data_length;
                tap->version = f.version;
                tap->system = f.system;
                tap->current_file_position = f.current_file_position;
                tap->data_offset = f.data_offset;
                tap->tape_position = f.tape_position;
                tap->tape_length = f.tape_length;
                tap->counter = f.counter;
                tap->mode = f.mode;
                tap->read_only = f.read_only;
                tap->changed = f.changed;
            }
        }
    }
    return io.close();
}

// Copies the module's file into the new file `name`: 0, or -1 with the file
// removed.
int copy_image_out(snapshot_io &io, const std::string &name)
{
    const log_channel log = tape_get_log();
    FILE *file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        log_print_error(log, "Could not create temporary file");
        log_print_error(log, "filename=%s", name.c_str());
        return -1;
    }
    uint32_t size = 0;
    io.dword(size);
    bool written = true;
    uint8_t piece[PIECE];
    for (uint32_t copied = 0; io.ok() && written && copied < size;) {
        // The last piece is shorter: 600 bytes go as 256, 256 and 88.
        const size_t n = std::min<size_t>(PIECE, size - copied);
        io.bytes(piece, n);
        written = io.ok() && std::fwrite(piece, 1, n, file) == n;
        copied += static_cast<uint32_t>(n);
    }
    // Buffered data may reach the disk only here, so the result counts as part of the write.
    // Closing also comes before the remove below, which some hosts refuse for an open file.
    const bool closed = std::fclose(file) == 0;
    if (io.ok() && (!written || !closed)) {
        log_print_error(log, "Could not create temporary file");
        log_print_error(log, "filename=%s", name.c_str());
    }
    if (!io.ok() || !written || !closed) {
        std::remove(name.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

// Copies the whole host file through the tape's own open stream. Without a tap record, as with a
// T64 image, it gives -1, so tape_snapshot_write tests the kind before calling.
int tape_image_snapshot_write(snapshot *s)
{
    const log_channel log = tape_get_log();
    tape_image *image = tape_get_image();
    tap_image *tap = image != nullptr ? image->tap : nullptr;
    if (tap == nullptr || tap->stream == nullptr) {
        log_print_error(log, "Cannot open tapfile for reading");
        return -1;
    }
    FILE *stream = tap->stream;
    snapshot_io io = snapshot_io::create(s, "TAPIMAGE", 1, 0);
    if (io.missing()) {
        return -1;
    }
    // The stream belongs to the attached tape, so its position is noted here and put back once the
    // copy is done.
    const long position = std::ftell(stream);
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        log_print_error(log, "Cannot move to end of tapfile");
        return -1;
    }
    const long end = std::ftell(stream);
    uint32_t size = end > 0 ? static_cast<uint32_t>(end) : 0;
    io.dword(size);
    if (!io.ok()) {
        log_print_error(log, "Cannot write size of tap image");
        std::fseek(stream, position, SEEK_SET);
        return -1;
    }
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        log_print_error(log, "Cannot move to beginning of tapfile");
        return -1;
    }
    uint8_t piece[PIECE];
    for (uint32_t copied = 0; copied < size;) {
        const size_t n = std::min<size_t>(PIECE, size - copied);
        if (std::fread(piece, 1, n, stream) != n || !io.bytes(piece, n).ok()) {
            log_print_error(log, "Cannot write tap image");
            std::fseek(stream, position, SEEK_SET);
            return -1;
        }
        copied += static_cast<uint32_t>(n);
    }
    std::fseek(stream, position, SEEK_SET);
    return io.close();
}

int tape_image_snapshot_read(snapshot *s)
{
    const log_channel log = tape_get_log();
    snapshot_io io = snapshot_io::open(s, "TAPIMAGE");
    if (io.missing()) {
        return 0;
    }
    if (io.major() > 1 || io.minor() != 0) {
        log_print_error(log, "Snapshot module version (%d.%d) newer than %d.%d.", io.major(),
                        io.minor(), 1, 0);
    }
    const std::string name = host_temp_file_name();
    if (name.empty()) {
        log_print_error(log, "Could not create temporary filename");
        return -1;
    }
    // The module is closed only after a good copy. When the copy failed, its file is already gone
    // and the remove below finds nothing.
    if (copy_image_out(io, name) < 0 || io.close() < 0) {
        std::remove(name.c_str());
        return -1;
    }
    // The copy stays on the host: it is the tape now.
    if (tape_attach_image(TAPE_UNIT, name.c_str()) < 0) {
        std::remove(name.c_str());
        return -1;
    }
    return 0;
}

int tape_snapshot_write(snapshot *s, int save_image)
{
    tape_image *image = tape_get_image();
    if (image == nullptr || image->name.empty()) {
        return 0;
    }
    if (image->kind == TAPE_IMAGE_TAP && image->tap == nullptr) {
        return -1;
    }
    // Only a TAP file is embedded. For a T64 the snapshot records just the kind and the read-only
    // flag, so a T64 must already be attached when it is loaded.
    if (save_image && image->kind == TAPE_IMAGE_TAP && tape_image_snapshot_write(s) < 0) {
        return -1;
    }
    snapshot_io io = snapshot_io::create(s, "TAPE", 1, 0);
    if (tape_module(io, image) < 0) {
        return -1;
    }
    return datasette_snapshot_write(s);
}

int tape_snapshot_read(snapshot *s)
{
    // Must come first: it may replace the attached tape, and the next module's fields go into
    // whatever image is attached by then.
    if (tape_image_snapshot_read(s) < 0) {
        return -1;
    }
    snapshot_io io = snapshot_io::open(s, "TAPE");
    if (io.missing()) {
        tape_detach_image(TAPE_UNIT);
        return 0;
    }
    tape_image *image = tape_get_image();
    if (image == nullptr) {
        log_print_error(tape_get_log(), "No tape image attached or type not correct.");
        return -1;
    }
    if (tape_module(io, image) < 0) {
        return -1;
    }
    return datasette_snapshot_read(s);
}

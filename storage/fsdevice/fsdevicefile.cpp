// Files of the file-system device: the first program of a tape image, or a
// raw or P00 host file, read with a one-byte read-ahead so that the last
// byte carries end of file.
#include "core/util.h"
#include "storage/fsdevice/cbmhostfile.h"
#include "storage/fsdevice/fsdeviceinternal.h"
#include "storage/fsdevice/fspath.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"

int fsdevice_raw_name_usable(const std::string &directory, const std::string &ascii)
{
    if (!fspath_is_plain_name(ascii)) {
        return 0;
    }
    long length = 0;
    int is_directory = 0;
    return fs_stat(fsdevice_host_path(directory, ascii).c_str(), &length, &is_directory) != 0 ||
           !is_directory;
}

namespace {

// Tries the name as a tape image; true when one opened.
bool open_tape_image(fsdevice_channel &c, const std::string &path)
{
    c.tape.name = path;
    c.tape.read_only = 1;
    if (tape_image_open(&c.tape) != 0) {
        c.tape = {};
        return false;
    }
    tape_image_seek_start(&c.tape);
    const tape_file_record *record = tape_current_file_record(&c.tape);
    if (record == nullptr || record->type == 0) {
        tape_image_seek_next(&c.tape, 0);
        record = tape_current_file_record(&c.tape);
    }
    // Programs (types 1 and 3) start with their load address.
    c.tape_has_program = record != nullptr && (record->type == 1 || record->type == 3);
    if (c.tape_has_program) {
        c.load_address[0] = static_cast<uint8_t>(record->start & 0xFF);
        c.load_address[1] = static_cast<uint8_t>(record->start >> 8);
        c.load_address_left = 2;
    }
    return true;
}

// 1 with the next byte, 0 at the end, -1 on a host read error.
int read_next(fsdevice_channel &c, uint8_t *byte)
{
    if (!c.tape.name.empty()) {
        return c.tape_has_program && tape_image_read(&c.tape, byte, 1) == 1 ? 1 : 0;
    }
    if (cbm_host_file_read(c.file, byte, 1) == 1) {
        return 1;
    }
    return cbm_host_file_error(c.file) != 0 ? -1 : 0;
}

}  // namespace

int fsdevice_open_file(vdrive *drive, fsdevice_channel &c, const std::string &petscii,
                       const std::string &ascii, int mode, int type)
{
    const unsigned int unit = drive->unit;
    const fsdevice_unit &u = fsdevice_unit_at(unit);
    // The name stops at its first ","; a name made of a "," alone stays one.
    // The host-file layer takes names as C strings: what follows a 0 byte
    // is no part of them.
    auto cut = [](const std::string &name) {
        const std::string text = name.c_str();
        const size_t comma = text.find(',');
        return comma == std::string::npos ? text : text.substr(0, comma == 0 ? 1 : comma);
    };
    const std::string cbm_name = cut(petscii);
    const std::string host_name = cut(ascii);
    if (mode != FSDEVICE_MODE_READ && host_name.find_first_of("*?") != std::string::npos) {
        fsdevice_error(drive, FSDEVICE_INVALID_NAME);
        return SERIAL_READ_TIMEOUT;
    }
    const bool raw_usable = fsdevice_raw_name_usable(u.current, host_name) != 0;
    c.mode = mode;
    if (mode == FSDEVICE_MODE_READ && raw_usable &&
        open_tape_image(c, fsdevice_host_path(u.current, host_name))) {
        return SERIAL_OK;
    }
    int formats =
        mode == FSDEVICE_MODE_WRITE ? fsdevice_save_formats(unit) : fsdevice_formats(unit);
    if (!raw_usable) {
        formats &= ~CBM_HOST_FILE_RAW;
    }
    static constexpr int host_modes[] = {CBM_HOST_FILE_WRITE, CBM_HOST_FILE_READ,
                                         CBM_HOST_FILE_APPEND};
    c.file =
        cbm_host_file_open(cbm_name.c_str(), u.current.c_str(), formats, host_modes[mode], type);
    if (c.file == nullptr) {
        fsdevice_error(drive, mode == FSDEVICE_MODE_WRITE ? FSDEVICE_FILE_EXISTS
                                                          : FSDEVICE_FILE_NOT_FOUND);
        return SERIAL_READ_TIMEOUT;
    }
    return SERIAL_OK;
}

int fsdevice_read_file(fsdevice_channel &c, uint8_t *byte)
{
    if (c.load_address_left > 0) {
        *byte = c.load_address[2 - c.load_address_left];
        --c.load_address_left;
        if (c.load_address_left > 0) {
            return SERIAL_OK;
        }
        // A program without bytes ends with its load address.
        if (!c.read_ahead_valid) {
            c.read_ahead_valid = read_next(c, &c.read_ahead) == 1;
        }
        return c.read_ahead_valid ? SERIAL_OK : SERIAL_EOF;
    }
    if (!c.read_ahead_valid) {
        const int got = read_next(c, &c.read_ahead);
        if (got < 0) {
            return SERIAL_READ_TIMEOUT;
        }
        if (got == 0) {
            // Past the end; the next read tries again.
            *byte = 0xC7;
            return SERIAL_EOF;
        }
    }
    *byte = c.read_ahead;
    const int got = read_next(c, &c.read_ahead);
    c.read_ahead_valid = got == 1;
    if (got < 0) {
        return SERIAL_READ_TIMEOUT;
    }
    return c.read_ahead_valid ? SERIAL_OK : SERIAL_EOF;
}

// Feeds arbitrary open names, channel bytes and channel-15 commands to unit 8
// of the file-system device, serving "root" of a scratch tree. Beside the
// root lie a file and a directory with files: after every input they must
// be as they were, and the process's current directory too; a change is a
// crash.
//
// An input is a series of steps, each ended by a byte $FF: a byte whose
// high nibble picks the operation and whose low nibble is the secondary
// address, then the step's bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/util.h"
#include "fuzz/fuzz_scratch.h"
#include "services/storage.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/vdrive/vdrive.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;
fs::path root;
std::string start_dir;
std::map<std::string, std::string> outside_before;
std::map<std::string, std::string> root_before;
vdrive drive;

std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// Everything of a tree with the contents of its files; the root is left
// out of the scratch tree's.
std::map<std::string, std::string> tree(const fs::path &top)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(top, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (top != root && it->path() == root) {
            it.disable_recursion_pending();
            continue;
        }
        files[it->path().string()] = it->is_directory() ? "(directory)" : contents(it->path());
    }
    return files;
}

// The root as each input finds it: a raw file, a P00 file, a tape image
// and a directory with a file.
void fill_root()
{
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directories(root / "sub");
    write(root / "hello", std::string("\x01\x08hello", 7));
    write(root / "FILE.P00", std::string("C64File\0FILE", 12) + std::string(14, '\0') + "data");
    std::string t64(64 + 32, '\0');
    t64.replace(0, 20, "C64S tape image file");
    t64[34] = 1;
    t64[36] = 1;
    t64[64] = 1;
    t64[66] = 0x01;
    t64[67] = 0x08;
    t64[68] = 0x04;
    t64[69] = 0x08;
    t64[72] = 96;
    write(root / "game.t64", t64 + "abc");
    write(root / "sub" / "inner", "inner");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("fsdevice");
    root = scratch / "root";
    fs::create_directories(scratch / "sibling" / "deeper");
    write(scratch / "x", "beside the root");
    write(scratch / "sibling" / "y", "in a sibling");
    write(scratch / "sibling" / "deeper" / "z", "deeper");
    atexit([] {
        std::error_code error;
        for (const char *name : {"root", "sibling", "x"}) {
            fs::remove_all(scratch / name, error);
        }
    });
    fill_root();
    resource_init_registry("C64");
    fsdevice_resources_init();
    resource_set_factory_defaults();
    drive.unit = 8;
    start_dir = fs_current_dir();
    outside_before = tree(scratch);
    root_before = tree(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fsdevice_set_directory(root.string().c_str(), 8);
    resource_set_value("FSDevice8SaveP00", (size & 1) != 0 ? 1 : 0);
    size_t at = 0;
    while (at < size) {
        const int operation = (data[at] >> 4) % 5;
        const unsigned int sa = data[at] & 0x0F;
        const uint8_t *bytes = data + at + 1;
        size_t length = 0;
        while (at + 1 + length < size && bytes[length] != 0xFF) {
            ++length;
        }
        at += 2 + length;
        uint8_t byte = 0;
        switch (operation) {
        case 0:
            fsdevice_open_channel(&drive, bytes, static_cast<unsigned int>(length), sa);
            fsdevice_flush_channel(&drive, sa);
            break;
        case 1:
            for (size_t i = 0; i < length; ++i) {
                fsdevice_write_channel(&drive, bytes[i], 15);
            }
            fsdevice_flush_channel(&drive, 15);
            break;
        case 2:
            for (size_t i = 0; i < 4 * length + 1; ++i) {
                if (fsdevice_read_channel(&drive, &byte, sa) != 0) {
                    break;
                }
            }
            break;
        case 3:
            for (size_t i = 0; i < length; ++i) {
                fsdevice_write_channel(&drive, bytes[i], sa);
            }
            break;
        default:
            fsdevice_close_channel(&drive, sa);
            break;
        }
    }
    for (unsigned int sa = 0; sa < 16; ++sa) {
        fsdevice_close_channel(&drive, sa);
    }
    if (fs_current_dir() != start_dir || tree(scratch) != outside_before) {
        abort();
    }
    // Made again only when an input changed it: creating files is slow.
    if (tree(root) != root_before) {
        fill_root();
    }
    return 0;
}

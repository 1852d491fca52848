// An image file made from a fuzz input: its first byte picks a layout, the
// rest lies where that format keeps its BAM and directory (a layout of size
// 0 takes the rest as the whole file, named as a tape image).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct fuzz_image_layout {
    size_t size;
    size_t directory_offset;  // of the header block
};

// Writes the file into the scratch directory; its name, and the layout
// taken when `chosen` is given. The input has at least one byte.
template <size_t N>
std::string fuzz_write_image(const std::string &scratch, const fuzz_image_layout (&layouts)[N],
                             const uint8_t *data, size_t size,
                             const fuzz_image_layout **chosen = nullptr)
{
    const fuzz_image_layout &l = layouts[data[0] % N];
    const uint8_t *body = data + 1;
    const size_t body_size = size - 1;
    std::vector<uint8_t> file(l.size == 0 ? body_size : l.size, 0);
    for (size_t i = 0; i < body_size && l.directory_offset + i < file.size(); i++) {
        file[l.directory_offset + i] = body[i];
    }
    const std::string name = scratch + (l.size == 0 ? "/image.t64" : "/image.d64");
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    if (chosen != nullptr) {
        *chosen = &l;
    }
    return name;
}

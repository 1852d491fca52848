/*
 * Converts the monitor window layout between three forms: a structure, a flat byte string and
 * printable text. Saving runs from the layout through its bytes to the encoder; loading decodes
 * the text and then parses the bytes. The decoder answers bad text with an empty vector, which the
 * parser in turn reports as an unusable layout, so a caller can chain the two and test only the
 * flag.
 */
#include "services/mondims.h"

#include <cstring>

namespace {

// The range holds 64 characters, so each carries six bits.
constexpr int first_char = 63;
constexpr int last_char = 126;

// The first three characters take the low six bits of each byte, the fourth collects the three top
// pairs. A byte 0xC1 in first place gives "@" (1 + 63) and adds 3 to the fourth.
void put_group(std::string &text, uint8_t b0, uint8_t b1, uint8_t b2)
{
    text += char((b0 & 63) + first_char);
    text += char((b1 & 63) + first_char);
    text += char((b2 & 63) + first_char);
    text += char(((b0 >> 6) | ((b1 >> 6) << 2) | ((b2 >> 6) << 4)) + first_char);
}

// Expects four characters already checked against the range; it does no checking itself.
void get_group(const char *group, uint8_t out[3])
{
    const int high = group[3] - first_char;
    for (int i = 0; i < 3; i++) {
        out[i] = uint8_t((group[i] - first_char) | (((high >> (2 * i)) & 3) << 6));
    }
}

}  // namespace

std::string monwin_dimensions_encode(const std::vector<uint8_t> &data)
{
    const uint8_t low = uint8_t(data.size() & 0xff);
    const uint8_t high = uint8_t((data.size() >> 8) & 0xff);
    // The sum covers the length bytes too, so XOR over the header and all data bytes comes to 0
    // when the text is intact.
    uint8_t sum = low ^ high;
    for (uint8_t b : data) {
        sum ^= b;
    }
    std::string text;
    text.reserve(4 + (data.size() + 2) / 3 * 4);
    put_group(text, low, high, sum);
    for (size_t i = 0; i < data.size(); i += 3) {
        // Missing bytes of the last group are padded with 0; the length in the header lets the
        // decoder drop them.
        const uint8_t b1 = i + 1 < data.size() ? data[i + 1] : 0;
        const uint8_t b2 = i + 2 < data.size() ? data[i + 2] : 0;
        put_group(text, data[i], b1, b2);
    }
    return text;
}

std::vector<uint8_t> monwin_dimensions_decode(const char *text)
{
    if (text == nullptr) {
        return {};
    }
    const size_t size = std::strlen(text);
    for (size_t i = 0; i < size; i++) {
        const int c = static_cast<unsigned char>(text[i]);
        if (c < first_char || c > last_char) {
            return {};
        }
    }
    if (size < 4) {
        return {};
    }
    uint8_t header[3];
    get_group(text, header);
    const size_t length = header[0] | size_t(header[1]) << 8;
    // One to three characters left over after the last full group are ignored.
    const size_t groups = (size - 4) / 4;
    if (length > groups * 3) {
        return {};
    }
    std::vector<uint8_t> data;
    data.reserve(length);
    uint8_t sum = header[0] ^ header[1] ^ header[2];
    // The length check above keeps this loop inside the text, as it stops by length and not at the
    // terminator.
    for (size_t g = 0; data.size() < length; g++) {
        uint8_t bytes[3];
        get_group(text + 4 + 4 * g, bytes);
        for (int i = 0; i < 3 && data.size() < length; i++) {
            data.push_back(bytes[i]);
            sum ^= bytes[i];
        }
    }
    if (sum != 0) {
        return {};
    }
    return data;
}

monwin_layout monwin_layout_parse(const std::vector<uint8_t> &data)
{
    monwin_layout layout = {};
    if (data.size() < 8 || data.size() < MONWIN_PLACEMENT_SIZE) {
        return layout;
    }
    layout.usable = true;
    std::memcpy(layout.frame.data(), data.data(), MONWIN_PLACEMENT_SIZE);
    for (size_t at = MONWIN_PLACEMENT_SIZE; at < data.size();) {
        const int kind = data[at];
        // The subtraction cannot wrap because the loop condition keeps the offset below the size.
        if (kind == 0 || data.size() - at - 1 < MONWIN_PLACEMENT_SIZE) {
            break;
        }
        monwin_layout_pane pane = {kind, {}};
        std::memcpy(pane.placement.data(), data.data() + at + 1, MONWIN_PLACEMENT_SIZE);
        layout.panes.push_back(pane);
        at += 1 + MONWIN_PLACEMENT_SIZE;
    }
    return layout;
}

// No closing kind 0 is written; the parser also stops at the end of the data. A frame and two
// panes take 44 + 2 * 45 = 134 bytes.
std::vector<uint8_t> monwin_layout_bytes(const monwin_layout &layout)
{
    std::vector<uint8_t> data(layout.frame.begin(), layout.frame.end());
    for (const monwin_layout_pane &pane : layout.panes) {
        data.push_back(uint8_t(pane.kind));
        data.insert(data.end(), pane.placement.begin(), pane.placement.end());
    }
    return data;
}

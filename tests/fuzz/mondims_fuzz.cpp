// Feeds arbitrary text to the decoder of "MonitorDimensions" (the user's
// configuration file holds it) and the layout reader; what decodes must
// encode and decode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/mondims.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::vector<uint8_t> bytes = monwin_dimensions_decode(text.c_str());
    const monwin_layout layout = monwin_layout_parse(bytes);
    if (layout.usable && layout.panes.size() * 45 + 44 > bytes.size()) {
        std::abort();
    }
    if (!bytes.empty() &&
        monwin_dimensions_decode(monwin_dimensions_encode(bytes).c_str()) != bytes) {
        std::abort();
    }
    return 0;
}

// Feeds arbitrary bytes to the parser of a drive's "$" listing and renders
// the record it gives.
#include <cstdint>

#include "core/lib.h"
#include "storage/imagecontents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    image_contents *contents = image_contents_parse_listing(data, static_cast<unsigned int>(size));
    mem_free(image_contents_to_text(contents, 0));
    mem_free(image_contents_to_text(contents, 1));
    image_contents_screencode_free(image_contents_to_screencode(contents));
    image_contents_free(contents);
    return 0;
}

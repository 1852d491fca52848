/*
 * Fills a table of printer operations and registers it under the name "ascii". Opening, closing,
 * reading, writing and flushing go straight to the output chosen for that printer, and the
 * secondary address is ignored. Registration and the log channel do not depend on each other.
 */
#include "storage/printer/drv_ascii.h"

#include "core/log.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/outputselect.h"
#include "storage/printer/printer.h"

namespace {

// A page of 80 characters' width at 100 dots per inch, with no colours.
constexpr page_geometry ascii_page = {480, 594, 100, 100, nullptr};

log_channel ascii_log = LOG_DEFAULT;

int ascii_open(int printer, int) { return output_select_open(printer, &ascii_page); }

int ascii_close(int printer, int) { return output_select_close(printer); }

int ascii_putc(int printer, int, uint8_t byte)
{
    if (output_select_putc(printer, byte) < 0) {
        return -1;
    }
    // After a carriage return the result is that of the added line feed; any other byte that got
    // through gives 0.
    return byte == 13 ? output_select_putc(printer, 10) : 0;
}

int ascii_getc(int printer, int, uint8_t *byte) { return output_select_getc(printer, byte); }

int ascii_flush(int printer, int) { return output_select_flush(printer); }

int ascii_formfeed(int) { return 0; }

const printer_driver ascii_driver = {"ascii",    ascii_open,  ascii_close,   ascii_putc,
                                     ascii_getc, ascii_flush, ascii_formfeed};

}  // namespace

void drv_ascii_register() { driver_select_register(&ascii_driver); }

void drv_ascii_init()
{
    if (ascii_log == LOG_DEFAULT) {
        ascii_log = log_open_channel("Drv-Ascii");
    }
}

void drv_ascii_shutdown()
{
    if (ascii_log != LOG_DEFAULT) {
        log_close_channel(ascii_log);
        ascii_log = LOG_DEFAULT;
    }
}

/*
 * Passes each serial device call straight to the TCP implementation and returns its result
 * unchanged; no state is kept here, and a reset closes all connections but leaves the settings
 * registered.
 */
#include "storage/rs232/rs232dev.h"

#include "services/rs232tcp.h"
#include "services/storage.h"

int rs232dev_resources_init() { return rs232tcp_register_settings(); }
void rs232dev_resources_shutdown() { rs232tcp_free_settings(); }
int rs232dev_cmdline_options_init() { return rs232tcp_register_options(); }
void rs232dev_init() { rs232tcp_init(); }
void rs232dev_reset() { rs232tcp_close_all(); }

int rs232dev_open(int device) { return rs232tcp_open(device); }
void rs232dev_close(int fd) { rs232tcp_close(fd); }
int rs232dev_putc(int fd, uint8_t byte) { return rs232tcp_write_byte(fd, byte); }
int rs232dev_getc(int fd, uint8_t *byte) { return rs232tcp_read_byte(fd, byte); }

// Until the user-port RS232 exists: nothing of it on the user port.
#include "services/userport.h"

int rsuser_enabled = 0;

void rsuser_tx_serial_byte(uint8_t) {}
void rsuser_set_tx_bit(int) {}
void rsuser_write_ctrl(uint8_t) {}
uint8_t rsuser_read_ctrl() { return 0xFF; }

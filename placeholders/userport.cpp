// Until the user-port printer exists: nothing prints on the user port.
#include "services/userport.h"

void printer_userport_write_data(uint8_t) {}
void printer_userport_write_strobe(int) {}

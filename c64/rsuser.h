// The RS232 interface on the user port, bit-banged through CIA2.
#pragma once

int rsuser_resources_init();
int rsuser_cmdline_options_init();
void c64_rsuser_init();
void rsuser_reset();

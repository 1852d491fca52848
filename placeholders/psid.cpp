// Until the SID player exists: no file is a tune.
#include "c64/psid.h"

int psid_resources_init() { return 0; }
int psid_cmdline_options_init() { return 0; }
int psid_load_file(const char *) { return 0; }
void psid_init_driver() {}
void psid_init_tune() {}
void psid_set_tune(int) {}
unsigned int psid_increment_frames() { return 0; }

// Until the monitor exists.
#include "services/monitor.h"

void mon_shutdown() {}

// What the host layers call of the main program (app/): the shutdown order
// their exit handler runs, once.
#pragma once

void main_shutdown_all();

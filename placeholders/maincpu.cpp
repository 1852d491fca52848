// Until the main CPU exists the start-up ends where its loop would begin and
// the program leaves through the normal exit path.
#include <cstdlib>

#include "c64/cpu/maincpu.h"

CLOCK maincpu_clk = 0;

void maincpu_mainloop()
{
    exit(0);
}

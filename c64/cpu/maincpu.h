// The main 6510 CPU.
#pragma once

// The main CPU loop; never returns.
[[noreturn]] void maincpu_mainloop();

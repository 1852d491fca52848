// The IEEE-488 interface cartridge's 6525 TPI.
#pragma once

// Creates the chip record (start-up) and frees it (machine shutdown).
void ieee488_tpi_context_setup();
void ieee488_tpi_context_free();
void ieee488_tpi_init();
void ieee488_tpi_reset();

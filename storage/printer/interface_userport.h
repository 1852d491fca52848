// The user-port printer (printer 2, secondary address 4): a parallel printer
// on CIA2's port B with PA2 as its strobe and FLAG as its acknowledge.
#pragma once

// Ends the job of a printer still switched on, so that its last page is
// written.
void printer_userport_shutdown();

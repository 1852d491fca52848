// Frame pacing: keeps the emulation at the chosen speed and measures it.
#pragma once

// Starts the speed measure afresh and suspends sound; called after anything
// that held the emulation still for a while (reset, dialogs, snapshot loads).
void vsync_restart_speed_measure();

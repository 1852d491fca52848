// The ethernet cartridge: what the memory map asks of it.
#pragma once

// 1 while the cartridge is enabled.
int tfe_is_enabled();

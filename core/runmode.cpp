/*
 * Holds two process-wide flags, both 0 until set, and returns them exactly as stored.
 */
#include "core/runmode.h"

namespace {

int console_mode = 0;
int player_mode = 0;

}  // namespace

int main_is_console_mode() { return console_mode; }
void main_set_console_mode(int on) { console_mode = on; }
int main_is_player_mode() { return player_mode; }
void main_set_player_mode(int on) { player_mode = on; }

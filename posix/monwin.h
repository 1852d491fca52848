// The native console program's monitor console: standard input and output.
#pragma once

#include <cstdio>

// Other streams for the console (NULL: standard input or output); what was
// read ahead is dropped.
void monwin_set_streams(FILE *in, FILE *out);

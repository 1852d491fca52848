; The 8050-group build of the disk-controller test DOS, 16 KB at $C000.
#define DOS8050
#include "dos4040.s"

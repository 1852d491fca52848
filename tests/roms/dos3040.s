; The 3040 build of the disk-controller test DOS, 12 KB at $D000.
#define DOS3040
#include "dos4040.s"

; The 2040 build of the disk-controller test DOS, 8 KB at $E000.
#define DOS2040
#include "dos4040.s"

; The 1571 build of the test DOS, 32 KB at $8000.
#define DOS1571
#include "dos1541.s"

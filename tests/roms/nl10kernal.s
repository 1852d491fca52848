; The print test KERNAL of printkernal.s with a page for the NL-10 in CBM
; mode on secondary address 7, upper case (145), "AI", a double-width "A"
; and a reversed "I"; an NLQ "A"; a CBM bit image of three columns; an ESC K
; bit image of three columns at dot column 316; the form feed that ends the
; page.
#define NL10_STREAM .byte 145, 65, 73, 14, 65, 15, 18, 73, 146, 13, 27, 120, 1, 65, 27, 120, 0, 13, 8, $ff, $c1, $aa, 15, 13, 27, 16, 0, 60, 27, 75, 3, 0, $ff, $81, $ff, 12
#include "printkernal.s"

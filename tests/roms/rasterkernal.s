; A KERNAL-sized ROM for the VIC-II program test. A raster interrupt chain
; splits border and background on a stable cycle, opens the side borders
; on a few lines, and a multiplexer shows sixteen sprites in one frame with
; eight.
;
; The chain, every frame (the IRQ vector goes through $0314)
;   line 300, top      the upper colours, sprite group A (sprites 0-5 at
;                      Y 60, 6 and 7 at Y 121)
;   line 117, first    arms the interrupt of line 119 and waits in NOPs for
;                      it, so that it lands 0 or 1 cycle late
;   line 119, second   takes the last cycle of jitter out with two reads of
;                      $D012 across the line's end; then, on line 120, the
;                      lower border colour in cycle 15 and the lower
;                      background colour in cycle 35; then, on lines
;                      124-130, 38 columns in cycle 55 and 40 again in
;                      cycle 59, which leaves the right border of these
;                      lines open and the left border of the lines after
;   line 150, mux      sprite group B at Y 170
; The slide of NOPs starts 5 x (frame AND 7) cycles late, so the second
; interrupt meets both cycles of a NOP in turn. The lower border colour
; alternates with the frame's parity; even and odd frames differ in that
; alone. Sprites 6 and 7 of group A reach into the opened borders.
;
; Picture - the test character ROM's bars ($3C) in light blue on every
; cell; border blue and background black above the split, border red or
; green and background dark grey below it.

#include "shared.inc"

frame   = $02                   ; frame counter
lowbord = $03                   ; lower border colour of this frame
lines   = $04                   ; lines left to open
spin    = $05                   ; the main loop's work

        * = $e000

reset   jmp start

        .dsb $e400-*, $ea       ; the filler the ROM sum is set in

start   sei
        cld
        STARTUP
        lda #$7f                ; no CIA interrupts
        sta $dc0d
        sta $dd0d
        lda $dc0d
        lda $dd0d
        lda #$1b                ; text mode, display on, 25 rows
        sta $d011
        lda #$c8                ; 40 columns
        sta $d016
        lda #$14                ; screen at $0400, characters at $1000
        sta $d018
        lda #$06
        sta $d020
        lda #$00
        sta $d021
        ldx #$00
fill    lda #$01
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        lda #$0e
        sta $d800,x
        sta $d900,x
        sta $da00,x
        sta $db00,x
        inx
        bne fill
copy    lda shapes,x            ; sprite shapes to $2000 (pointer $80)
        sta $2000,x
        lda shapes+256,x
        sta $2100,x
        inx
        bne copy
        stx frame
        lda #<top
        sta $0314
        lda #>top
        sta $0315
        lda #<300
        sta $d012
        lda #$9b                ; compare bit 8
        sta $d011
        lda #$ff
        sta $d015
        lda #$01
        sta $d01a
        lda #$0f
        sta $d019
        cli
main    inc spin
        bit spin
        jmp main

irqent  pha
        txa
        pha
        tya
        pha
        jmp ($0314)

irqdone pla
        tay
        pla
        tax
        pla
        rti

; Line 300, below the picture.
top     lda #$06
        sta $d020
        lda #$00
        sta $d021
        inc frame
        lda frame
        and #$01
        tax
        lda lowbords,x
        sta lowbord
        ldx #grpa-groups
        jsr setgrp
        lda #<first
        sta $0314
        lda #>first
        sta $0315
        lda #$1b
        sta $d011
        lda #117
        sta $d012
        lda #$01
        sta $d019
        jmp irqdone

; Line 117 - the second interrupt, at line 119, must find the CPU in NOPs.
first   lda #<second
        sta $0314
        lda #>second
        sta $0315
        lda #119
        sta $d012
        lda #$01
        sta $d019
        lda frame               ; the slide starts 5 x (frame AND 7) cycles
        and #$07                ; later, so the second interrupt meets both
        tay                     ; cycles of a NOP in turn
        iny
skew    dey
        bne skew
        tsx
        cli
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        jmp *                   ; never reached - the interrupt comes first

; Line 119, entered 0 or 1 cycle late.
second  txs                     ; drop this interrupt's frame
        lda #$01
        sta $d019
        ldx #$03                ; to cycle 55 (entered in 27) or 56 (in 28)
wait    dex
        bne wait
        nop
        nop
        lda $d012               ; read in cycle 58 or 59
        cmp $d012               ; read in cycle 62, or 0 of the next line
        beq stable              ; taken (3 cycles) only when entered early
stable  lda lowbord             ; line 120, cycle 3 in every frame
        ldx #$0b
        nop
        nop
        sta $d020               ; cycle 15
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        stx $d021               ; cycle 35
        ldx #38                 ; to line 124, cycle 52, past the bad line
wait2   dex
        bne wait2
        nop
        nop
        ldx #$c8
        ldy #$c0
        lda #$07
        sta lines
open    sty $d016               ; 38 columns in cycle 55 leaves the right
        stx $d016               ; border open, and the next line's left
        nop:nop:nop:nop:nop     ; 40 cycles, and the 7 of the two sprites'
        nop:nop:nop:nop:nop     ; fetch, make the loop a line long
        nop:nop:nop:nop:nop
        nop:nop:nop:nop:nop
        dec lines
        bne open
        lda #<mux
        sta $0314
        lda #>mux
        sta $0315
        lda #150
        sta $d012
        jmp irqdone

; Line 150, between the two sprite groups.
mux     ldx #grpb-groups
        jsr setgrp
        lda #<top
        sta $0314
        lda #>top
        sta $0315
        lda #<300
        sta $d012
        lda #$9b
        sta $d011
        lda #$01
        sta $d019
        jmp irqdone

; Loads the sprite group at groups + X.
setgrp  ldy #$00
sg1     lda groups,x            ; $D000-$D010
        sta $d000,y
        inx
        iny
        cpy #$11
        bne sg1
        lda groups,x
        sta $d017
        lda groups+1,x
        sta $d01b
        lda groups+2,x
        sta $d01c
        lda groups+3,x
        sta $d01d
        inx
        inx
        inx
        inx
        ldy #$00
sg2     lda groups,x            ; $D025-$D02E
        sta $d025,y
        inx
        iny
        cpy #$0a
        bne sg2
        ldy #$00
sg3     lda groups,x            ; shape pointers
        sta $07f8,y
        inx
        iny
        cpy #$08
        bne sg3
        rts

lowbords .byte $02, $05

; Per group - X and Y of sprites 0-7, $D010, $D017, $D01B, $D01C, $D01D,
; $D025, $D026, the colours $D027-$D02E, the shape pointers.
groups
grpa    .byte 10, 60            ; 0 - hires, under the left border
        .byte $50, 60           ; 1 - X 336, under the right border
        .byte $38, 60           ; 2 - X 312, X-expanded, under the right border
        .byte 100, 60           ; 3 - Y-expanded
        .byte 140, 60           ; 4 - multicolour
        .byte 180, 60           ; 5 - behind the characters
        .byte 4, 121            ; 6 - under the left border, lines 122-142
        .byte $50, 121          ; 7 - X 336, under the right border
        .byte $86, $08, $20, $10, $04
        .byte $0a, $0c
        .byte $01, $07, $05, $03, $02, $04, $0d, $07
        .byte $80, $84, $82, $81, $83, $80, $80, $80
grpb    .byte $f0, 170          ; 0 - X 496, X-expanded, under the left border
        .byte $48, 170          ; 1 - X 328, multicolour, under the right border
        .byte 60, 170           ; 2 - X- and Y-expanded
        .byte 132, 170          ; 3 - behind the characters
        .byte 170, 170          ; 4
        .byte 210, 170          ; 5 - multicolour, X-expanded
        .byte $0e, 170          ; 6 - X 270
        .byte $2c, 170          ; 7 - X 300
        .byte $c3, $04, $08, $22, $25
        .byte $0f, $05
        .byte $0a, $06, $07, $01, $0d, $09, $0c, $08
        .byte $80, $83, $84, $82, $81, $83, $80, $84

; Five shapes of 64 bytes, copied with what follows up to 512 bytes.
shapes
; solid block
        .byte $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff
        .byte $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff
        .byte $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff
        .byte $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff
        .byte $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff
        .byte $ff, $ff, $ff, $00
; horizontal stripes, one line on, one off
        .byte $ff, $ff, $ff, $00, $00, $00, $ff, $ff, $ff, $00, $00, $00
        .byte $ff, $ff, $ff, $00, $00, $00, $ff, $ff, $ff, $00, $00, $00
        .byte $ff, $ff, $ff, $00, $00, $00, $ff, $ff, $ff, $00, $00, $00
        .byte $ff, $ff, $ff, $00, $00, $00, $ff, $ff, $ff, $00, $00, $00
        .byte $ff, $ff, $ff, $00, $00, $00, $ff, $ff, $ff, $00, $00, $00
        .byte $ff, $ff, $ff, $00
; vertical stripes, four pixels on, four off
        .byte $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0
        .byte $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0
        .byte $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0
        .byte $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0
        .byte $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0, $f0
        .byte $f0, $f0, $f0, $00
; multicolour bands - transparent, colour 1, own colour, colour 2
        .byte $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b
        .byte $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b
        .byte $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b
        .byte $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b
        .byte $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b, $1b
        .byte $1b, $1b, $1b, $00
; outline
        .byte $ff, $ff, $ff, $80, $00, $01, $80, $00, $01, $80, $00, $01
        .byte $80, $00, $01, $80, $00, $01, $80, $00, $01, $80, $00, $01
        .byte $80, $00, $01, $80, $00, $01, $80, $00, $01, $80, $00, $01
        .byte $80, $00, $01, $80, $00, $01, $80, $00, $01, $80, $00, $01
        .byte $80, $00, $01, $80, $00, $01, $80, $00, $01, $80, $00, $01
        .byte $ff, $ff, $ff, $00

; Where the test finds the chain's entry points, the sprite groups and
; the shapes.
        .dsb $ffe0-*, $ea
        .word top, first, second, stable, mux, open, groups, shapes

        VECTORS($ea, irqent, reset, irqent)

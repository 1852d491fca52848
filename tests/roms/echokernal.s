; A KERNAL-sized ROM for the keyboard tests in the window. It scans the
; keyboard matrix through CIA1 the way the KERNAL does (each port-A line
; driven low in turn, port B read back) and echoes every newly pressed key;
; its matrix code (row x 8 + column, the KERNAL's key numbering) goes as a
; screen code into the next cell, from the top left. RESTORE echoes code 64.
; With the echo character ROM each code shows as a glyph of its own; the
; blank cells hold screen code $ff. A change counts only once two scans in a
; row agree, so a matrix that changes in the middle of a scan is never half
; seen.

#include "shared.inc"

        * = $e000

accepted = $0300                ; rows the echo has already seen
last     = $0308                ; the previous scan
current  = $0310                ; the scan just made
column   = $f0
fresh    = $f1
code     = $f2
row      = $f3
cursor   = $fb                  ; the next cell, low byte first

reset   sei
        cld
        STARTUP
        lda #$1b                ; text mode, display on, 25 rows
        sta $d011
        lda #$c8                ; 40 columns
        sta $d016
        lda #$14                ; screen at $0400, characters at $1000
        sta $d018
        lda #$02                ; red border
        sta $d020
        lda #$06                ; blue background
        sta $d021
        ldx #$00
clear   lda #$ff
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        lda #$01                ; white glyphs
        sta $d800,x
        sta $d900,x
        sta $da00,x
        sta $db00,x
        inx
        bne clear
        lda #$ff
        sta $dc02               ; port A drives the rows
        lda #$00
        sta $dc03               ; port B reads the columns
        ldx #$07
zero    sta accepted,x
        sta last,x
        dex
        bpl zero
        lda #$00
        sta cursor
        lda #$04
        sta cursor+1

main    ldx #$00
        lda #$fe
        sta row
scan    lda row
        sta $dc00
        lda $dc01
        eor #$ff
        sta current,x
        sec
        rol row
        inx
        cpx #$08
        bne scan

        ldx #$07
        ldy #$00
compare lda current,x
        cmp last,x
        beq same
        ldy #$01
same    sta last,x
        dex
        bpl compare
        cpy #$00
        bne main                ; still changing, wait until it holds

        ldx #$00
rows    lda current,x
        eor accepted,x
        and current,x
        sta fresh               ; pressed now, not before
        lda current,x
        sta accepted,x
        lda #$00
        sta column
columns lsr fresh
        bcc next
        txa
        asl
        asl
        asl
        ora column
        ldy #$00
        sta (cursor),y
        inc cursor
        bne next
        inc cursor+1
next    inc column
        lda column
        cmp #$08
        bne columns
        inx
        cpx #$08
        bne rows
        jmp main

; RESTORE pulls the NMI line; its echo is code 64, one past the matrix.
nmi     pha
        tya
        pha
        lda #$40
        ldy #$00
        sta (cursor),y
        inc cursor
        bne nmidone
        inc cursor+1
nmidone pla
        tay
        pla
        rti

        VECTORS($ea, nmi, reset, nmi)

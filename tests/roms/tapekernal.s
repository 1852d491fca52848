; A KERNAL-sized ROM for the tape test in the window. It blanks the screen
; (screen code $ff in every cell), points the cassette buffer pointer $b2 at
; $033c and calls the header search at $f72f until a program header (type
; 3) comes back; then it loads the file from the start to the end address
; the header gives through the receive routine at $f8a1 and waits. Both
; routines begin with the bytes the tape traps check, so with the traps in
; place a T64 entry whose start is $0400 lands in screen memory, where the
; echo character ROM shows each byte's value. Without the traps the calls
; end in loops of their own.

#include "shared.inc"

        * = $e000

buffer  = $033c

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
        lda #<buffer
        sta $b2
        lda #>buffer
        sta $b3
        lda #$00                ; no keys typed
        sta $c6
        jmp findhdr

irq     rti

        .dsb $f72f-*, $aa
findhdr jsr $f841               ; find a tape header
        lda buffer
        cmp #$03
        bne findhdr
        lda buffer+1            ; start and end address for the load
        sta $c1
        lda buffer+2
        sta $c2
        lda buffer+3
        sta $ae
        lda buffer+4
        sta $af
        ldx #$0e                ; load, not verify
        jmp receive

        .dsb $f841-*, $aa
notrap1 jmp notrap1

        .dsb $f8a1-*, $aa
receive jsr $fcbd               ; receive from tape

        .dsb $fc93-*, $aa
done    jmp done

        .dsb $fcbd-*, $aa
notrap2 jmp notrap2

        VECTORS($ea, irq, reset, irq)

; A KERNAL for the monitor's checkpoint and stepping tests, with a counted DEX
; loop, a subroutine storing to $C000, then CIA1's timer A asking for one
; IRQ whose handler ends in RTI, and a wait. Cycles from reset (clock 6)
; with the screen off, so that no cycle is stolen.

#include "shared.inc"

        * = $e000

reset   sei                     ; 6
        STARTUP                 ; 8
        ldx #$08                ; 22
        nop                     ; 24
        nop                     ; 26
loop    dex                     ; $e010 at 28, then every 5 cycles
        bne loop                ; 3 taken, 2 at the end
        jsr sub                 ; $e013 at 67
        lda #$81                ; timer A underflow asks for an IRQ
        sta $dc0d
        lda #$40
        sta $dc04
        lda #$00
        sta $dc05
        lda #$19                ; one shot, load, start
        sta $dc0e
        cli
wait    jmp wait

        .dsb $e040-*, $ea
sub     lda #$01                ; $e040
        sta $c000               ; $e042
        rts                     ; $e045

        .dsb $e050-*, $ea
irq     lda $dc0d               ; $e050, acknowledges
        inc $c001
nmi     rti                     ; $e056

        VECTORS($ea, nmi, reset, irq)

; A 4 KB image for the IEEE-488 interface cartridge, started by the KERNAL's
; reset through its CBM80 signature. It sends LISTEN 8 under ATN through
; the TPI ($DF00 port A with handshake and ATN, $DF01 port B with the
; data), then runs a routine from RAM that switches the ROM out through port C bit 3 ($DF05
; makes the bit an output at 0) and checks that $8000 read the ROM before and
; the RAM after. The border ends green ($05) when both held, red ($02) when
; not; the routine's marker $5A stays in the RAM at $8000.

tpi_pa  = $df00
tpi_pb  = $df01
tpi_ddra = $df03
tpi_ddrb = $df04
tpi_ddrc = $df05
routine = $c000

        * = $8000

        .word start, start
        .byte $c3, $c2, $cd, $38, $30

start   lda #$fa                ; talking; ATN, DAV, EOI, NRFD, NDAC high
        sta tpi_pa
        lda #$ff
        sta tpi_ddra
        sta tpi_ddrb
        lda #$28                ; LISTEN 8
        sta tpi_pb
        lda #$f2                ; ATN low
        sta tpi_pa
        lda #$e2                ; DAV low, the byte is valid
        sta tpi_pa
        ldx #code_end-code-1
copy    lda code,x
        sta routine,x
        dex
        bpl copy
        jmp routine

; Runs at $C000.
code    lda #$a5
        sta $8000               ; writes reach the RAM below the ROM
        lda $8000
        cmp #$a5
        beq bad                 ; still the RAM, so the ROM was not mapped
        lda #$08
        sta tpi_ddrc
        lda $8000
        cmp #$a5
        bne bad    ; the ROM stayed
        lda #$5a
        sta $8000
        lda #$05
        .byte $2c               ; BIT abs skips the red
bad     lda #$02
        sta $d020
wait    jmp wait-code+routine
code_end

        .dsb $9000-*, $ff

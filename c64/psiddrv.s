; The SID player's driver. The player puts it into free RAM beside the tune
; and plants a cartridge signature at $8000 that sends the KERNAL's reset
; here; the driver starts the chosen song and calls the tune's play routine
; from the raster or the CIA 1 timer interrupt.
;
; Assembled as a relocatable object for $1000. The code reaches its own
; labels by absolute addresses only, so the object carries nothing but WORD
; relocations of the text segment. (xa ends a statement at a colon, even in
; a comment, so the comments here have none.)

        .fopt 0, "psiddrv.o65", 0
        .fopt 3, "TAVO", 0
        .text
        .align 256

; The block the player fills, at fixed offsets.
entry   jmp start
save    .dsb 9, 0               ; $8000-$8008 before the signature
tune    .byte 0                 ; the song to start, 1-based
songs   .byte 0                 ; number of songs, low byte
loadaddr .word 0
initaddr .word 0
playaddr .word 0                ; high byte 0 when the tune brings its own interrupt
speedbits .byte 0, 0, 0, 0      ; bit n set when song n+1 is timed by CIA 1
palflag .byte 0                 ; 1 on a PAL machine
playcfg .byte 0                 ; $01 while play runs
vectors .word irqh, brkh, nmih  ; for $0314-$0319

start   sei
        cld
        lda #$00                ; no video interrupts, raster line 0
        sta $d01a
        sta $d012
        lda #$1b
        sta $d011
        lda #$7f                ; acknowledge the video chip, silence both CIAs
        sta $d019
        sta $dc0d
        sta $dd0d
        lda $dc0d
        lda $dd0d
        ldx #8                  ; the cartridge signature goes again
restore lda save,x
        sta $8000,x
        dex
        bpl restore

        lda loadaddr            ; a tune loading below $031A keeps its vectors
        cmp #$1a
        lda loadaddr+1
        sbc #$03
        bcc timer
        ldx #5
vector  lda vectors,x
        sta $0314,x
        dex
        bpl vector

timer   ldx #$25                ; CIA 1 timer A, one PAL or NTSC frame
        ldy #$40
        lda palflag
        bne settime
        ldx #$95
        ldy #$42
settime stx $dc04
        sty $dc05
        lda #$0f
        sta $d418

        ldx tune                ; the song index, an unknown song plays the first
        dex
        cpx songs
        bcc index
        ldx #0
index   txa
        pha

        lda playaddr+1          ; without a play routine CIA 1 runs as usual
        beq ciairq
        cpx #32                 ; later songs share the last speed bit
        bcc speedbit
        ldx #31
speedbit txa
        and #7
        tay
        iny
        txa
        lsr
        lsr
        lsr
        tax
        lda speedbits,x
shift   lsr                     ; the song's bit into carry
        dey
        bne shift
        bcs ciairq
        lda #$81
        sta $d01a
        bne starttune
ciairq  lda #$81
        sta $dc0d
        lda #$01
        sta $dc0e

starttune lda #$2f
        sta $00
        lda initaddr+1
        jsr memcfg
        stx $01
        pla
        jsr callinit
        lda playaddr+1
        beq idle
        jsr memcfg
        stx playcfg
idle    lda #$36
        sta $01
        cli
loop    jmp loop

callinit jmp (initaddr)
callplay jmp (playaddr)

; X becomes the memory configuration for code in page A, with the RAM
; under the KERNAL from $E000, under the I/O from $D000, else BASIC off.
memcfg  ldx #$35
        cmp #$e0
        bcs memcfg1
        dex
        cmp #$d0
        bcs memcfg1
        ldx #$36
memcfg1 rts

; Reached through $0314 after the KERNAL pushed A, X and Y.
irqh    lda playaddr+1
        beq ack
        lda playcfg
        sta $01
        jsr callplay
        lda #$36
        sta $01
ack     lda $d019
        sta $d019
        lda $dc0d
brkh    pla
        tay
        pla
        tax
        pla
        rti

nmih    bit $dd0d
        rti

        .dsb 283-(*-entry), 0

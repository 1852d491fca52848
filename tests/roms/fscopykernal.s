; A KERNAL-sized ROM for the file-system device's end-to-end run. The five
; serial routines begin with the bytes their traps check; from reset the ROM
; loads "HELLO" from unit 8 to $C000 through them, the way the KERNAL's LOAD
; talks to the bus, saves the same bytes as "COPY" the way its SAVE does,
; then waits in a loop at "done".

        * = $e000

reset   sei
        ldx #$ff
        txs
        lda #$2f                ; port lines 0-3 and 5 are outputs
        sta $00
        lda #$37                ; BASIC, I/O and KERNAL mapped
        sta $01
        lda #$00
        sta $90

        lda #$f0                ; OPEN "HELLO", secondary address 0
        ldx #hello-names
        jsr openfile

        lda #$48                ; TALK 8
        jsr atn
        lda #$60                ; data channel 0
        jsr saatn
        lda #$00                ; ($fb) runs from $c000 past the last byte
        sta $fb
        lda #$c0
        sta $fc
        ldy #$00
load    jsr receive
        sta ($fb),y
        inc $fb
        bne loaded
        inc $fc
loaded  bit $90                 ; end of file, bit 6 into V
        bvc load
        lda #$5f                ; UNTALK
        jsr atn
        lda #$e0                ; CLOSE 0
        jsr closefile

        lda #$f1                ; OPEN "COPY", secondary address 1
        ldx #copy-names
        jsr openfile
        lda #$28                ; LISTEN 8
        jsr atn
        lda #$61                ; data channel 1
        jsr saatn
        lda #$00                ; ($fd) runs from $c000 up to ($fb)
        sta $fd
        lda #$c0
        sta $fe
save    lda $fd
        cmp $fb
        bne more
        lda $fe
        cmp $fc
        beq saved
more    ldy #$00
        lda ($fd),y
        sta $95
        jsr sendbyte
        inc $fd
        bne save
        inc $fe
        jmp save
saved   lda #$3f                ; UNLISTEN
        jsr atn
        lda #$e1                ; CLOSE 1 writes the file
        jsr closefile
done    jmp done

; OPEN with the secondary-address byte in A and the name at names+X.
openfile pha
        lda #$28                ; LISTEN 8
        jsr atn
        pla
        jsr saatn
sendname lda names,x
        beq named
        sta $95
        jsr sendbyte
        inx
        bne sendname
named   lda #$3f                ; UNLISTEN completes the OPEN
        jmp atn

; CLOSE with its byte in A.
closefile pha
        lda #$28
        jsr atn
        pla
        jsr saatn
        lda #$3f
        jmp atn

names
hello   .asc "HELLO", 0
copy    .asc "COPY", 0

atn     sta $95
        jmp listen
saatn   sta $95
        jmp salisten

        .dsb $ed24-*, $ea
listen  jsr $ee97               ; check bytes of "SerialListen"
        rts

        .dsb $ed36-*, $ea
salisten sei                    ; "SerialSaListen"
        jsr $ee8e
        rts

        .dsb $ed40-*, $ea
sendbyte sei                    ; "SerialSendByte"
        jsr $ee97
        rts

        .dsb $edab-*, $ea
        rts                     ; the common return of the serial routines

        .dsb $ee13-*, $ea
receive sei                     ; "SerialReceiveByte"
        lda #$00
        rts

        .dsb $ee8e-*, $ea
        rts
        .dsb $ee97-*, $ea
        rts

        .dsb $eea9-*, $ea
ready   lda $dd00               ; "SerialReady"
        rts

        .dsb $fffa-*, $ff
        .word done, reset, done

; A KERNAL-sized ROM that LOADs a file over the serial bus with routines of
; its own, which talk to the lines on CIA2 port A. LISTEN, TALK, UNLISTEN
; and UNTALK, the secondary address, the byte sent and the byte received
; begin with the bytes the serial traps check, so with the traps on they
; answer instead, and the LOAD is the same.
; From reset it waits for the drives to start, then loads the name from
; the unit in its settings in page $03 (when $0340 holds $A5 - $0341 unit,
; $0342 mode, $0343 name length, the name from $0344; else unit 8, mode 0,
; "P") to $C000 with the data channel 0, and leaves in page $03
;   $0300  bytes loaded (16 bits), $0302 the status after the last one,
;   $0303  LOADs done, $0304 the bytes' 16-bit sum
; Mode 1 loads again and again. Mode 0 then paints border and background
; green when the bytes are those of the test file (its length and sum at
; $E000), red otherwise, opens the file once more and leaves it open, and
; waits in a loop at "done" (where the NMI vector points).

#include "shared.inc"

status  = $90
sendb   = $95                   ; the byte the routines send
eoiflag = $a3                   ; bit 7 - send the byte with EOI
rbyte   = $a5
rflag   = $a6                   ; the receive timed out once (EOI)
talking = $a7                   ; the last command was a TALK
sbits   = $a8
mode    = $02
namelen = $b7
unit    = $ba
nameptr = $bb
ptr     = $fb
sum     = $fd

count   = $0300
lstat   = $0302
loads   = $0303
lsum    = $0304
setting = $0340
put     = $0334                 ; the store, in RAM (it maps I/O out)

port    = $dd00
ddra    = $dd02

FILELEN = 10006                 ; the test file - 39 blocks and 100 bytes
FILESUM = $759b

        * = $e000

        .word FILELEN, FILESUM

reset   sei
        STARTUP
        lda #$07                ; every line released, VIC-II bank 0
        sta port
        lda #$3f
        sta ddra
        ldy #0                  ; about 160 ms for the drives to start
boot    ldx #0
boot1   dex
        bne boot1
        dey
        bne boot
        ldx #putend-putsrc-1
copy    lda putsrc,x
        sta put,x
        dex
        bpl copy
        lda #8
        sta unit
        lda #0
        sta mode
        sta loads
        lda #1
        sta namelen
        lda #<defname
        sta nameptr
        lda #>defname
        sta nameptr+1
        lda setting
        cmp #$a5
        bne again
        lda setting+1
        sta unit
        lda setting+2
        sta mode
        lda setting+3
        sta namelen
        lda #<(setting+4)
        sta nameptr
        lda #>(setting+4)
        sta nameptr+1
again   jsr load
        inc loads
        lda mode
        beq check
        jmp again
check   ldx #$02                ; red
        lda count
        cmp #<FILELEN
        bne paint
        lda count+1
        cmp #>FILELEN
        bne paint
        lda lsum
        cmp #<FILESUM
        bne paint
        lda lsum+1
        cmp #>FILESUM
        bne paint
        ldx #$05                ; green
paint   stx $d020               ; border and background
        stx $d021
        jsr open
done    jmp done

defname .asc "P"

; Every byte goes through the store in RAM, so that the file also fills the
; RAM under the I/O chips.
putsrc  ldx #$34
        stx $01
        sta (ptr),y
        ldx #$37
        stx $01
        rts
putend

; The file to $C000. A missing unit leaves the device-not-present bit in
; the status, a missing file the timeout bits.
load    lda #0
        sta status
        sta count
        sta count+1
        sta sum
        sta sum+1
        sta ptr
        lda #$c0
        sta ptr+1
        jsr open
        bit status
        bmi absent
        lda unit
        ora #$40                ; TALK
        jsr atn
        lda #$60                ; data channel 0
        jsr saatn
load1   jsr receive
        ldy #0
        jsr put
        clc
        adc sum
        sta sum
        bcc load2
        inc sum+1
load2   inc ptr
        bne load3
        inc ptr+1
load3   inc count
        bne load4
        inc count+1
load4   bit status              ; end of file or a timeout, bit 6 into V
        bvc load1
        lda status
        sta lstat
        lda sum
        sta lsum
        lda sum+1
        sta lsum+1
        lda #$5f                ; UNTALK
        jsr atn
        lda unit
        ora #$20
        jsr atn
        lda #$e0                ; CLOSE 0
        jsr saatn
        lda #$3f
        jmp atn
absent  lda status
        sta lstat
        rts

; LISTEN, OPEN 0 with the name (its last byte with EOI), UNLISTEN.
open    lda unit
        ora #$20
        jsr atn
        lda #$f0
        jsr saatn
        ldy #0
open1   lda #0
        sta eoiflag
        iny
        cpy namelen
        bne open2
        lda #$80
        sta eoiflag
open2   dey
        lda (nameptr),y
        sta sendb
        tya
        pha
        jsr sendbyte
        pla
        tay
        iny
        cpy namelen
        bne open1
        lda #0
        sta eoiflag
        lda #$3f
        jmp atn

atn     sta sendb
        jmp listen
saatn   sta sendb
        jmp salisten

; About 30 cycles, A kept.
delay   ldx #4
delay1  dex
        bne delay1
        rts

; The command in sendb under ATN. LISTEN and TALK keep ATN pulled for the
; secondary address; UNLISTEN and UNTALK let every line go after it.
atnsend lda sendb
        and #$e0
        cmp #$40
        beq atns1
        cmp #$20
        bne atns2
        lda #0
atns1   sta talking
atns2   lda port
        ora #$18                ; ATN and CLK pulled
        sta port
        bit port                ; seen at once, also by a device that runs
                                ; only while the lines are accessed
        ldx #0                  ; about 1 ms for the devices to answer
atns3   dex
        bne atns3
        jsr isour
        lda sendb
        cmp #$3f
        beq release
        cmp #$5f
        beq release
        rts

; ATN released, then CLK and DATA.
release lda port
        and #$f7
        sta port
        jsr delay
        and #$cf
        sta port
        rts

; The secondary address in sendb. After a TALK the computer turns into the
; listener - it pulls DATA, lets ATN and CLK go and waits (1 ms at most) for
; the talker to pull CLK.
sasend  jsr isour
        bit status
        bmi sas2
        lda talking
        beq sas3
        lda port
        ora #$20
        sta port
        and #$f7
        sta port
        and #$ef
        sta port
        ldx #0
sas1    bit port
        bvc sas2
        dex
        bne sas1
sas2    rts
sas3    lda port                ; ATN released, CLK stays pulled
        and #$f7
        sta port
        ldx #50                 ; about 250 us for the units that were not
sas4    dex                     ; addressed to let DATA go
        bne sas4
        rts

; The byte in sendb, with EOI when eoiflag bit 7 is set. A listener holds
; DATA pulled between bytes; with none, the device-not-present bit.
isour   lda sendb
        sta sbits
        lda port
        bpl isour1
        lda #$80
        ora status
        sta status
        jmp release
isour1  and #$ef                ; ready to send
        sta port
isour2  lda port                ; every listener ready for the data
        bpl isour2
        bit eoiflag
        bpl isour5
isour3  lda port                ; the listener's pulse answers the EOI
        bmi isour3
isour4  lda port
        bpl isour4
isour5  lda port
        ora #$10
        sta port
        ldy #8
isour6  jsr delay
        lsr sbits
        lda port
        and #$df                ; DATA released, a 1 bit
        bcs isour7
        ora #$20
isour7  sta port
        jsr delay
        and #$ef                ; the bit is valid
        sta port
        jsr delay
        ora #$10
        and #$df
        sta port
        dey
        bne isour6
        ldx #90                 ; about 1 ms for the acknowledge
isour8  lda port
        bpl isour9
        dex
        bne isour8
        lda #$03
        ora status
        sta status
isour9  clc
        rts

; A byte from the talker into A. When the talker does not pull CLK within
; about 250 us the byte is the last one (EOI, $40), acknowledged by a
; pulse on DATA; a second such wait gives up with the read timeout ($02).
acptr   sta rflag
acptr1  bit port                ; the talker has a byte
        bvc acptr1
        lda port
        and #$df                ; ready for the data
        sta port
acptr2  ldx #24
acptr3  bit port
        bvc acptr5
        dex
        bne acptr3
        lda rflag
        bne acptr4
        inc rflag
        lda #$40
        ora status
        sta status
        lda port
        ora #$20
        sta port
        jsr delay
        jsr delay
        and #$df
        sta port
        jmp acptr2
acptr4  lda #$02
        ora status
        sta status
        lda #0
        rts
acptr5  ldy #8
acptr6  bit port                ; the bit is valid while CLK is released
        bvc acptr6
        lda port
        asl                     ; DATA IN into C
        ror rbyte
acptr7  bit port
        bvs acptr7
        dey
        bne acptr6
        lda port
        ora #$20                ; the byte acknowledged
        sta port
        lda rbyte
        rts

        .dsb $ed24-*, $ea
listen  jsr $ee97               ; "SerialListen" checks the JSR, DATA released
        jmp atnsend

        .dsb $ed36-*, $ea
salisten sei                    ; "SerialSaListen"
        jsr $ee8e
        jmp sasend

        .dsb $ed40-*, $ea
sendbyte sei                    ; "SerialSendByte"
        jsr $ee97
        jmp isour

        .dsb $edab-*, $ea
        rts                     ; the common return of the serial routines

        .dsb $ee13-*, $ea
receive sei                     ; "SerialReceiveByte"
        lda #$00
        jmp acptr

        .dsb $ee8e-*, $ea
        lda port                ; CLK pulled
        ora #$10
        sta port
        rts
        .dsb $ee97-*, $ea
        lda port                ; DATA released
        and #$df
        sta port
        rts

        .dsb $eea9-*, $ea
ready   lda port                ; "SerialReady"
        rts

        .dsb $f72f-*, $ea
        .byte $20, $41, $f8     ; the tape routines' first bytes, where the
        .dsb $f8a1-*, $ea       ; tape traps look for them
        .byte $20, $bd, $fc

        VECTORS($ff, done, reset, done)

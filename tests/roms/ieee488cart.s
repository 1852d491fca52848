; A 4 KB image for the IEEE-488 interface cartridge, started by the KERNAL's
; reset through its CBM80 signature. Through the TPI ($DF00 port A with the
; handshake lines and ATN, $DF01 port B with the data, $DF03/$DF04 their
; directions) it loads a file from device 8 as a controller does,
;   LISTEN 8, OPEN 0, the name, UNLISTEN;
;   TALK 8, data channel 0, every byte up to the one sent with EOI, UNTALK;
;   LISTEN 8, CLOSE 0, UNLISTEN;
; then opens the file again and leaves it open. The bytes go to $C000 (at
; most up to $CFFF); $0300/$0301 count them, $0302 holds the status ($40
; end of file reached, $02 no byte came in time, $80 nobody answered) and
; $0303/$0304 their 16-bit sum. Last a routine in RAM switches the ROM out
; through port C bit 3 ($DF05 makes the bit an output at 0) and checks that
; $8000 read the ROM before and the RAM after; its marker $5A stays at
; $8000. The border ends green ($05) when the status is $40, the sum is the
; one at $8010 and the ROM switched out; red ($02) otherwise.
;
; The test patches the parameters in the image,
;   $8010/$8011  the file's expected sum, $8012 the name's length (1-16),
;   $8013-$8022  the name (copied to $0340 and sent from there).
; By default they ask for "TESTPRG", the 602 bytes $00, $C0, then
; (i * 7 + i / 32) AND $FF for i = 0 to 599.

tpi_pa  = $df00
tpi_pb  = $df01
tpi_ddra = $df03
tpi_ddrb = $df04
tpi_ddrc = $df05

count   = $0300
status  = $0302
sum     = $0303
name    = $0340
routine = $0900
load_at = $c000

ptr     = $fb                   ; where the next byte goes
mode    = $fd                   ; port A while talking, $F2 under ATN, $FA not
eoimask = $fe                   ; $DF pulls EOI with the next byte, $FF not
eoi     = $f7                   ; EOI as the byte came, 0 pulled
timer   = $f8                   ; 3 bytes
colour  = $02

; Port A bits, 0 talk enable, 1 direction (1 talking), 3 ATN, 4 DAV, 5 EOI,
; 6 NDAC, 7 NRFD; an output 0 pulls its line. While talking NRFD and NDAC
; are inputs, while listening DAV and EOI.
DDR_TALK = $3f
DDR_LISTEN = $cf
PA_ATN = $f2
PA_TALK = $fa
PA_READY = $b8                  ; listening, NRFD released, NDAC pulled
PA_BUSY = $38                   ; both pulled
PA_TAKEN = $78                  ; NRFD pulled, NDAC released
PA_TURN = $30                   ; listening under ATN, both pulled
TIMEOUT_HI = 2                     ; 2 * 65536 polls, some four seconds

        * = $8000

        .word start, start
        .byte $c3, $c2, $cd, $38, $30
        .dsb $8010-*, $ea
expect  .word $273c              ; the default file's sum (see ieee488.sh)
namelen .byte 7
namerom .asc "TESTPRG"
        .dsb $8023-*, $20
        .dsb $8030-*, $ea

start   lda #$00
        sta count
        sta count+1
        sta status
        sta sum
        sta sum+1
        lda #$ff
        sta eoimask
        lda #<load_at
        sta ptr
        lda #>load_at
        sta ptr+1
        ldx namelen
copyn   lda namerom-1,x
        sta name-1,x
        dex
        bne copyn

        jsr talkmode
        jsr open
        lda #$48                ; TALK 8
        jsr atnbyte
        lda #$60                ; data channel 0
        jsr sendbyte
        jsr turnaround
        lda status
        bmi untalk              ; nobody to wait for
        jsr receive
untalk  jsr talkmode
        lda #$5f                ; UNTALK
        jsr atnbyte
        jsr atnoff
        lda #$28                ; LISTEN 8
        jsr atnbyte
        lda #$e0                ; CLOSE 0
        jsr sendbyte
        lda #$3f                ; UNLISTEN
        jsr sendbyte
        jsr atnoff

        lda #$02
        ldx status
        cpx #$40
        bne judged
        ldx sum
        cpx expect
        bne judged
        ldx sum+1
        cpx expect+1
        bne judged
        lda #$05
judged  sta colour
        jsr open                ; again, and left open

        ldx #code_end-code-1
copy    lda code,x
        sta routine,x
        dex
        bpl copy
        jmp routine

; LISTEN 8, OPEN 0, the name (EOI with its last byte), UNLISTEN.
open    lda #$28
        jsr atnbyte
        lda #$f0
        jsr sendbyte
        jsr atnoff
        ldx #0
nextn   lda #$ff
        inx
        cpx namelen
        bne notlast
        lda #$df
notlast sta eoimask
        lda name-1,x
        jsr sendbyte
        cpx namelen
        bne nextn
        lda #$3f                ; UNLISTEN
        jsr atnbyte
        jmp atnoff

talkmode lda #$ff
        sta tpi_pb
        sta tpi_ddrb
        lda #DDR_TALK
        sta tpi_ddra
        lda #PA_TALK
        sta mode
        sta tpi_pa
        rts

; ATN pulled (if not yet), then the byte.
atnbyte pha
        lda #PA_ATN
        sta mode
        sta tpi_pa
        pla
        ; fall through

; The byte in A to the listeners; carry set when nobody took it.
sendbyte eor #$ff
        sta tpi_pb
        jsr settimer
sready  lda tpi_pa
        bmi ready               ; NRFD released, every listener is ready
        jsr tick
        bcc sready
        bcs absent
ready   and #$40
        bne absent              ; NDAC released too, nobody listens
        lda mode
        and eoimask
        and #$ef                ; DAV pulled, the byte is valid
        sta tpi_pa
        jsr settimer
staken  lda tpi_pa
        and #$40
        bne taken               ; NDAC released, every listener has it
        jsr tick
        bcc staken
absent  lda #$80
        ora status
        sta status
        sec
        .byte $24               ; BIT zp skips the clc
taken   clc
        lda mode
        sta tpi_pa              ; DAV and EOI released
        lda #$ff
        sta tpi_pb
        sta eoimask
        rts

atnoff  lda #PA_TALK
        sta mode
        sta tpi_pa
        rts

; Under ATN after TALK, become a listener holding NRFD and NDAC, then let ATN
; go, so the talker waits for NRFD to be released.
turnaround lda #PA_TURN
        sta tpi_pa
        lda #DDR_LISTEN
        sta tpi_ddra
        lda #$00
        sta tpi_ddrb
        lda #PA_BUSY
        sta tpi_pa
        rts

; Bytes of the talker until the one with EOI.
receive lda #PA_READY
        sta tpi_pa
        jsr settimer
rvalid  lda tpi_pa
        and #$10
        beq rbyte               ; DAV pulled
        jsr tick
        bcc rvalid
        bcs rlate
rbyte   lda tpi_pa
        and #$20
        sta eoi
        lda #PA_BUSY
        sta tpi_pa
        lda tpi_pb
        eor #$ff
        jsr keep
        lda #PA_TAKEN
        sta tpi_pa
        jsr settimer
rgone   lda tpi_pa
        and #$10
        bne rnext               ; DAV released
        jsr tick
        bcc rgone
rlate   lda #$02
        ora status
        sta status
        lda #PA_BUSY
        sta tpi_pa
        rts
rnext   lda #PA_BUSY
        sta tpi_pa
        lda eoi
        bne receive
        lda #$40
        ora status
        sta status
        rts

; A received byte to the buffer, counted and summed.
keep    ldy ptr+1
        cpy #$d0
        bcs kfull
        ldy #0
        sta (ptr),y
        inc ptr
        bne kcount
        inc ptr+1
kcount  inc count
        bne ksum
        inc count+1
ksum    clc
        adc sum
        sta sum
        bcc kfull
        inc sum+1
kfull   rts

settimer lda #0
        sta timer
        sta timer+1
        lda #TIMEOUT_HI
        sta timer+2
        rts

; Carry set once the timer ran out.
tick    dec timer
        bne tgo
        dec timer+1
        bne tgo
        dec timer+2
        bne tgo
        sec
        rts
tgo     clc
        rts

; Runs at $0900.
code    lda #$a5
        sta $8000               ; writes reach the RAM below the ROM
        lda $8000
        cmp #$a5
        beq bad                 ; still the RAM, so the ROM was not mapped
        lda #$08
        sta tpi_ddrc
        lda $8000
        cmp #$a5
        bne bad                 ; the ROM stayed
        lda #$5a
        sta $8000
        lda colour
        .byte $2c               ; BIT abs skips the red
bad     lda #$02
        sta $d020
wait    jmp wait-code+routine
code_end

        .dsb $9000-*, $ff

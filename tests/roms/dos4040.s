; A small DOS for the IEEE-488 drives with a disk controller - 12 KB at
; $D000 (the 4040 build, or with DOS3040 defined the 3040 build), with
; DOS2040 defined 8 KB at $E000 (the 2040 build) or, with DOS8050 defined,
; 16 KB at $C000 (the 8050 group). It plays the DOS's side of the
; controller's start-up handshake through the job RAM at $1000, then waits
; for a command in its RIOT RAM mailbox and hands it to the controller as
; jobs of queue slot 0.
;   $10  1 read, 2 write the block, 3 restart the controller; 0 when done
;   $11  track, $12 sector
;   $13  the controller's result of the last job
;   $14  1 once the start-up handshake is over
;   $15  the model byte of the build, $20, $30, $40 or $80
; A read or write seeks first (the seek job fills in the disk ID), then
; reads the block into job buffer 0 ($1100) or writes it from there. The
; drive 0 LED (RIOT2 port B bit 4) goes on at the first command.
;
; On the bus it is device 8 (drive 0); ATN pulled is a rising PA7 edge of
; RIOT2, which the idle loop polls. Under ATN it acknowledges and takes the
; bytes as a listener (LISTEN and TALK 8, UNLISTEN, UNTALK, OPEN, CLOSE
; and the data channel); as a listener it collects an OPEN's name (16
; bytes at most) and at UNLISTEN looks it up in the directory through read
; jobs; as a talker on the data channel it sends the open file block by
; block, EOI with its last byte. The LED is lit while the file is open.
; RIOT1 port A reads the data lines, port B drives them; RIOT2 port A
; bit 0 acknowledges ATN, bit 1 = 1 pulls NDAC, bit 2 = 0 pulls NRFD (once
; ATN is acknowledged), bit 3 = 0 EOI, bit 4 = 0 DAV, bit 6 DAV in, bit 7
; ATN in; RIOT2 port B bit 7 NRFD in, bit 6 NDAC in.

jobram  = $1000
hshake  = jobram                ; the handshake byte
job0    = jobram+3              ; job code of slot 0
hdr0    = jobram+$21            ; ID 0, ID 1, track, sector
buf0    = $1100                 ; job buffer 0
riot1pa = $0200
riot1pb = $0202
riot1db = $0203
riot2pa = $0280
riot2da = $0281
riot2pb = $0282
riot2db = $0283
riot2ed = $0285                 ; write, PA7 edge control; read, the flags

cmd     = $10
track   = $11
sector  = $12
status  = $13
ready   = $14
model   = $15

#ifdef DOS8050
MODEL   = $80
#else
#ifdef DOS2040
MODEL   = $20
#else
#ifdef DOS3040
MODEL   = $30
#else
MODEL   = $40
#endif
#endif
#endif

addr    = $20                   ; 1 listening, 2 talking, 0 neither
second  = $21                   ; the last secondary byte for us
naming  = $22                   ; non-zero while an OPEN's name comes in
namelen = $23
isopen  = $24                   ; the file was found
ftrack  = $25                   ; the file's next block
fsector = $26
last    = $27                   ; index of the block's last byte
name    = $40                   ; 16 bytes

#ifdef DOS8050
dirtrk  = 39
#else
dirtrk  = 18
#endif

; RIOT2 port A outputs, DAV and EOI released, then NRFD and NDAC as named.
IDLE    = $1c                   ; ATN not acknowledged, both released
A_READY = $1f                   ; ATN acknowledged, NDAC pulled
A_BUSY  = $1b                   ; and NRFD pulled
A_TAKEN = $19                   ; NRFD pulled, NDAC released
L_READY = $1e
L_BUSY  = $1a
L_TAKEN = $18
T_DAV   = $0c
T_EOI   = $04

#ifdef DOS8050
        * = $c000
#else
#ifdef DOS2040
        * = $e000
#else
        * = $d000
#endif
#endif

reset   sei
        cld
        ldx #$ff
        txs
        lda #$30
        sta riot2db             ; the LEDs are outputs, off
        lda #IDLE
        sta riot2pa
        lda #$1f
        sta riot2da
        lda #$ff
        sta riot1pb
        sta riot1db
        lda #$00
        sta riot2pb
        sta cmd
        sta ready
        sta addr
        sta naming
        sta isopen
        sta riot2ed             ; PA7 rising, ATN pulled, no interrupt
        lda #MODEL
        sta model
        jsr startup
idle    lda riot2ed
        and #$40
        beq nocall
        jmp atn
nocall  lda cmd
        beq idle
        cmp #1
        beq doread
        cmp #2
        beq dowrite
        jsr restart
        jmp done

doread  jsr ledon
        jsr seek
        lda #$80
        jsr block
        jmp done

dowrite jsr ledon
        jsr seek
        lda #$90
        jsr block

done    lda #0
        sta cmd
        jmp idle

ledon   lda #$10
        sta riot2pb
        rts

seek    lda track
        sta hdr0+2
        lda #$b0
        jmp runjob

block   pha
        lda track
        sta hdr0+2
        lda sector
        sta hdr0+3
        pla
        ; fall through

; Puts the job code in A into slot 0 and waits for its result.
runjob  sta job0
rjwait  lda job0
        bmi rjwait
        sta status
        rts

; The execute job that restarts the controller, its own start code in
; buffer 0, then the start-up handshake again.
restart ldx #0
rscopy  lda ctlcode,x
        sta buf0,x
        inx
#ifdef DOS8050
        cpx #4
#endif
        bne rscopy
        lda #$d0
        sta job0
rswait  lda job0
        bmi rswait
        sta status
#ifdef DOS8050
        jmp startup
#else
        jmp setup
#endif

#ifdef DOS8050
; The controller says 2, the DOS answers 0; it says 1, the DOS answers 0;
; it says 3 when it runs.
startup lda hshake
        cmp #2
        bne startup
        lda #0
        sta hshake
su1     lda hshake
        cmp #1
        bne su1
        lda #0
        sta hshake
su3     lda hshake
        cmp #3
        bne su3
        lda #1
        sta ready
        rts

ctlcode .byt $78,$6c,$fc,$ff
#else
#ifdef DOS2040
; The controller says $3F and runs at once; it knows no start code of
; the DOS, so the execute job of a restart only gives its result.
startup lda hshake
        cmp #$3f
        bne startup
setup   lda #1
        sta ready
        rts

ctlcode .dsb 256,$5a
#else
; The controller says $3F; the DOS starts it with an execute job and
; answers 0 until it says $0F.
startup lda hshake
        cmp #$3f
        bne startup
        lda #$d0
        sta job0
su0     lda job0
        bne su0
setup   lda #0
        sta hshake
suf     lda hshake
        cmp #$0f
        bne suf
        lda #1
        sta ready
        rts

        .dsb $d2f8-*,$ea
; The controller's start code the execute job hands over.
ctlcode .byt $a9,$00,$85,$10,$4c,$00,$d0
        .dsb 249,$5a
#endif
#endif

; ATN pulled, acknowledge it and take the bytes under it.
atn     lda riot2pa
        bpl idleb               ; gone again already
        lda #A_READY
        sta riot2pa
abyte   lda riot2pa
        bpl atnend              ; ATN released
        and #$40
        bne abyte               ; no byte yet
        lda #A_BUSY
        sta riot2pa
        lda riot1pa
        eor #$ff
        tay
        lda #A_TAKEN
        sta riot2pa
await   lda riot2pa
        and #$40
        beq await               ; until DAV is released
        lda #A_BUSY
        sta riot2pa
        tya
        jsr command
        lda #A_READY
        sta riot2pa
        jmp abyte

atnend  lda addr
        cmp #1
        beq listen
        cmp #2
        bne idleb
        lda second
        and #$f0
        cmp #$60
        bne idleb
        lda isopen
        beq idleb
        jmp talk
idleb   lda #IDLE
        sta riot2pa
        jmp idle

; A byte under ATN, in A.
command cmp #$28
        beq islisten
        cmp #$48
        beq istalk
        cmp #$3f
        beq unlisten
        cmp #$5f
        beq untalk
        tax
        and #$e0
        cmp #$20
        beq other               ; LISTEN or TALK of another device
        cmp #$40
        beq other
        lda addr
        beq cmddone
        stx second
        txa
        and #$f0
        cmp #$f0
        beq isopenc
        cmp #$e0
        bne cmddone
        lda #0                  ; CLOSE
        sta isopen
        jmp ledoff
isopenc lda #1
        sta naming
        lda #0
        sta namelen
cmddone rts
islisten lda #1
        .byte $2c
istalk  lda #2
        sta addr
        rts
other
untalk  lda #0
        sta addr
        rts
unlisten lda addr
        cmp #1
        bne untalk
        lda #0
        sta addr
        lda naming
        beq cmddone
        lda #0
        sta naming
        jmp lookup

; Listening with ATN released, the bytes of the name.
listen  lda #L_READY
        sta riot2pa
lwait   lda riot2pa
        bmi latn                ; ATN again
        and #$40
        bne lwait
        lda #L_BUSY
        sta riot2pa
        lda riot1pa
        eor #$ff
        ldx naming
        beq ltaken
        ldx namelen
        cpx #16
        bcs ltaken
        sta name,x
        inc namelen
ltaken  lda #L_TAKEN
        sta riot2pa
lgone   lda riot2pa
        and #$40
        beq lgone
        lda #L_BUSY
        sta riot2pa
        jmp listen
latn    jmp atn

; The name in the directory, the file's first block, the LED lit.
lookup  lda #0
        sta isopen
        lda #dirtrk
        sta track
        lda #1
        sta sector
ldblock jsr seek
        lda #$80
        jsr block
        cmp #1
        bne lfail
        ldx #0
lentry  lda buf0+2,x
        beq lnext               ; an empty entry
        ldy #0
lchar   lda name,y
        cmp buf0+5,x
        bne lnext
        inx
        iny
        cpy namelen
        bne lchar
        txa                     ; back to the entry
        sec
        sbc namelen
        tax
        ldy namelen
        cpy #16
        beq lfound
        txa
        clc
        adc namelen
        tay
        lda buf0+5,y
        cmp #$a0
        beq lfound              ; the name ends there too
lnext   txa
        and #$e0
        clc
        adc #$20
        tax
        bne lentry
        lda buf0
        beq lfail               ; the last directory block
        sta track
        lda buf0+1
        sta sector
        jmp ldblock
lfound  lda buf0+3,x
        sta ftrack
        lda buf0+4,x
        sta fsector
        lda #1
        sta isopen
        jmp ledon
lfail   rts

; Talking on the data channel, the file, block by block.
talk    lda #IDLE
        sta riot2pa
tblock  lda ftrack
        beq tend
        sta track
        lda fsector
        sta sector
        jsr seek
        lda #$80
        jsr block
        cmp #1
        bne tend
        lda buf0
        sta ftrack
        lda buf0+1
        sta fsector
        ldx #$ff
        lda ftrack
        bne tfull
        ldx buf0+1              ; the last block's last byte
tfull   stx last
        ldx #2
tbyte   lda buf0,x
        eor #$ff
        sta riot1pb
twait   lda riot2pa
        bmi tatn
        lda riot2pb
        bpl twait               ; until NRFD is released
        lda #T_DAV
        cpx last
        bne tdav
        ldy ftrack
        bne tdav
        lda #T_EOI
tdav    sta riot2pa
ttaken  lda riot2pa
        bmi tatn
        lda riot2pb
        and #$40
        beq ttaken              ; until NDAC is released
        lda #IDLE
        sta riot2pa
        lda #$ff
        sta riot1pb
        cpx last
        beq tblock
        inx
        jmp tbyte
tend    lda #IDLE
        sta riot2pa
        jmp idle
tatn    lda #IDLE
        sta riot2pa
        lda #$ff
        sta riot1pb
        jmp atn

ledoff  lda #$00
        sta riot2pb
        rts

irq     rti

        .dsb $fffa-*,$ea
        .word irq,reset,irq

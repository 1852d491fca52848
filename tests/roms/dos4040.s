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

jobram  = $1000
hshake  = jobram                ; the handshake byte
job0    = jobram+3              ; job code of slot 0
hdr0    = jobram+$21            ; ID 0, ID 1, track, sector
buf0    = $1100                 ; job buffer 0
riot2pb = $0282
riot2db = $0283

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
        lda #$00
        sta riot2pb
        sta cmd
        sta ready
        lda #MODEL
        sta model
        jsr startup
idle    lda cmd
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

irq     rti

        .dsb $fffa-*,$ea
        .word irq,reset,irq

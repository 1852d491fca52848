; A KERNAL-sized ROM that scans the keyboard matrix through CIA1 the way the
; KERNAL does, each port-A line driven low in turn and port B read back.
; Row r's pressed columns (port B inverted) are kept at $0300+r; the scan
; repeats forever and counts its passes at $0310.

        * = $e000

reset   sei
        ldx #$ff
        txs
        lda #$2f                ; port lines 0-3 and 5 are outputs
        sta $00
        lda #$37                ; BASIC, I/O and KERNAL mapped
        sta $01
        lda #$ff
        sta $dc02               ; port A drives the rows
        lda #$00
        sta $dc03               ; port B reads the columns
        sta $0310

scan    ldx #$00
        lda #$fe
        sta $02                 ; the one row driven low
row     lda $02
        sta $dc00
        lda $dc01
        eor #$ff
        sta $0300,x
        sec
        rol $02
        inx
        cpx #$08
        bne row
        inc $0310
        jmp scan

nmi     rti

        .dsb $fffa-*, $ea
        .word nmi, reset, nmi

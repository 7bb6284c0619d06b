; A harmless decryptor: 3,000 bytes of body, XOR-encrypted with a rolling
; key, are decoded one byte at a time by a slow loop (longer than the
; 10-round budget of a COM program), then the decoded body runs: it holds
; the marker of the test virus "Test.Any" and ends the program.
        org 100h
%include "xorstr.inc"
BODY    equ 3000
KEY     equ 5Ah
start:  mov si, body
        mov cx, BODY
        mov bl, KEY
decode: xor [si], bl
        inc si
        add bl, 3
        push cx                 ; a little busy work per byte
        mov cx, 2
delay:  nop
        dec cx
        jnz delay
        pop cx
        loop decode
        jmp body
body:
%assign key KEY
        ; jmp short over the marker, encrypted like the rest
        db (0EBh ^ key)
%assign key (key + 3) & 0FFh
        db (16 ^ key)
%assign key (key + 3) & 0FFh
%strlen mlen "ZORV-ANY-FILE/A!"
%assign i 1
%rep mlen
  %substr ch "ZORV-ANY-FILE/A!" i
        db (ch ^ key)
  %assign key (key + 3) & 0FFh
  %assign i i+1
%endrep
        ; mov ax, 4C00h; int 21h
%assign k 0
%rep 5
  %if k = 0
        db (0B8h ^ key)
  %elif k = 1
        db (00h ^ key)
  %elif k = 2
        db (4Ch ^ key)
  %elif k = 3
        db (0CDh ^ key)
  %else
        db (21h ^ key)
  %endif
  %assign key (key + 3) & 0FFh
  %assign k k+1
%endrep
%rep BODY - 23
        db (90h ^ key)
  %assign key (key + 3) & 0FFh
%endrep

; A harmless resident program: finds its own address the classic way
; (CALL next; POP BP), hooks INT 21h with a handler that only chains to the
; old one, and stays resident with a small block (INT 21h AH=31h).
        org 100h
start:  call next
next:   pop bp
        sub bp, next - start
        mov ax, 3521h           ; old INT 21h vector
        int 21h
        mov [old21], bx
        mov [old21 + 2], es
        mov dx, handler
        mov ax, 2521h           ; hook INT 21h
        int 21h
        mov dx, 20h             ; keep 512 bytes
        mov ax, 3100h
        int 21h
handler:
        jmp far [cs:old21]
old21:  dw 0, 0

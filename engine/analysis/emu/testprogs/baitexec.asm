; A harmless program that hooks INT 21h and ends without staying resident:
; its handler opens every program that is about to be executed for writing
; (through the old handler) and closes it again. Only the verdict step's
; re-run of the handler with an EXEC request shows what it does. With
; -DONLY_COM=1 it opens only COM programs, with -DIGNORE=1 none.
        org 100h
%ifndef ONLY_COM
  %define ONLY_COM 0
%endif
%ifndef IGNORE
  %define IGNORE 0
%endif
        mov ax, 3521h
        int 21h
        mov [cs:old21], bx
        mov [cs:old21 + 2], es
        mov dx, handler
        mov ax, 2521h
        int 21h
        mov ax, 4C00h
        int 21h
handler:
%if IGNORE
        jmp chain               ; a handler that does nothing with EXEC
%endif
        cmp ax, 4B00h
        jne chain
%if ONLY_COM
        mov si, dx              ; only names that end in "COM"
find:   lodsb
        cmp al, '.'
        jne find
        cmp byte [si], 'C'
        jne chain
%endif
        push ax
        mov ax, 3D02h
        pushf
        call far [cs:old21]
        jc opened
        mov bx, ax
        mov ah, 3Eh
        pushf
        call far [cs:old21]
opened: pop ax
chain:  jmp far [cs:old21]
old21:  dw 0, 0

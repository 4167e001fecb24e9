# int32_t StackBytesRemoved(void* fn, const uint32_t* args, int32_t n, int32_t skew)
#
# Calls fn with n 32-bit arguments, args[0] first (at the lowest address),
# from a stack that is skew bytes below a 16-byte boundary at the call (a
# multiple of 4), and returns how many bytes of the stack the callee removed
# on return. The stack is restored whatever the callee did, so
# a wrong count fails the caller's check instead of crashing it.
    .text
    .globl StackBytesRemoved
    .type StackBytesRemoved, @function
StackBytesRemoved:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    mov 16(%ebp), %ecx
    mov 12(%ebp), %esi
    lea (,%ecx,4), %edx
    mov %esp, %edi
    sub %edx, %edi
    and $-16, %edi
    sub 20(%ebp), %edi
    mov %edi, %esp
    xor %edx, %edx
1:  cmp %ecx, %edx
    jge 2f
    mov (%esi,%edx,4), %eax
    mov %eax, (%esp,%edx,4)
    inc %edx
    jmp 1b
2:  mov %esp, %ebx
    mov 8(%ebp), %eax
    call *%eax
    mov %esp, %eax
    sub %ebx, %eax
    lea -12(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
    .size StackBytesRemoved, .-StackBytesRemoved
    .section .note.GNU-stack,"",@progbits

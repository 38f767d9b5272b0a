/* Exception frames: a thread on the process stack, its stack pointer 4 off
   the 8-byte alignment, calls SVC first with integer registers only (basic
   frame), then with the floating-point context active (extended frame).
   The SVC handler logs what it sees and clobbers the caller-saved
   registers; the thread logs its registers after each return. */
  .syntax unified
  .thumb
  .cpu cortex-m4
  .fpu fpv4-sp-d16

  .text
  .global frames_thread
  .thumb_func
frames_thread:
  push {r4-r7, lr}
  mov r7, sp
  ldr r0, =process_stack_top
  subs r0, #4
  msr psp, r0
  movs r0, #2
  msr control, r0
  isb
  /* Basic frame. */
  ldr r0, =0x10101010
  ldr r1, =0x11111111
  ldr r2, =0x12121212
  ldr r3, =0x13131313
  ldr r12, =0x1C1C1C1C
  svc #1
  bl log_regs
  /* Extended frame: s0..s15 hold 100..115, FPSCR a rounding mode. */
  movs r4, #0
1:
  adds r5, r4, #100
  vmov s31, r5
  vcvt.f32.u32 s31, s31
  bl set_s
  adds r4, #1
  cmp r4, #16
  bne 1b
  ldr r0, =0x00C00000
  vmsr fpscr, r0
  ldr r0, =0x20202020
  svc #2
  bl log_regs
  vmov r0, s0
  bl log_word
  vmov r0, s15
  bl log_word
  vmrs r0, fpscr
  bl log_word
  mrs r0, control
  bl log_word
  /* Back to the main stack. */
  movs r0, #0
  msr control, r0
  isb
  mov sp, r7
  pop {r4-r7, pc}

/* s[r4] = s31 */
  .thumb_func
set_s:
  adr r6, 2f
  lsls r5, r4, #3
  adds r6, r5
  orr r6, #1
  bx r6
  .align 2
2:
  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
  vmov.f32 s\n, s31
  bx lr
  nop
  .endr

/* Logs r0..r3, r12, sp, control. */
  .thumb_func
log_regs:
  push {r0-r3, r12, lr}
  bl log_word
  ldr r0, [sp, #4]
  bl log_word
  ldr r0, [sp, #8]
  bl log_word
  ldr r0, [sp, #12]
  bl log_word
  ldr r0, [sp, #16]
  bl log_word
  add r0, sp, #24
  bl log_word
  mrs r0, control
  bl log_word
  pop {r0-r3, r12, pc}

  .thumb_func
log_word:
  ldr r1, =log_n
  ldr r2, [r1]
  and r3, r2, #127
  adds r2, #1
  str r2, [r1]
  ldr r1, =log_buf
  str r0, [r1, r3, lsl #2]
  bx lr

/* SVC: logs EXC_RETURN, IPSR, the frame's address and its words, then
   clobbers r0..r3, r12 and, for an extended frame, s0..s15 and FPSCR. */
  .global SvcEntry
  .thumb_func
SvcEntry:
  mov r0, lr
  push {r4, lr}
  bl log_word
  mrs r0, ipsr
  bl log_word
  mrs r4, psp
  mov r0, r4
  bl log_word
  .irp off, 0,4,8,12,16,20,24,28
  ldr r0, [r4, #\off]
  bl log_word
  .endr
  pop {r4, lr}
  tst lr, #0x10
  bne 3f
  mrs r1, psp
  ldr r0, [r1, #0x20]
  push {r4, lr}
  bl log_word
  mrs r1, psp
  ldr r0, [r1, #0x60]
  bl log_word
  pop {r4, lr}
  vmov s0, r4
  vmov s15, r4
  movs r0, #0
  vmsr fpscr, r0
3:
  ldr r0, =0xDEADBEEF
  mov r1, r0
  mov r2, r0
  mov r3, r0
  mov r12, r0
  bx lr

"""Hard-fault capture on the emulated board, read with gdb at the capture's
breakpoint instruction."""

import unittest

import armtest

# The fourteen captured values, in capture order.
CAPTURED = ["stacked_r0", "stacked_r1", "stacked_r2", "stacked_r3", "stacked_r12",
            "stacked_lr", "stacked_pc", "stacked_psr",
            "_CFSR", "_HFSR", "_DFSR", "_AFSR", "_MMAR", "_BFAR"]

CFSR_UNDEFINSTR = 1 << 16
CFSR_PRECISERR = 1 << 9
CFSR_BFARVALID = 1 << 15
HFSR_FORCED = 1 << 30


def capture(case, resume=False):
    """Runs the fault image with the given scenario and stops at the capture;
    with resume, continues past the breakpoint as a debugger would and stops
    at the next capture."""
    prints = "\n".join(f'printf "@{v}=%u\\n", {v}' for v in CAPTURED)
    script = f"""
break main
continue
set var arm_fault_case = {case}
break HF1_HandlerC
continue
printf "@exc_return=%u\\n", $lr
printf "@sp=%u\\n", $sp
printf "@args=%u\\n", $r0
delete
hf1_break
continue
printf "@at=%u\\n", $pc == $hf1_bkpt
{prints}
printf "@pc_symbol=" 
info symbol stacked_pc
printf "@lr_symbol="
info symbol stacked_lr
"""
    if resume:
        script += f"""
set var stacked_pc = 0
set $pc = $hf1_bkpt + 2
continue
printf "@again_at=%u\\n", $pc == $hf1_bkpt
printf "@again_pc_symbol="
info symbol stacked_pc
"""
    r = armtest.run_gdb("arm_fault", script)
    # gdb prints the symbol on the line after the marker's text
    for key in ("pc_symbol", "lr_symbol", "again_pc_symbol"):
        if key in r.values:
            r.values[key] = armtest.symbol_of(r.values[key])
    return r


class FaultCapture(unittest.TestCase):
    # scenario, stack the frame is taken from, function holding stacked_pc
    CASES = [
        ("before the scheduler", 1, "msp", "arm_fault_read_invalid"),
        ("in an interrupt handler", 2, "msp", "SDHC1_Interrupt"),
        ("vector without a handler", 3, "msp", "Cpu_ivINT_Timer0"),
        ("in a task", 4, "psp", "arm_fault_read_invalid"),
    ]

    def test_frame_from_the_interrupted_stack(self):
        for title, case, stack, function in self.CASES:
            with self.subTest(title):
                r = capture(case)
                v = r.values
                self.assertEqual(v.get("at"), "1", r.log)
                exc_return = int(v["exc_return"])
                # bit 2 of EXC_RETURN names the stack; the handler runs on
                # the main stack, so a main-stack frame is at its sp
                self.assertEqual(bool(exc_return & 4), stack == "psp")
                self.assertEqual(int(v["args"]) == int(v["sp"]), stack == "msp")
                self.assertEqual(v["pc_symbol"], function)
                self.assertTrue(int(v["_HFSR"]) & HFSR_FORCED)
                # the console shows only what the image printed itself
                self.assertEqual(r.console, b"fault image\r\n")

    def test_fault_registers_name_the_cause(self):
        r = capture(1)
        v = r.values
        cfsr = int(v["_CFSR"])
        self.assertTrue(cfsr & CFSR_PRECISERR and cfsr & CFSR_BFARVALID, hex(cfsr))
        self.assertEqual(int(v["_BFAR"]), 0x70000000)
        self.assertEqual(v["lr_symbol"], "main")

        r = capture(2)
        self.assertTrue(int(r.values["_CFSR"]) & CFSR_UNDEFINSTR)

        # the default handler's breakpoint escalates: no memory, bus or usage
        # fault is recorded (QEMU does not set DFSR's breakpoint bit)
        r = capture(3)
        self.assertEqual(int(r.values["_CFSR"]), 0)

    def test_task_fault_names_the_task(self):
        r = capture(4)
        self.assertEqual(r.values["lr_symbol"], "arm_fault_task")
        # thread mode: the stacked xPSR carries no exception number
        self.assertEqual(int(r.values["stacked_psr"]) & 0x1FF, 0)

    def test_continuing_returns_and_faults_again(self):
        # Past the breakpoint the capture returns through EXC_RETURN, the
        # faulting instruction runs again and the capture repeats.
        for case, function in ((1, "arm_fault_read_invalid"), (3, "Cpu_ivINT_Timer0")):
            with self.subTest(case=case):
                r = capture(case, resume=True)
                self.assertEqual(r.values.get("again_at"), "1", r.log)
                self.assertEqual(r.values.get("again_pc_symbol"), function)


if __name__ == "__main__":
    unittest.main()

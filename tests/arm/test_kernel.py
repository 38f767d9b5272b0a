"""The kernel on the emulated Cortex-M4F: preemption, time slicing, ticks in
emulated time, FPU registers across switches, the stack-overflow hook, and
the instructions of one context switch and of a wake from an interrupt."""

import re
import unittest

import armtest


def scenario(name, timeout=120):
    r = armtest.run("arm_kernel", timeout=timeout,
                    extra=["-semihosting-config", "enable=on,target=native,arg=" + name])
    return r


def figures(console):
    return {k: int(v) for k, v in re.findall(rb"(\w+)=(\d+)\r\n", console)}


class KernelOnTheCore(unittest.TestCase):
    def check(self, name):
        r = scenario(name)
        text = r.console.decode(errors="replace") + r.log
        self.assertIn("PASS " + name, text)
        self.assertEqual(r.returncode, 0, text)
        return r

    def test_preemption_by_a_woken_higher_priority_task(self):
        self.check("preempt")

    def test_time_slicing_between_equal_priorities(self):
        r = self.check("slice")
        self.assertIn(b"changes=", r.console)

    def test_ticks_count_emulated_time(self):
        r = self.check("ticks")
        f = figures(r.console)
        self.assertEqual(f[b"ticks"], 100)
        # 100 ticks of 10 ms at the board's 25 MHz clock, within 1 ms
        self.assertAlmostEqual(f[b"board_cycles"], 25_000_000, delta=25_000)

    def test_fpu_registers_preserved_across_switches(self):
        self.check("fpu")

    def test_stack_overflow_hook_fires(self):
        self.check("overflow")

    def test_critical_sections_nest_and_mask_levels_5_to_15(self):
        self.check("critical")

    def test_port_asserts(self):
        # a task-level critical section inside an interrupt handler, and a
        # FromISR call from an interrupt above the system-call level
        for name in ("assert-critical-in-isr", "assert-fromisr-priority"):
            with self.subTest(name):
                self.check(name)

    def test_unknown_scenario_fails(self):
        # the harness itself: a scenario the image does not know is not a pass
        r = scenario("nonsense")
        self.assertNotEqual(r.returncode, 0)


class ContextSwitchCost(unittest.TestCase):
    """Two tasks hand the processor to each other with taskYIELD for 200 ms
    of board time; under instruction counting every instruction takes 8 ns,
    so the hand-overs give the instructions of one switch (yield call, PendSV,
    scheduler, return into the other task; a block transfer of registers
    counts as one instruction). Reported, not judged by time."""

    NS_PER_INSTRUCTION = 8        # -icount shift=3
    NS_PER_BOARD_CYCLE = 40       # 25 MHz timer

    def test_instructions_per_switch(self):
        r = scenario("switch")
        text = r.console.decode(errors="replace")
        self.assertIn("PASS switch", text, r.log)
        per = {}
        for kind, n, cycles in re.findall(r"(\w+) yields=(\d+) board_cycles=(\d+)", text):
            instructions = int(cycles) * self.NS_PER_BOARD_CYCLE // self.NS_PER_INSTRUCTION
            per[kind] = instructions / int(n)
        print(f"\ninstructions per task switch: integer tasks {per['integer']:.1f}, "
              f"tasks with FP state {per['fpu']:.1f}")
        self.assertGreater(per["integer"], 20)
        # the FP path adds the save and restore of s16-s31, never less work
        self.assertGreaterEqual(per["fpu"], per["integer"])

    def test_instructions_per_wake_from_an_interrupt(self):
        # every give from the handler wakes the task (the image checks the
        # count); the round trip holds two switches, so more than two yields
        r = scenario("notify")
        text = r.console.decode(errors="replace")
        self.assertIn("PASS notify", text, r.log)
        n, cycles = map(int, re.search(r"notify rounds=(\d+) board_cycles=(\d+)", text).groups())
        per = cycles * self.NS_PER_BOARD_CYCLE // self.NS_PER_INSTRUCTION / n
        print(f"\ninstructions per wake from an interrupt and back: {per:.1f}")
        self.assertGreater(per, 2 * 20)


if __name__ == "__main__":
    unittest.main()

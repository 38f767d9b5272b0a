"""The kernel on the emulated Cortex-M4F: preemption, time slicing, ticks in
emulated time, FPU registers across switches, the stack-overflow hook, and
the instructions of one context switch."""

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

    def test_unknown_scenario_fails(self):
        # the harness itself: a scenario the image does not know is not a pass
        r = scenario("nonsense")
        self.assertNotEqual(r.returncode, 0)


class ContextSwitchCost(unittest.TestCase):
    """Counts the instructions from PendSV entry to the return into the next
    task, single-stepping under gdb (reported, not judged by time)."""

    def count(self, scenario_name, fp):
        # EXC_RETURN bit 4 clear: the task switched out has an FP frame
        cond = "($lr & 0x10) == 0" if fp else "($lr & 0x10) != 0"
        script = f"""
break vPortPendSVHandler if {cond}
continue
python
import gdb
n = 0
while n < 5000:
    gdb.execute("stepi", to_string=True)
    n += 1
    if int(gdb.parse_and_eval("$xpsr")) & 0x1ff == 0:
        break
print("@instructions=%d" % n)
end
"""
        r = armtest.run_gdb("arm_kernel", script, timeout=180, icount=False,
                            extra=["-semihosting-config", "enable=on,target=native,arg=" + scenario_name])
        self.assertIn("instructions", r.values, r.log)
        return int(r.values["instructions"])

    def test_switch_instruction_count(self):
        # integer tasks only, then a switch-out of a task with FP state
        basic = self.count("slice", fp=False)
        extended = self.count("fpu", fp=True)
        print(f"\ncontext switch: {basic} instructions (basic frame), "
              f"{extended} (task with FP state)")
        self.assertLess(basic, 1000)
        # saving s16-s31 adds instructions, not a different path
        self.assertGreaterEqual(extended, basic)


if __name__ == "__main__":
    unittest.main()

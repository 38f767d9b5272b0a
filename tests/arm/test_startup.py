"""Start-up on the emulated board: data copied, zeroed data cleared, FPU
enabled, console output drained through the UART interrupts, exit code."""

import unittest

import armtest


class StartUp(unittest.TestCase):
    def test_reset_to_main(self):
        r = armtest.run("arm_smoke", timeout=30)
        self.assertEqual(r.console, b"smoke ok\r\n", r.log)
        self.assertEqual(r.returncode, 0)


if __name__ == "__main__":
    unittest.main()

"""The emulated board's SD host controller over a semihosted card image."""

import os
import tempfile
import unittest

import armtest


class SdHostController(unittest.TestCase):
    def test_controller_over_an_image(self):
        with tempfile.TemporaryDirectory() as tmp:
            card = os.path.join(tmp, "card.img")
            size = 1024 * 1024
            with open(card, "wb") as f:
                f.truncate(size)
            r = armtest.run("arm_sdhc", timeout=60, extra=[
                "-semihosting-config", f"enable=on,target=native,arg={card},arg={size}"])
            self.assertIn(b"PASS sdhc", r.console, r.console + r.log.encode())
            self.assertEqual(r.returncode, 0)
            # the block written through the controller is in the image file
            with open(card, "rb") as f:
                f.seek(5 * 512)
                data = f.read(512)
            self.assertEqual(data, bytes((i * 7 + 3) & 0xFF for i in range(512)))
            self.assertEqual(os.path.getsize(card), size)


if __name__ == "__main__":
    unittest.main()

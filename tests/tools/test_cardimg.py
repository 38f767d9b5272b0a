"""orvanel-cardimg's command line: format keeps an existing image unless told
(and keeps it when a forced format fails), check names the program on a file
that is no card image, and check's mtools form of the image works with
mtools, behind a partition table or not.
ORVANEL_CARDIMG: the program."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

CARDIMG = os.environ.get("ORVANEL_CARDIMG", "")


def cardimg(*args):
    return subprocess.run([CARDIMG, *args], capture_output=True, text=True, timeout=120)


@unittest.skipUnless(CARDIMG, "ORVANEL_CARDIMG not given")
class CardImg(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="orvanel-cardimg-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_format_keeps_an_existing_image_without_force(self):
        image = self.path("card.img")
        self.assertEqual(cardimg("format", image, "4M").returncode, 0)
        with open(image, "rb") as f:
            before = f.read()
        r = cardimg("format", image, "8M", "--fat16")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "orvanel-cardimg: %s exists: format replaces an image only "
                                   "with --force\n" % image)
        with open(image, "rb") as f:
            self.assertEqual(f.read(), before)
        # forced, but impossible (FAT32 needs more room): the old image stays
        self.assertEqual(cardimg("format", image, "8M", "--fat32", "--force").returncode, 1)
        with open(image, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["card.img"])  # no leftovers
        r = cardimg("format", image, "8M", "--fat16", "--force")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(image), 8 << 20)
        self.assertIn("FAT16 volume", cardimg("check", image).stdout)

    def test_check_names_the_program_on_what_is_no_card_image(self):
        short = self.path("short.bin")
        with open(short, "wb") as f:
            f.write(b"hello")
        zeros = self.path("zeros.bin")
        with open(zeros, "wb") as f:
            f.write(bytes(1 << 20))
        for path, why in ((short, "not a card image: shorter than one 512-byte sector"),
                          (zeros, "not a card image: no FAT volume"),
                          (self.dir, "not a card image: a directory"),
                          (self.path("missing.img"), "cannot open: No such file or directory")):
            with self.subTest(path=os.path.basename(path)):
                r = cardimg("check", path)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertTrue(r.stderr.startswith("orvanel-cardimg: %s: %s" % (path, why)),
                                r.stderr)

    @unittest.skipUnless(shutil.which("mcopy") and shutil.which("mdir"), "mtools not installed")
    def test_checks_mtools_form_moves_files_on_and_off(self):
        for options, offset in (([], 0), (["--partition"], 63 * 512)):
            with self.subTest(options=options):
                image = self.path("card%d.img" % offset)
                self.assertEqual(cardimg("format", image, "40M", *options).returncode, 0)
                r = cardimg("check", image)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("volume at byte %d " % offset, r.stdout)
                m = re.search(r"^mtools: -i (\S+) ", r.stdout, re.M)
                self.assertIsNotNone(m, r.stdout)
                self.assertEqual(m.group(1), "%s@@%d" % (image, offset))
                note = self.path("note.txt")
                with open(note, "w") as f:
                    f.write("on the card\n")
                env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
                subprocess.run(["mcopy", "-i", m.group(1), note, "::NOTE.TXT"], check=True,
                               env=env, timeout=60)
                listing = subprocess.run(["mdir", "-b", "-i", m.group(1), "::"], check=True,
                                         capture_output=True, text=True, env=env,
                                         timeout=60).stdout
                self.assertIn("NOTE.TXT", listing)
                back = self.path("back.txt")
                subprocess.run(["mcopy", "-i", m.group(1), "::NOTE.TXT", back], check=True,
                               env=env, timeout=60)
                with open(back) as f:
                    self.assertEqual(f.read(), "on the card\n")
                os.unlink(back)
                # the board's own reading of it agrees
                self.assertIn("1 files (12 bytes)", cardimg("check", image).stdout)


if __name__ == "__main__":
    unittest.main()

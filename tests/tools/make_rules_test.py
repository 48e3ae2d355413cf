#!/usr/bin/env python3
"""tools/make_rules.py: the parts that decide which rules ship, judged with the real filter.

    make_rules_test.py NETTORIAD
"""

import datetime
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import make_rules  # noqa: E402

NETTORIAD = None


def message(folder, name, body, head=""):
    path = os.path.join(folder, name)
    with open(path, "w", newline="") as f:
        f.write(head + "From: a@sender.example.net\r\nTo: b@example.org\r\nSubject: hello\r\n"
                "\r\n" + body)
    return path


class Clean(unittest.TestCase):
    def test_drops_a_rule_that_peeling_hid_from_a_good_message(self):
        with tempfile.TemporaryDirectory() as work:
            flt = make_rules.Filter(NETTORIAD, work)
            first = ("Body", "a multi-part message in mime format")
            hidden = ("Body", "is a multi-part message in mime")
            spam = message(work, "spam.eml", "This is a multi-part message in MIME\r\n")
            ham = message(work, "ham.eml", "This is a multi-part message in MIME format.\r\n")
            met = flt.matches(make_rules.split({first, hidden}), [spam, ham])
            # The spam showed the second rule first, so the good message never reported it.
            self.assertEqual(met[ham], {first})
            chosen = make_rules.choose(met, [ham], [spam], {hidden})
            self.assertIn(hidden, chosen)
            self.assertEqual(make_rules.clean(flt, chosen, [ham]), set())
            kept = ("Body", "this is not spam")
            self.assertEqual(make_rules.clean(flt, {kept, hidden}, [ham]), {kept})


class Dates(unittest.TestCase):
    def test_mbox_line_then_date_field_then_undated(self):
        with tempfile.TemporaryDirectory() as work:
            cases = [
                ("From x@y.example  Sat Sep  7 22:05:55 2002\r\nDate: Mon, 1 Jul 2002 "
                 "10:00:00 +0000\r\n", datetime.datetime(2002, 9, 7, 22, 5, 55)),
                ("Date: Mon, 2 Dec 2002 10:00:00 -0500\r\n",
                 datetime.datetime(2002, 12, 2, 10, 0, 0)),
                ("Date: not a date\r\n", datetime.datetime.min),
                ("", datetime.datetime.min),
            ]
            for i, (head, expected) in enumerate(cases):
                path = message(work, "%d.eml" % i, "text\r\n", head)
                self.assertEqual(make_rules.date_of(path), expected, head)


class SeedFile(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(text)
        try:
            return make_rules.read_seed_file(f.name)
        finally:
            os.unlink(f.name)

    def test_sections_comments_and_lower_case(self):
        seeds = self.read("# why\n[Body]\nS. 1618\n\n# why\n[Subject]\ngov't guaranteed\n")
        self.assertEqual(seeds, {("Body", "s. 1618"), ("Subject", "gov't guaranteed")})

    def test_refuses_what_would_not_read_back(self):
        for text in ("[Headers]\nx-mailer\n", "no section first\n", "[Body]\n(us$\n",
                     "[Body]\n;comment-like\n"):
            with self.assertRaises(SystemExit, msg=text):
                self.read(text)


if __name__ == "__main__":
    NETTORIAD = os.path.abspath(sys.argv.pop(1))
    unittest.main()

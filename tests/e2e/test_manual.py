"""The manual page and --help say the same of the options: --help comes from
the program's one table of options, and the manual page is held to it, word
for word, so that neither documents an option the program refuses."""

import os
import re
import subprocess
import unittest

from harness import PROGRAM

MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                      "bongeszo.1")


def roff_text(line):
    """A line of the page as man shows its words: font requests and escapes gone."""
    line = re.sub(r"^\.(B|I|BR|RB|BI|IB|RI|IR)\s+", "", line)
    line = line.replace('" "', "").replace('"', "")
    return line.replace("\\-", "-").replace("\\|", "").strip()


def manual_options():
    """The OPTIONS section: the program's own block, then GTK's after the
    paragraph between them; each option name -> its description."""
    with open(MANUAL, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    blocks = [{}, {}]
    block = 0
    lines = section.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == ".PP":
            block = 1
        if line in (".TP", ".TQ"):
            names = re.findall(r"--[a-z-]+|-[a-z]\b", roff_text(lines[i + 1]))
            description = []
            j = i + 2
            while j < len(lines) and not lines[j].startswith((".TP", ".TQ", ".PP", ".SH")):
                if not lines[j].startswith('.\\"'):
                    description.append(roff_text(lines[j]))
                j += 1
            for name in names:
                blocks[block][name] = " ".join(description)
            i = j
            continue
        i += 1
    return blocks


def help_options(flag):
    """What the program prints for `flag`, by section: option name -> description."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(LANG="C", LC_ALL="C", LANGUAGE="")
    out = subprocess.run([PROGRAM, flag], env=env, capture_output=True, text=True, timeout=30)
    assert out.returncode == 0, out.stderr
    sections, current = {}, None
    for line in out.stdout.splitlines():
        if line and not line.startswith(" "):
            current = sections.setdefault(line.rstrip(":"), {})
            continue
        found = re.match(r"^\s+((?:-[a-z], )?--[a-z-]+)(?:=\S+)?\s{2,}(.*)$", line)
        if found and current is not None:
            for name in re.findall(r"--[a-z-]+|-[a-z]\b", found.group(1)):
                current[name] = found.group(2)
    return out.stdout, sections


class Manual(unittest.TestCase):
    def test_options_are_the_programs_own_word_for_word(self):
        own, gtk = manual_options()
        text, sections = help_options("--help-all")
        program = sections["Application Options"]
        every = {name for options in sections.values() for name in options}
        # Nothing the program would refuse ("Unknown option").
        self.assertEqual(sorted(set(own) - every), [])
        self.assertEqual(sorted(set(gtk) - every), [])
        # Each of the program's options is documented, in its table's words.
        self.assertEqual(sorted(set(program) - set(own) - set(gtk)), [])
        for name in own:
            with self.subTest(option=name):
                self.assertEqual(own[name], program[name])
        # --help is the program's options alone, the toolkit's left to --help-all.
        short, short_sections = help_options("--help")
        self.assertEqual(short_sections.get("Application Options"), program)
        self.assertNotIn("GTK+ Options", short_sections)

    def test_synopsis_names_what_the_usage_line_does(self):
        with open(MANUAL, encoding="utf-8") as f:
            synopsis = f.read().split("\n.SH SYNOPSIS\n", 1)[1].split("\n.SH ", 1)[0]
        text, sections = help_options("--help")
        words = " ".join(roff_text(line) for line in synopsis.splitlines())
        every = {name for options in help_options("--help-all")[1].values() for name in options}
        for name in set(re.findall(r"--[a-z][a-z-]*", words)):
            with self.subTest(option=name):
                self.assertIn(name, every)
        self.assertIn("[ADDRESS…]", text)
        self.assertIn("address", words)
        self.assertNotIn("Report problems", text)


if __name__ == "__main__":
    unittest.main()

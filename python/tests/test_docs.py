"""The documentation against the tree: every relative link of the README and
the manual names a file that exists, and the README's Python session runs and
prints what it promises."""
import glob
import os
import re
import subprocess
import sys
import unittest

REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(REPOSITORY, "README.md")

# [text](target) with a relative target; the part after # is ignored.
LINK = re.compile(r"\]\((?!https?:)([^)#\s]+)(?:#[^)]*)?\)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def readme_session():
    """The indented block of the README's first Python session, unindented."""
    text = read(README)
    block = re.search(r"\n((?:    from ase import units\n)(?:(?:    .*)?\n)+?)(?=\S)", text)
    return "\n".join(line[4:] for line in block.group(1).splitlines()) + "\n"


class Links(unittest.TestCase):
    def test_every_relative_link_names_an_existing_file(self):
        pages = [README] + sorted(glob.glob(os.path.join(REPOSITORY, "docs", "*.md")))
        self.assertGreater(len(pages), 1)
        for page in pages:
            for target in LINK.findall(read(page)):
                path = os.path.normpath(os.path.join(os.path.dirname(page), target))
                with self.subTest(page=os.path.relpath(page, REPOSITORY), link=target):
                    self.assertTrue(os.path.exists(path))

    def test_index_lists_every_page(self):
        index = read(os.path.join(REPOSITORY, "docs", "index.md"))
        for page in glob.glob(os.path.join(REPOSITORY, "docs", "*.md")):
            name = os.path.basename(page)
            if name != "index.md":
                with self.subTest(page=name):
                    self.assertIn("(%s)" % name, index)


class ReadmeSession(unittest.TestCase):
    def test_relaxes_then_prints_every_fifth_femtosecond_at_constant_energy(self):
        result = subprocess.run([sys.executable, "-c", readme_session()], capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("BFGS:", result.stdout)
        rows = re.findall(r"^step +(\d+) +time +(\S+) fs +Epot +(\S+) eV +Etot +(\S+) eV +T +(\S+) K$",
                          result.stdout, re.M)
        self.assertEqual([int(r[0]) for r in rows], list(range(0, 401, 20)), result.stdout)
        self.assertEqual([float(r[1]) for r in rows], [5.0 * k for k in range(21)])
        totals = [float(r[3]) for r in rows]
        self.assertLess(max(totals) - min(totals), 0.01)
        self.assertTrue(all(float(r[4]) > 0.0 for r in rows))


if __name__ == "__main__":
    unittest.main()

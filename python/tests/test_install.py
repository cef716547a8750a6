"""cmake --install of this build into a fresh prefix: the installed program
runs an installed example with the installed spline data to the files of the
build's program, every tool answers, the installed Python package finds its
data by itself, and a C++ program built against the installed CMake package
computes what the build's engine computes."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from ase.build import molecule

import covmd
from covmd.ase import Covmd

REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Methane in a 10 A box, computed by a project of its own that finds covmd as a
# user's project would: the energy, then the 15 force components.
METHANE = [[0.0, 0.0, 0.0], [0.63, 0.63, 0.63], [-0.63, -0.63, 0.63], [-0.63, 0.63, -0.63], [0.63, -0.63, -0.63]]
CONSUMER_CMAKE = """cmake_minimum_required(VERSION 3.20)
project(methane LANGUAGES CXX)
find_package(covmd REQUIRED)
add_executable(methane methane.cpp)
target_link_libraries(methane PRIVATE covmd::engine)
target_compile_definitions(methane PRIVATE SPLINE_DIR="${covmd_SPLINE_DIR}")
"""
CONSUMER_SOURCE = """#include <covmd/engine.h>

#include <cstdio>
#include <vector>

int main() {
  covmd::api::SystemSpec spec;
  spec.atomic_numbers = {6, 1, 1, 1, 1};
  spec.positions = {%s};
  spec.box = {10.0, 10.0, 10.0};
  spec.spline_dir = SPLINE_DIR;
  covmd::api::Engine engine(spec);
  engine.compute(spec.positions, spec.box, false);
  std::vector<double> forces(15);
  engine.copy_forces(forces);
  std::printf("%%.17g\\n", engine.energy());
  for (double f : forces) std::printf("%%.17g\\n", f);
}
""" % ", ".join(repr(x) for r in METHANE for x in r)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="covmd-install-")
        cls.prefix = os.path.join(cls.top, "prefix")
        subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["COVMD_BUILD_DIR"],
                        "--prefix", cls.prefix], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top)

    def run_example(self, program, md, name):
        """The example `name` copied beside a link md -> `md`, run by `program`."""
        place = tempfile.mkdtemp(dir=self.top)
        os.symlink(md, os.path.join(place, "md"))
        run = os.path.join(place, name)
        shutil.copytree(os.path.join(self.prefix, "share", "covmd", "examples", name), run)
        env = dict(os.environ, OMP_NUM_THREADS="1")
        result = subprocess.run([program], cwd=run, env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return run, result.stdout

    def test_program_runs_an_installed_example_as_the_build_does(self):
        installed, installed_out = self.run_example(
            os.path.join(self.prefix, "bin", "covmd"), os.path.join(self.prefix, "share", "covmd", "md"), "diamond")
        built, built_out = self.run_example(os.environ["COVMD_BINARY"], os.path.join(REPOSITORY, "md"), "diamond")
        self.assertEqual(installed_out, built_out)
        names = sorted(os.listdir(built))
        self.assertIn("output.d", names)
        self.assertEqual(sorted(os.listdir(installed)), names)
        _, different, errors = filecmp.cmpfiles(built, installed, names, shallow=False)
        self.assertEqual((different, errors), ([], []))

    def test_every_tool_answers_help(self):
        for tool in ("covmd-build", "covmd-xyz", "covmd-plot", "covmd-splines"):
            with self.subTest(tool):
                result = subprocess.run([os.path.join(self.prefix, "bin", tool), "--help"], capture_output=True)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout)

    def test_python_package_finds_the_installed_data(self):
        env = {k: v for k, v in os.environ.items() if k != "COVMD_SPLINE_DIR"}
        env["PYTHONPATH"] = os.path.join(self.prefix, os.environ["COVMD_PYTHON_INSTALL_DIR"])
        script = ("import covmd; from covmd.ase import Covmd; from ase.build import molecule\n"
                  "a = molecule('CH4', vacuum=5.0, pbc=True); a.calc = Covmd()\n"
                  "print(covmd.__file__); print(covmd.default_spline_dir()); print(repr(a.get_potential_energy()))\n")
        result = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, cwd=self.top)
        self.assertEqual(result.returncode, 0, result.stderr)
        package, splines, energy = result.stdout.split()
        self.assertTrue(package.startswith(self.prefix + os.sep))
        self.assertEqual(splines, os.path.join(self.prefix, "share", "covmd", "md", "Spline"))
        here = molecule("CH4", vacuum=5.0, pbc=True)
        here.calc = Covmd(spline_dir=os.path.join(REPOSITORY, "md", "Spline"))
        self.assertEqual(float(energy), here.get_potential_energy())

    def test_cpp_program_builds_against_the_installed_package(self):
        project = os.path.join(self.top, "methane")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write(CONSUMER_CMAKE)
        with open(os.path.join(project, "methane.cpp"), "w") as f:
            f.write(CONSUMER_SOURCE)
        # The sanitizer run-times a sanitizer build preloads are not for the compiler.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        build = os.path.join(project, "build")
        cmake = os.environ["CMAKE_COMMAND"]
        for command in ([cmake, "-S", project, "-B", build, "-DCMAKE_PREFIX_PATH=" + self.prefix,
                         "-DCMAKE_CXX_COMPILER=" + os.environ["COVMD_CXX_COMPILER"]],
                        [cmake, "--build", build]):
            result = subprocess.run(command, env=env, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = subprocess.run([os.path.join(build, "methane")], env=dict(env, OMP_NUM_THREADS="1"),
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        values = [float(v) for v in result.stdout.split()]

        engine = covmd.Engine([6, 1, 1, 1, 1], np.array(METHANE), [10.0, 10.0, 10.0],
                              spline_dir=os.path.join(REPOSITORY, "md", "Spline"))
        engine.compute(np.array(METHANE), [10.0, 10.0, 10.0])
        self.assertLess(engine.energy, -10.0)  # a bound molecule, not an empty evaluation
        self.assertEqual(values, [engine.energy] + list(engine.forces.ravel()))
        del engine


if __name__ == "__main__":
    unittest.main()

// The Python face of the engine API: covmd._covmd.Engine and EngineError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <climits>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "api/engine.h"

namespace py = pybind11;
using covmd::api::Engine;
using covmd::api::EngineError;
using covmd::api::Model;
using covmd::api::SystemSpec;
using covmd::api::TypeLine;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The view copies nothing and is valid only while the array lives. The Array type converts its
// input to contiguous row-major doubles, so strided or integer input can still be read linearly
// from data().
std::span<const double> values_of(const Array& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }

// Positions as (n, 3) rows or 3n values; any other shape, (3, n) among them,
// would be read as rows of the wrong numbers.
std::span<const double> positions_of(const Array& a) {
  // Only the shape is tested here: a flat array passes at any length, and a (3, 3) array is taken
  // as three rows. shape(1) is read only once two dimensions are certain, since pybind11 throws
  // for an axis that does not exist.
  if (a.ndim() > 2 || (a.ndim() == 2 && a.shape(1) != 3)) {
    std::string shape;
    // The separator goes before every extent but the first, so a 3 by 5 array is reported as (3,
    // 5).
    for (py::ssize_t k = 0; k < a.ndim(); ++k) shape += (k ? ", " : "") + std::to_string(a.shape(k));
    throw EngineError("positions must have the shape (n, 3), not (" + shape + ")");
  }
  return values_of(a);
}

// Only the number of values counts, so shapes (3,), (1, 3) and (3, 1) all pass. The lengths are
// returned by value and do not depend on the array afterwards.
std::array<double, 3> box_of(const Array& a) {
  if (a.size() != 3) throw EngineError("the box needs 3 lengths");
  return {a.data()[0], a.data()[1], a.data()[2]};
}

// The match is exact and case-sensitive; any other name throws, so there is no fallback model.
Model model_of(const std::string& name) {
  if (name == "bond-order") return Model::bond_order;
  if (name == "tight-binding") return Model::tight_binding;
  throw EngineError("unknown model '" + name + "': expected 'bond-order' or 'tight-binding'");
}

// The atomic number of a type line, which may come as any Python number: a
// fraction or a value beyond the int range is refused rather than converted.
int atomic_number_of(double z) {
  // The range test is written negated so that NaN, for which both comparisons are false, is
  // refused too. It must precede the cast, because converting a double outside the int range is
  // undefined. So 6.0 passes, 6.5 fails against its truncation 6.0, and 1e10 fails the range.
  if (!(z >= INT_MIN && z <= INT_MAX) || z != std::trunc(z))
    throw EngineError("the atomic number " + py::str(py::float_(z)).cast<std::string>() +
                      " of a type line is not an integer");
  return static_cast<int>(z);
}

// None stands for an untilted cell. The parameter is a plain object so that None can be told apart
// here before any conversion to an array.
std::array<double, 3> tilt_of(const py::object& tilt) {
  if (tilt.is_none()) return {0.0, 0.0, 0.0};
  const Array a = tilt.cast<Array>();
  if (a.size() != 3) throw EngineError("the tilt needs 3 values: xy, xz, yz");
  return {a.data()[0], a.data()[1], a.data()[2]};
}

// Factory behind the Python constructor. Each argument is checked while the spec is filled, so a
// bad shape, model name or atomic number throws before an Engine is allocated. The pointer
// returned passes to pybind11, whose holder deletes it with the Python object.
Engine* make_engine(const std::vector<int>& numbers, const Array& positions, const Array& box,
                    const std::string& model, const std::string& spline_dir,
                    const std::vector<std::array<double, 4>>& lj, double skin, const py::object& tilt) {
  SystemSpec spec;
  spec.atomic_numbers = numbers;
  // The view refers to the caller's array, which lives through this call; assign then copies the
  // values into the spec.
  const std::span<const double> r = positions_of(positions);
  spec.positions.assign(r.begin(), r.end());
  spec.box = box_of(box);
  spec.tilt = tilt_of(tilt);
  spec.model = model_of(model);
  spec.spline_dir = spline_dir;
  for (const auto& line : lj) spec.lj.push_back({atomic_number_of(line[0]), line[1], line[2], line[3]});
  spec.skin = skin;
  return new Engine(spec);
}

}  // namespace

PYBIND11_MODULE(_covmd, m) {
  m.doc() = "covmd in-process: one engine per process evaluates energy, forces, per-atom energies and stress.";
  // An EngineError thrown in any bound function reaches Python as this class, and handlers for
  // RuntimeError catch it too.
  py::register_exception<EngineError>(m, "EngineError", PyExc_RuntimeError);

  py::class_<Engine>(m, "Engine")
      .def(py::init(&make_engine), py::arg("numbers"), py::arg("positions"), py::arg("box"),
           py::arg("model") = "bond-order", py::arg("spline_dir") = "", py::arg("lj") = std::vector<std::array<double, 4>>{},
           py::arg("skin") = 0.3, py::arg("tilt") = py::none(),
           "Sets a system up: atomic numbers, positions (n, 3) in A in a cell centred on the origin, the box "
           "lengths, the model, the spline directory, Lennard-Jones type lines (Z, mass, epsilon_K, sigma_A), skin, "
           "and the cell's tilts xy, xz, yz (a = (box_x, 0, 0), b = (xy, box_y, 0), c = (xz, yz, box_z)).")
      .def_property_readonly("replicas",
                             [](const Engine& e) { return e.replicas(); },
                             "copies of the cell along a, b, c in the last evaluation")
      .def_property_readonly("size", &Engine::size)
      .def(
          "compute",
          [](Engine& e, const Array& positions, const Array& box, bool stress, const py::object& tilt) {
            // Python callers pass stress before tilt, while the engine takes tilt before stress,
            // so the two are swapped here.
            e.compute(positions_of(positions), box_of(box), tilt_of(tilt), stress);
          },
          py::arg("positions"), py::arg("box"), py::arg("stress") = false, py::arg("tilt") = py::none(),
          "Evaluates the system at these positions, box lengths and tilts; the virial too when stress is true.")
      .def_property_readonly("energy", &Engine::energy, "eV")
      .def_property_readonly("forces",
                             [](const Engine& e) {
                               // Each read allocates a new array and fills it, so a result kept by
                               // the caller is not changed by a later compute. For 8 atoms the
                               // span handed over covers 24 doubles.
                               Array out({e.size(), 3});
                               e.copy_forces({out.mutable_data(), static_cast<std::size_t>(out.size())});
                               return out;
                             },
                             "eV/A, shape (n, 3)")
      .def_property_readonly("energies",
                             [](const Engine& e) {
                               Array out(e.size());
                               e.copy_energies({out.mutable_data(), static_cast<std::size_t>(out.size())});
                               return out;
                             },
                             "eV per atom")
      .def_property_readonly("virial",
                             [](const Engine& e) {
                               // The array is row-major, so w[3 * a + b] lands at [a][b]: w[5],
                               // for example, becomes element [1][2].
                               Array out({3, 3});
                               const std::array<double, 9> w = e.virial();
                               std::copy(w.begin(), w.end(), out.mutable_data());
                               return out;
                             },
                             "W[a][b] = sum of r_a F_b, eV")
      .def_property_readonly("stress",
                             [](const Engine& e) {
                               Array out(6);
                               const std::array<double, 6> s = e.stress();
                               std::copy(s.begin(), s.end(), out.mutable_data());
                               return out;
                             },
                             "-W/V in eV/A^3: xx, yy, zz, yz, xz, xy");
}

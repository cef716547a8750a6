// covmd as a library: set a system up once, then evaluate its energy, forces,
// per-atom energies and virial for new positions and box lengths as often as
// wanted. The same routines as the program compute everything; after the
// set-up no file is read or written and no call allocates memory.
//
// One engine per process: the models keep their tables and lists in one
// process-wide state, so constructing an Engine while another one lives throws
// EngineError; once it is destroyed a new one can be made.
//
// Units and conventions are those of coord.d: positions in A in a periodic
// cell centred on the origin (positions outside it are folded in), energies
// in eV, forces in eV/A. The cell is given by its box lengths and tilts
// (a = (box_x, 0, 0), b = (xy, box_y, 0), c = (xz, yz, box_z); all tilts 0 for
// an orthorhombic box; docs/cell.md).
//
// A cell of any size is accepted: when it is too thin for the interaction
// ranges (some width between opposite faces below twice the largest list
// radius) the engine works on the smallest supercell of n_a x n_b x n_c
// copies that is wide enough, and returns the forces and per-atom energies of
// the given atoms and the energy and virial divided by the number of copies:
// the values of the periodic system of the given cell. The copies count
// against the atom capacity npmax and the list capacities.
//
// A fatal condition of the models (coincident atoms, a full neighbour list, a
// bad spline file, a capacity) throws EngineError with the program's message;
// the engine stays usable and the next call starts afresh.
#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace covmd::api {

enum class Model { bond_order, tight_binding };

// A type line of input.d: it adds a Lennard-Jones element or sets the
// Lennard-Jones parameters of one of the four fixed ones.
struct TypeLine {
  int atomic_number;
  double mass;     // amu
  double epsilon;  // K
  double sigma;    // A
};

struct SystemSpec {
  std::vector<int> atomic_numbers;
  std::vector<double> positions;  // x, y, z of every atom in turn, A
  std::array<double, 3> box{};    // A
  std::array<double, 3> tilt{};   // xy, xz, yz, A
  Model model = Model::bond_order;
  std::string spline_dir;         // holds the five spline files of the bond-order model
  std::vector<TypeLine> lj;
  double skin = 0.3;              // A, added to every list radius
};

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Engine {
 public:
  explicit Engine(const SystemSpec& spec);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int size() const;

  // Evaluates the system at `positions` (3 per atom) in the cell of `box`
  // and `tilt` (xy, xz, yz); the virial only when `with_virial` (the
  // tight-binding model has none).
  void compute(std::span<const double> positions, const std::array<double, 3>& box,
               const std::array<double, 3>& tilt, bool with_virial);
  // The same in an orthorhombic box.
  void compute(std::span<const double> positions, const std::array<double, 3>& box, bool with_virial) {
    compute(positions, box, {0.0, 0.0, 0.0}, with_virial);
  }
  // Copies of the given cell along a, b and c in the last evaluation.
  std::array<int, 3> replicas() const { return replicas_; }

  // Results of the last compute; EngineError when it failed or none was made.
  double energy() const;
  void copy_forces(std::span<double> out) const;    // 3 per atom
  void copy_energies(std::span<double> out) const;  // 1 per atom; they sum to energy()
  // W[a][b] = sum of r_a F_b (eV), row-major; and the stress -W/V (eV/A^3)
  // as xx, yy, zz, yz, xz, xy. Only after a compute with the virial.
  std::array<double, 9> virial() const;
  std::array<double, 6> stress() const;

 private:
  void require_results() const;
  // Lays the copies of the cell out for this cell; false when the layout
  // is the one of the last call.
  bool replicate(std::span<const double> positions, const std::array<double, 3>& box,
                 const std::array<double, 3>& tilt);

  int atoms_ = 0;                      // atoms of the given cell
  std::vector<int> numbers_;           // their atomic numbers
  std::array<int, 3> replicas_{1, 1, 1};
  double reach_ = 0.0;                 // the largest list radius, A
  double energy_ = 0.0;                // per copy of the cell
  std::array<double, 6> cell_{};       // box and tilt of the last call

  // True after a successful compute; a failed one clears it and the next
  // compute rebuilds the lists.
  bool evaluated_ = false;
  bool virial_valid_ = false;
};

}  // namespace covmd::api

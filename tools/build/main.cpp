// covmd-build: writes a coord.d (and optionally an input.d template) for
// common starting points of covmd runs.
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/build/builders.h"
#include "tools/common/elements.h"

namespace {

using namespace covmd::tools;

constexpr const char* usage_text =
    "usage: covmd-build STRUCTURE [options]\n"
    "structures:\n"
    "  diamond | silicon | germanium   diamond-lattice crystal of C, Si or Ge (--cells, --a)\n"
    "  graphene | graphite             carbon sheet / AB-stacked graphite (--cells, --a = C-C bond, --vacuum)\n"
    "  fcc                             fcc crystal of --element (--cells, --a)\n"
    "  fluid                           --count atoms of --element at random in a cube of --side\n"
    "  molecules                       --molecule NAME:COUNT (repeatable; methane ethane ethylene\n"
    "                                  acetylene benzene) in a box --box LX LY LZ\n"
    "  xyz                             import --file PATH (standard or extended XYZ; --box if no Lattice)\n"
    "options:\n"
    "  --cells N1 N2 N3   unit cells (default 2 2 2; graphene 4 4 1)\n"
    "  --a A              lattice constant in A (C 3.566, Si 5.432, Ge 5.657, graphene bond 1.42, Ar fcc 5.26)\n"
    "  --element SYM      element of fcc or fluid (default Ar)\n"
    "  --min-distance D   closest approach in a fluid (default 3.0 A)\n"
    "  --fixed W          atoms within W A of the lowest z are fixed (class 2)\n"
    "  --bath W           the next W A above them couple to the heat bath (class 1)\n"
    "  --class C          class of all other atoms (default 0; 1 puts them all in the heat bath)\n"
    "  --temperature T    initial velocities for T kelvin, zero total momentum (default 0)\n"
    "  --seed S           seed of the velocity and placement draws (default 1)\n"
    "  --time-step DT     time step in fs written to coord.d (default 0.2)\n"
    "  --title TEXT       run title (40 characters)\n"
    "  -o DIR             where to write (default: the current directory)\n"
    "  --force            replace an existing coord.d / input.d\n"
    "  --input            also write an input.d template:\n"
    "    --steps N --report N --mode M --snapshot N --skin S --model 1|2 --lj SYM EPS SIGMA (repeatable)\n";

// A command line that cannot be understood: the usage goes with it, and the status is 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The optional members let build tell a missing value from a given one. The plain members hold the
// default that applies when their option is absent.
struct Options {
  std::string structure;
  std::optional<std::array<int, 3>> cells;  // unset: the structure's default
  // Unset means the default of the chosen structure; fcc has such a default for Ar only.
  std::optional<double> a;
  std::string element = "Ar";
  int count = 0;
  double side = 0.0;
  double min_distance = 3.0;
  std::vector<MoleculeCount> molecules;
  std::optional<std::array<double, 3>> box;
  std::string file;
  double vacuum = 20.0;
  double fixed = 0.0;
  double bath = 0.0;
  int other_class = 0;
  double temperature = 0.0;
  std::uint64_t seed = 1;
  double time_step = 0.2;
  std::string title;
  std::string directory = ".";
  bool force = false;
  bool input = false;
  int steps = 1000, report = 10, mode = 0, snapshot = 100, model = 1;
  double skin = 0.3;
  std::map<int, std::array<double, 2>> lj;  // atomic number -> epsilon (K), sigma (A)
};

// The whole argument must be consumed, so "1.5x" is refused, and so is text without any digits.
// The isfinite test also turns away "nan", "inf" and values such as 1e999 that overflow to
// infinity.
double number(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) throw UsageError(std::string("'") + text + "' is not a number");
  return v;
}

// strtol sets errno on overflow but does not reset it on success, hence the clearing first. The
// ERANGE test matters where long is as narrow as int, the INT_MIN and INT_MAX tests where it is
// wider. Base 10 is fixed, so "010" reads as 10.
int integer(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    throw UsageError(std::string("'") + text + "' is not an integer");
  return static_cast<int>(v);
}

// Turns the 0 that atomic_number returns for an unknown symbol into an exception. It is a plain
// runtime_error, so main reports it with status 1 and without the usage text.
int element(const std::string& symbol) {
  const int z = atomic_number(symbol);
  if (z == 0) throw std::runtime_error("unknown element '" + symbol + "'");
  return z;
}

// Only the form of the command line is checked here, not whether the values make sense together;
// the structure name itself is first tested in build. A repeated option replaces its earlier
// value, except that --molecule adds to the list and --lj keeps one entry for each element.
Options parse(int argc, char** argv) {
  if (argc < 2) throw UsageError("no structure given");
  Options o;
  o.structure = argv[1];
  for (int k = 2; k < argc; ++k) {
    const std::string arg = argv[k];
    // Captures k by reference: taking a value also moves the loop past it, so a value is not read
    // again as an option. A value may therefore begin with a dash, as negative numbers do.
    const auto next = [&]() -> const char* {
      if (k + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++k];
    };
    if (arg == "--cells") {
      std::array<int, 3> n{};
      // With too few counts the next option is taken as a number and refused: "--cells 2 2 --a"
      // fails on "--a".
      for (int& v : n) v = integer(next());
      o.cells = n;
    } else if (arg == "--a") {
      o.a = number(next());
    } else if (arg == "--element") {
      o.element = next();
    } else if (arg == "--count") {
      o.count = integer(next());
    } else if (arg == "--side") {
      o.side = number(next());
    } else if (arg == "--min-distance") {
      o.min_distance = number(next());
    } else if (arg == "--molecule") {
      const std::string spec = next();
      const std::size_t colon = spec.find(':');
      // Without a colon, substr(0, npos) keeps the whole text as the name and the count is 1.
      // "methane:20" splits at index 7 into the name and 20.
      o.molecules.push_back({spec.substr(0, colon), colon == std::string::npos ? 1 : integer(spec.c_str() + colon + 1)});
    } else if (arg == "--box") {
      std::array<double, 3> box{};
      for (double& l : box) l = number(next());
      o.box = box;
    } else if (arg == "--file") {
      o.file = next();
    } else if (arg == "--vacuum") {
      o.vacuum = number(next());
    } else if (arg == "--fixed") {
      o.fixed = number(next());
    } else if (arg == "--bath") {
      o.bath = number(next());
    } else if (arg == "--class") {
      o.other_class = integer(next());
    } else if (arg == "--temperature") {
      o.temperature = number(next());
    } else if (arg == "--seed") {
      // A negative seed wraps around to a large unsigned one, -1 becoming 2^64 - 1, so different
      // integers remain different seeds.
      o.seed = static_cast<std::uint64_t>(integer(next()));
    } else if (arg == "--time-step") {
      o.time_step = number(next());
    } else if (arg == "--title") {
      o.title = next();
    } else if (arg == "-o") {
      o.directory = next();
    } else if (arg == "--force") {
      o.force = true;
    } else if (arg == "--input") {
      o.input = true;
    } else if (arg == "--steps") {
      o.steps = integer(next());
    } else if (arg == "--report") {
      o.report = integer(next());
    } else if (arg == "--mode") {
      o.mode = integer(next());
    } else if (arg == "--snapshot") {
      o.snapshot = integer(next());
    } else if (arg == "--skin") {
      o.skin = number(next());
    } else if (arg == "--model") {
      o.model = integer(next());
    } else if (arg == "--lj") {
      // Keyed by atomic number, so "ar" and "Ar" share an entry and the later pair of values
      // replaces the earlier one. The three arguments are taken in the order symbol, epsilon,
      // sigma.
      const int z = element(next());
      const double eps = number(next());
      o.lj[z] = {eps, number(next())};
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  return o;
}

// Named crystals come from a table, the other structures from the tests after it. Each path hands
// the options to one builder, which does its own range checks; only an unknown name is a
// UsageError.
Configuration build(const Options& o) {
  // A value given on the command line is used as given, so that build_crystal
  // refuses a cell count or lattice constant it cannot build.
  const auto cells = [&](int n1, int n2, int n3) { return o.cells.value_or(std::array<int, 3>{n1, n2, n3}); };
  const auto lattice_constant = [&](double fallback) { return o.a.value_or(fallback); };
  struct Crystal {
    Lattice lattice;
    const char* element;
    double a;
  };
  // Each row gives the lattice, the element and the fallback for --a. Diamond, silicon and
  // germanium share one lattice and differ only in the other two; for graphene and graphite the
  // length is the C-C bond, not a cell edge.
  const std::map<std::string, Crystal> crystals = {
      {"diamond", {Lattice::diamond, "C", 3.566}},   {"silicon", {Lattice::diamond, "Si", 5.432}},
      {"germanium", {Lattice::diamond, "Ge", 5.657}}, {"graphene", {Lattice::graphene, "C", 1.42}},
      {"graphite", {Lattice::graphite, "C", 1.42}},
  };
  if (const auto it = crystals.find(o.structure); it != crystals.end()) {
    // The graphene default must have 1 as its third count, since build_crystal refuses any other
    // value there.
    const auto n = it->second.lattice == Lattice::graphene ? cells(4, 4, 1) : cells(2, 2, 2);
    return build_crystal(it->second.lattice, element(it->second.element), lattice_constant(it->second.a), n[0], n[1],
                         n[2], o.vacuum);
  }
  if (o.structure == "fcc") {
    const auto n = cells(2, 2, 2);
    if (!o.a && o.element != "Ar") throw std::runtime_error("give the fcc lattice constant with --a");
    // The last argument is the box height, which build_crystal uses for graphene only, so 0.0 has
    // no effect here.
    return build_crystal(Lattice::fcc, element(o.element), lattice_constant(5.26), n[0], n[1], n[2], 0.0);
  }
  if (o.structure == "fluid") return build_fluid(element(o.element), o.count, o.side, o.min_distance, o.seed);
  // A missing --box becomes three zero lengths, which build_molecules rejects as not positive.
  if (o.structure == "molecules") return build_molecules(o.molecules, o.box.value_or(std::array<double, 3>{}), o.seed);
  if (o.structure == "xyz") {
    if (o.file.empty()) throw std::runtime_error("give the XYZ file with --file");
    return import_xyz(o.file, o.box);
  }
  throw UsageError("unknown structure '" + o.structure + "'");
}

// The template's type lines: every element present other than C, H, Si and Ge
// (those too when --lj gives them values). Throws before anything is written
// when an element has no Lennard-Jones values.
std::vector<std::string> type_lines(const Options& o, const Configuration& c) {
  // Serves as a sorted set: an element gets one entry however many atoms it has, and the lines
  // come out in rising atomic number.
  std::map<int, bool> present;
  for (const Atom& a : c.atoms) present[a.z] = true;
  std::vector<std::string> lines;
  for (const auto& [z, on] : present) {
    // H, C, Si and Ge; without --lj values they get no line.
    const bool bonded = z == 1 || z == 6 || z == 14 || z == 32;
    const auto given = o.lj.find(z);
    if (bonded && given == o.lj.end()) continue;
    // Values from --lj come first, then the built-in pair for argon, so "--lj Ar 119.8 3.405"
    // replaces 120 and 3.4. Any other element without values stops the run.
    std::array<double, 2> values{};
    if (given != o.lj.end()) {
      values = given->second;
    } else if (z == 18) {
      values = {120.0, 3.4};
    } else {
      throw std::runtime_error(std::string("no Lennard-Jones values for ") + element_symbol(z) + ": give --lj " +
                               element_symbol(z) + " EPSILON_K SIGMA_A");
    }
    // Each %g prints at most six significant digits, so a line stays well below 200 characters.
    char line[200];
    std::snprintf(line, sizeof line, "%d %g %g %g    %s: atomic number, mass (amu), epsilon (K), sigma (A)\n", z,
                  element_mass(z), values[0], values[1], element_symbol(z));
    lines.push_back(line);
  }
  return lines;
}

// Writes the three fixed records and then the type lines, which arrive ready-made with their line
// ends. An existing file is truncated, so main must have settled whether it may be replaced.
void write_input_template(const Options& o, const std::vector<std::string>& types, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  std::fprintf(f, "%d %d %d %d    steps, report interval, run mode, snapshot interval\n", o.steps, o.report, o.mode,
               o.snapshot);
  std::fprintf(f, "0.5 %g %g    seed, skin (A), heat-bath temperature (K)\n", o.skin, o.temperature);
  std::fprintf(f, "%d    energy model: 1 bond order, 2 tight binding\n", o.model);
  for (const std::string& line : types) std::fputs(line.c_str(), f);
  // Output still in the buffer is written here, so a full disk may show only at this point.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Everything that can be refused from the options is meant to fail before the first file is
// created: the structure is built, classes and velocities are set, existing files are looked for
// and the type lines are made, and only then does writing begin. coord.d is written before
// input.d, so a failure on the second leaves the first in place.
int main(int argc, char** argv) {
  // Scanned ahead of parse, so help works next to a bad option or with no structure, and wins even
  // where it stands as the value of another option.
  for (int k = 1; k < argc; ++k)
    if (std::string(argv[k]) == "-h" || std::string(argv[k]) == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    }
  try {
    const Options o = parse(argc, argv);
    Configuration c = build(o);
    c.title = o.title.empty() ? "covmd-build " + o.structure : o.title;
    c.time_step = o.time_step;
    assign_classes(c, o.fixed, o.bath, o.other_class);
    draw_velocities(c, o.temperature, o.seed);
    namespace fs = std::filesystem;
    const fs::path coord = fs::path(o.directory) / "coord.d";
    const fs::path input = fs::path(o.directory) / "input.d";
    // Both paths are tested before either is written. An existing input.d counts only when --input
    // asks for a new one.
    for (const fs::path& p : {coord, input})
      if (!o.force && (p == coord || o.input) && fs::exists(p))
        throw std::runtime_error(p.string() + " exists; use --force to replace it");
    // Without --input the list stays empty, so a coord.d can be written for elements that have no
    // Lennard-Jones values.
    const std::vector<std::string> types = o.input ? type_lines(o, c) : std::vector<std::string>{};
    write_coord_file(c, coord.string());
    if (o.input) write_input_template(o, types, input.string());
    std::printf("wrote %s with %zu atoms in a %.4f x %.4f x %.4f A box\n", coord.string().c_str(), c.atoms.size(),
                c.box[0], c.box[1], c.box[2]);
  } catch (const UsageError& e) {
    // UsageError is also a std::exception, so this handler has to come first; otherwise the usage
    // text would be lost and the status would be 1.
    std::fprintf(stderr, "covmd-build: %s\n", e.what());
    std::fputs(usage_text, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "covmd-build: %s\n", e.what());
    return 1;
  }
  return 0;
}

/*
 * Looks up symbols and masses for atomic numbers 1 to max_element in one constant table, and finds
 * the number for a symbol by searching it. Unknown input gives a marker value rather than an
 * exception, so callers must test for it.
 */
#include "tools/common/elements.h"

#include <cctype>

namespace covmd::tools {
namespace {

struct Element {
  const char* symbol;
  double weight;
};

// The position in the list is the atomic number, and the blank entry 0 makes that work without an
// offset. Leaving out an entry would shift all later elements and leave a null symbol at the end,
// which atomic_number would turn into a std::string.
constexpr Element elements[max_element + 1] = {
    {"", 0.0},        {"H", 1.008},     {"He", 4.0026},   {"Li", 6.94},     {"Be", 9.0122},
    {"B", 10.81},     {"C", 12.011},    {"N", 14.007},    {"O", 15.999},    {"F", 18.998},
    {"Ne", 20.180},   {"Na", 22.990},   {"Mg", 24.305},   {"Al", 26.982},   {"Si", 28.085},
    {"P", 30.974},    {"S", 32.06},     {"Cl", 35.45},    {"Ar", 39.948},   {"K", 39.098},
    {"Ca", 40.078},   {"Sc", 44.956},   {"Ti", 47.867},   {"V", 50.942},    {"Cr", 51.996},
    {"Mn", 54.938},   {"Fe", 55.845},   {"Co", 58.933},   {"Ni", 58.693},   {"Cu", 63.546},
    {"Zn", 65.38},    {"Ga", 69.723},   {"Ge", 72.630},   {"As", 74.922},   {"Se", 78.971},
    {"Br", 79.904},   {"Kr", 83.798},   {"Rb", 85.468},   {"Sr", 87.62},    {"Y", 88.906},
    {"Zr", 91.224},   {"Nb", 92.906},   {"Mo", 95.95},    {"Tc", 98.0},     {"Ru", 101.07},
    {"Rh", 102.91},   {"Pd", 106.42},   {"Ag", 107.87},   {"Cd", 112.41},   {"In", 114.82},
    {"Sn", 118.71},   {"Sb", 121.76},   {"Te", 127.60},   {"I", 126.90},    {"Xe", 131.29},
    {"Cs", 132.91},   {"Ba", 137.33},   {"La", 138.91},   {"Ce", 140.12},   {"Pr", 140.91},
    {"Nd", 144.24},   {"Pm", 145.0},    {"Sm", 150.36},   {"Eu", 151.96},   {"Gd", 157.25},
    {"Tb", 158.93},   {"Dy", 162.50},   {"Ho", 164.93},   {"Er", 167.26},   {"Tm", 168.93},
    {"Yb", 173.05},   {"Lu", 174.97},   {"Hf", 178.49},   {"Ta", 180.95},   {"W", 183.84},
    {"Re", 186.21},   {"Os", 190.23},   {"Ir", 192.22},   {"Pt", 195.08},   {"Au", 196.97},
    {"Hg", 200.59},   {"Tl", 204.38},   {"Pb", 207.2},    {"Bi", 208.98},   {"Po", 209.0},
    {"At", 210.0},    {"Rn", 222.0},    {"Fr", 223.0},    {"Ra", 226.0},    {"Ac", 227.0},
    {"Th", 232.04},   {"Pa", 231.04},   {"U", 238.03},    {"Np", 237.0},    {"Pu", 244.0},
    {"Am", 243.0},    {"Cm", 247.0},    {"Bk", 247.0},    {"Cf", 251.0},    {"Es", 252.0},
    {"Fm", 257.0},
};

}  // namespace

// Out of range gives "X", which is not a symbol in the table, so it does not convert back to a
// number.
const char* element_symbol(int z) { return z >= 1 && z <= max_element ? elements[z].symbol : "X"; }

// Ignores case, so "SI" and "si" both give 14. Comparing lengths first keeps "C" from matching
// "Ca" and the index k inside both strings. Returns 0 when nothing matches.
int atomic_number(const std::string& symbol) {
  for (int z = 1; z <= max_element; ++z) {
    const std::string s = elements[z].symbol;
    if (s.size() != symbol.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < s.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(s[k])) != std::tolower(static_cast<unsigned char>(symbol[k])))
        same = false;
    if (same) return z;
  }
  return 0;
}

// C, H, Si and Ge get whole-number masses in place of the table weights, for instance 12.0 and not
// 12.011 for carbon. An atomic number outside the table gives 0.0, which must not be used as a
// divisor.
double element_mass(int z) {
  switch (z) {
    case 6: return 12.0;
    case 1: return 1.0;
    case 14: return 28.0;
    case 32: return 72.0;
    default: return z >= 1 && z <= max_element ? elements[z].weight : 0.0;
  }
}

}  // namespace covmd::tools

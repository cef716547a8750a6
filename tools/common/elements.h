// Element symbols and standard atomic weights, atomic numbers 1 to 100.
#pragma once

#include <string>

namespace covmd::tools {

inline constexpr int max_element = 100;

// The symbol of atomic number z (1..100).
const char* element_symbol(int z);
// The atomic number of a symbol (case-insensitive), 0 when there is none.
int atomic_number(const std::string& symbol);
// Mass in amu as covmd uses it: 12, 1, 28 and 72 for C, H, Si and Ge (the
// engine's built-in masses), the standard atomic weight for every other element.
double element_mass(int z);

}  // namespace covmd::tools

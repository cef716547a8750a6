/*
 * Takes the first XYZ frame that read_xyz_frame returns, settles which box applies, and folds the
 * atoms into that box.
 */
#include <stdexcept>

#include "tools/build/builders.h"
#include "tools/common/xyz.h"

namespace covmd::tools {

Configuration import_xyz(const std::string& path, const std::optional<std::array<double, 3>>& box) {
  bool has_lattice = false;
  Configuration c = read_xyz_frame(path, has_lattice);
  if (box) c.box = *box;  // an explicit box wins
  // Negated so that a NaN length fails as well; has_lattice only picks the message.
  for (double l : c.box)
    if (!(l > 0.0))
      throw std::runtime_error(box           ? std::string("box lengths must be positive")
                               : has_lattice ? "the Lattice of " + path + " has a box length that is not positive"
                                             : path + " has no Lattice: give the box with --box LX LY LZ");
  fold_into_box(c);
  return c;
}

}  // namespace covmd::tools

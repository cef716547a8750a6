// The periodic-box check against the bond-order list radius.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bondorder/tests/test_support.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "forces/hooks.h"

namespace covmd {
namespace {

// Twice the sum 2.0 + 0.5 gives 5.0, and a box of exactly that length must pass, so the limit is
// inclusive. Shortening one length at a time to 4.99 shows that each direction can stop the run
// alone.
TEST(BondOrderBoxCheck, CarbonNeedsTwiceCutOffPlusSkinInEveryDirection) {
  struct Case {
    double box[3];
    bool passes;
  };
  // Carbon: R2 = 2.0 A, skin 0.5 A, so every box length must be at least 5.0 A.
  const Case cases[] = {{{5.0, 5.0, 5.0}, true},
                        {{4.99, 5.0, 5.0}, false},
                        {{5.0, 4.99, 5.0}, false},
                        {{5.0, 5.0, 4.99}, false},
                        {{50.0, 50.0, 5.0}, true}};
  for (const auto& c : cases) {
    testing::set_up_bond_order(0.5);
    sim.type_count = 4;
    sim.np = 2;
    sim.atom_type[1] = sim.atom_type[2] = 1;
    // The population is stored apart from atom_type, so the two carbons are also counted here by
    // hand.
    sim.type_population[1] = 2;
    for (int m = 0; m < 3; ++m) sim.box[m] = c.box[m];
    const std::string where = std::to_string(c.box[0]) + " " + std::to_string(c.box[1]) + " " +
                              std::to_string(c.box[2]);
    if (c.passes) {
      EXPECT_NO_THROW(check_box()) << where;
      continue;
    }
    try {
      check_box();
      // This failure is non-fatal, so the remaining boxes are still tried.
      ADD_FAILURE() << "no stop for " << where;
    } catch (const FatalError& e) {
      // Only the first message line is compared; at() throws if there is none.
      EXPECT_EQ(e.lines.at(0), " *** CHECK_BOX: Periodic box size is too small") << where;
    }
  }
}

}  // namespace
}  // namespace covmd

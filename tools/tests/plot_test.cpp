// covmd-plot's reading of output.d: the step reports and nothing else.
#include <gtest/gtest.h>

#include <vector>

#include "core/tests/temp_dir.h"
#include "tools/plot/energy_plot.h"

namespace covmd::tools {
namespace {

TEST(PlotReports, ReadsEachReportLineAndSkipsTheHeaders) {
  const covmd::testing::TempDir dir;
  dir.write("output.d",
            "*CLASSICAL DYNAMICS SIMULATION OF diamond                                  \n"
            "\n"
            "TOTAL STEPS=   1000 DATA WRITTEN EVERY   10 STEPS\n"
            "\n"
            "  STEP    ENERGY(eV)   P ENERGY(eV)    T      TSTEP(fs) TIME(fs)\n"
            "\n"
            "    10   -7.42226742   -7.50000000  1202.730    0.500    5.000\n"
            "200000    0.00000000   -0.25000000     0.000    0.500*********\n");
  const std::vector<Report> reports = read_reports(dir.file("output.d"));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].step, 10);
  EXPECT_EQ(reports[0].total_energy, -7.42226742);
  EXPECT_EQ(reports[0].potential_energy, -7.5);
  EXPECT_EQ(reports[0].temperature, 1202.73);
  EXPECT_EQ(reports[0].time, 5.0);
  // A run time too long for its field is drawn at 0.
  EXPECT_EQ(reports[1].step, 200000);
  EXPECT_EQ(reports[1].potential_energy, -0.25);
  EXPECT_EQ(reports[1].time, 0.0);
}

}  // namespace
}  // namespace covmd::tools

// covmd: run without arguments in a directory holding input.d and coord.d,
// with the spline files at ../md/Spline/.
// Under mpirun it runs on the ranks mpirun starts (a build with COVMD_MPI).
#include "driver/run.h"
#include "parallel/ranks.h"

int main(int argc, char** argv) {
  covmd::ranks::start(&argc, &argv);
  const int status = covmd::covmd_main();
  covmd::ranks::finish();
  return status;
}

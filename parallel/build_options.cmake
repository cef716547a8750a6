# Build options of the parallel machinery, included by the top-level
# CMakeLists.txt before any library so that they reach every folder.
#
# COVMD_FIXED_SUM_TRIAL: the many-body terms can sum their forces in fixed
# point instead of the ordered replay, switched at run time by the benchmark
# covmd_fixed_sum_bench; the default build has neither the switch nor the code.
option(COVMD_FIXED_SUM_TRIAL "Build the fixed-point force sums as a run-time alternative, for covmd_fixed_sum_bench" OFF)
if(COVMD_FIXED_SUM_TRIAL)
  add_compile_definitions(COVMD_FIXED_SUM_TRIAL)
endif()

# COVMD_MPI: covmd runs on the ranks that mpirun starts, with Open MPI (Debian's
# openmpi-bin and libopenmpi-dev); also the ghost-exchange benchmark. Off by
# default: the program without MPI is the one-rank program, with no MPI
# library to load.
option(COVMD_MPI "Build covmd with MPI, to run on several ranks under mpirun" OFF)
if(COVMD_MPI)
  find_package(MPI REQUIRED COMPONENTS CXX)
endif()

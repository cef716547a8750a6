# Build options of the parallel machinery, included by the top-level
# CMakeLists.txt before any library so that they reach every folder.
#
# COVMD_MPI: the programs that run on several ranks, with Open MPI (Debian's
# openmpi-bin and libopenmpi-dev); for now the ghost-exchange benchmark.
option(COVMD_MPI "Build with MPI (the ghost-exchange benchmark covmd_ghost_exchange_bench)" OFF)
if(COVMD_MPI)
  find_package(MPI REQUIRED COMPONENTS CXX)
endif()

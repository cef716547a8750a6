# Build options of the parallel machinery, included by the top-level
# CMakeLists.txt before any library so that they reach every folder.
#
# COVMD_MPI: covmd runs on the ranks that mpirun starts, with Open MPI (Debian's
# openmpi-bin and libopenmpi-dev); also the ghost-exchange benchmark. Off by
# default: the program without MPI is the one-rank program, with no MPI
# library to load.
option(COVMD_MPI "Build covmd with MPI, to run on several ranks under mpirun" OFF)
if(COVMD_MPI)
  find_package(MPI REQUIRED COMPONENTS CXX)
endif()

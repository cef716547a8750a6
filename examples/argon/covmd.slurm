#!/bin/bash
# A batch job of covmd on several nodes (Slurm): 4 nodes, 8 ranks per node,
# 4 threads per rank. Submit from the run directory (input.d, coord.d, and
# the spline files at ../md/Spline/): sbatch covmd.slurm
#SBATCH --job-name=covmd
#SBATCH --nodes=4
#SBATCH --ntasks-per-node=8
#SBATCH --cpus-per-task=4
#SBATCH --time=02:00:00
# SIGUSR1 to the ranks five minutes before the end: the run stops after the
# step it is in, with coord.d ready to continue (status 3).
#SBATCH --signal=USR1@300

# The program of a build with -DCOVMD_MPI=ON (make mpi).
COVMD=${COVMD:-$HOME/covmd/build-mpi/covmd}

# Each rank runs its force evaluations on the cores Slurm gives it.
export OMP_NUM_THREADS=$SLURM_CPUS_PER_TASK
export OMP_PROC_BIND=close
export OMP_PLACES=cores

# Status 1 and a message on standard output when the run fails; coord.d is
# then left as it was. A run that the signal stops (status 3) continues from
# its coord.d when submitted again with the remaining steps in input.d.
srun --cpu-bind=cores "$COVMD"

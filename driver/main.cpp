// covmd: run without arguments in a directory holding input.d and coord.d,
// with the spline files at ../md/Spline/.
#include "driver/run.h"

int main() { return covmd::covmd_main(); }

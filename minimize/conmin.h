// Conjugate-gradient minimiser of a smooth function of n variables.
//
// Search directions come from a memoryless quasi-Newton update built on a
// restart pair (y_r, d_r); a restart is forced when successive gradients lose
// orthogonality and at least every n iterations. Each line search fits cubics
// to function values and directional derivatives.
//
// Work vector layout (0-based, length 5n + 2, supplied by the caller):
//   [0, n)      search direction s
//   [n, 2n)     point x0 at the start of the line search, then the new direction
//   [2n, 3n)    gradient g0 at x0, then an intermediate vector
//   [3n, 4n)    restart gradient difference y_r
//   [4n, 5n)    restart step d_r
//   [5n]        y_r . y_r
//   [5n + 1]    d_r . y_r
// Nothing is allocated; the routine touches no shared state apart from its
// output lines.
#pragma once

#include <cstdio>

namespace covmd {

// Function and gradient at x: writes f(x) into f and the n gradient components into g.
using ConminFunction = void (*)(int n, const double* x, double& f, double* g);

// Result codes of conmin.
inline constexpr int conmin_converged = 0;        // gradient norm test met
inline constexpr int conmin_too_many_calls = 1;   // evaluations exceeded max_calls
inline constexpr int conmin_step_too_small = 2;   // line search failed along the gradient
inline constexpr int conmin_not_downhill = 3;     // rounding gave an uphill direction
inline constexpr int conmin_stopped = 4;          // a stop was requested (core/stop_request.h)

// Minimises calcfg from x. On return x, f and g belong to the last point
// evaluated; call_count and iteration_count say how much work was done and
// nflag why it stopped. A stop request ends the minimisation at the point a
// line search has just accepted, the lowest found so far. Writes "N IN CONMIN= " n to standard output, then a
// progress line to print_destination every print_interval iterations (0: none).
// work must hold work_length >= 5n + 2 doubles. On several ranks the last
// `shared` variables are the same on every rank (the cell's strains) and are
// counted once in the sums over ranks.
void conmin(ConminFunction calcfg, int n, double* x, double& f, double* g, int& call_count, int& iteration_count,
            double eps, int& nflag, int max_calls, double* work, int print_interval, int work_length,
            std::FILE* print_destination, double smallest_step, int shared = 0);

}  // namespace covmd

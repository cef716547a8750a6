// Pressure control by stochastic cell rescaling: a first-order (overdamped)
// Langevin equation for the cell, whose stationary distribution is that of
// the isothermal-isobaric ensemble, so that the volume fluctuates as it
// should; without its noise it is the weak-coupling scheme, which relaxes
// the pressure to its target but damps the fluctuations.
//
// The cell h (columns a, b, c, upper triangular, integrate/pressure.h) moves
// by h <- mu h with mu = exp(de), de upper triangular, once every `interval`
// steps (dt = interval * time_step), from the pressure tensor P of the step
// (virial of the step's force evaluation, kinetic tensor after the
// corrector) and Gaussian numbers R of the barostat's own stream. With
// beta the compressibility, tau the coupling time, kT that of the target
// temperature of input.d and V the volume:
//
//   isotropic  de = d(ln V) / 3 on the diagonal,
//              d(ln V) = -(beta / tau) (P0 - tr P / 3) dt + sqrt(2 kT beta dt / (V tau)) R
//   axes       de_aa = -(beta_a / tau) (P0_aa - P_aa) dt + sqrt(2 kT beta_a dt / (V tau)) R_a
//   full       the same on the diagonal, plus (2 - a) kT beta_a dt / (V tau) along axis a = 0, 1, 2,
//              de_ab = -(beta_a / tau) (P0_ab - P_ab) dt + sqrt(2 kT beta_a dt / (V tau)) R_ab, a < b
//
// with beta_a = beta / 3, so that the volume relaxes in tau in every form.
// These are the Ito forms whose stationary density is exp(-(U + K + P0 V) / kT)
// on the volume (isotropic), the three lengths (axes) or the six entries of h
// (full), each taken with a flat measure. The extra terms of `full` come from
// the tilts, which the noise of the diagonal moves too (h_01 and h_02 with
// h_00, h_12 with h_11): in the coordinates ln h_aa, h_ab their diffusion
// depends on the tilts, and its divergence is the drift 2, 1, 0 kT/V per
// axis that the density needs (integrate/tests/barostat_test.cpp samples it). Where
// the target is not hydrostatic, P0 enters as the generalised force
// V (P - P0) on each strain, which holds the mean pressure tensor at P0.
// The weak scheme drops the noise and the Jacobian terms with it: its fixed
// point is P = P0.
//
// Under the deformation every atom keeps its fractional coordinates (r <- mu r,
// fixed atoms included), and the moving atoms' velocities go as momenta,
// v <- mu^-T v, which leaves r . v and so the phase-space volume unchanged
// (for a scalar mu: r * mu, v / mu). The predictor-corrector's further
// derivatives d2 and d3 take the same mu^-T as d1: they are the Taylor terms
// of the velocity, whose predicted value d1 + 2 d2 + 3 d3 is then scaled as
// d1 is; the corrector replaces d2 by the force-derived one at the next step
// whatever it was. deriv4 is never used and stays as it is. The reference
// positions of the skin test keep their values: each atom's displacement
// then includes the affine one, so the test remains a bound on the change of
// every pair separation, and it runs again after the deformation.
#pragma once

#include <cstdint>
#include <string>

#include "core/barostat_options.h"
#include "integrate/pressure.h"

namespace covmd {


// The barostat's random stream: X <- A X mod 2^48 with the multiplier of the
// Langevin generator (integrate/random.h), held as one 64-bit integer; X is
// odd, so X / 2^48 is a uniform number in (0, 1) that is never 0.
struct CellStream {
  std::uint64_t x = 1;
  void seed(std::uint64_t s);  // an odd state from any whole number
  double uniform();
  double gaussian();  // Box-Muller, the cosine branch: two uniforms per number
};

// What the barostat asks of the program around a move. check_cell runs with
// the new cell in the state and throws FatalError when it is too small;
// keep_configuration, after a refused move, writes the configuration as it
// stands (the state before the move) where a continued run finds it. Either
// may be null (a test or a benchmark that moves the cell by itself).
struct CellHooks {
  void (*check_cell)() = nullptr;
  void (*keep_configuration)() = nullptr;
};

struct BarostatState {
  bool enabled = false;  // options given
  bool active = false;   // enabled in a run mode that moves atoms
  CellStream stream;
  int since_move = 0;          // steps since the last move of the cell
  double pressure[3][3] = {};  // eV/A^3, at the last move of the cell
  int pressure_step = -1;      // the step of that move
  CellHooks hooks;
  // The strains a move leaves alone (upper triangle): those a deformation
  // drives (integrate/deformation.h); the random numbers are drawn all the same.
  bool held[3][3] = {};
};

inline BarostatState barostat_state;

// de for the options o, the pressure tensor p and volume v (eV/A^3, A^3), kT
// in eV, time dt in fs and the Gaussian numbers r (xx yy zz yz xz xy; the
// isotropic form takes r[0], the axes r[0..2], the weak scheme none), and
// mu = exp(de) with its inverse.
void cell_strain(const BarostatOptions& o, const double (&p)[3][3], double v, double kT, double dt,
                 const double (&r)[6], double (&de)[3][3]);
void strain_exponential(const double (&de)[3][3], double (&mu)[3][3]);

// The state deformed by mu (upper triangular) with mu_inverse = mu^-1:
// cell (lengths and tilts), positions of every atom, d1..d3 of the moving
// atoms. An upper triangular mu keeps h upper triangular, so the cell stays
// in the restricted triclinic form without a rotation.
void deform(const double (&mu)[3][3], const double (&mu_inverse)[3][3]);

// The stream carried in coord.d, after the generator-state record: `present`
// once take_barostat_record has read it.
struct CarriedStream {
  bool present = false;
  std::uint64_t x = 0;
  std::uint64_t since_move = 0;
};
inline CarriedStream carried_stream;

// Takes `line` as the barostat's record of coord.d when it starts with
// stream_keyword (false otherwise); a malformed record is a read error.
bool take_barostat_record(const std::string& line);

// Checks the options (run_options.barostat), seeds the stream or takes the
// one carried in coord.d and turns the virial on for the start-up force
// evaluation.
void setbaro(const CellHooks& hooks);

// The move of the cell, every interval steps counted across continued runs;
// nothing when not active. It also turns the virial on for the force
// evaluation of the next step when that step moves the cell or is a report
// step (report_interval of input.d), so that every report has its pressure.
// A new cell that check_cell refuses leaves the state as it was before the
// call (cell, atoms, stream and count), calls keep_configuration, and throws
// the check's message with a line naming the step and the refused cell.
void barostat();

// The pressure tensor of the step just made, eV/A^3: the one the move of this
// step acted on, or else the one of this step's force evaluation with the
// current velocities. Valid at step 0 and at the report steps of an active
// barostat, whose force evaluations sum the virial.
void step_pressure(double (&p)[3][3]);

// Appends the record of the stream to coord.d when the barostat is enabled.
void coord_write_barostat();

// The record in coord.d: "barostat_stream X K", the state X of the stream and
// the steps K since the last move of the cell.
std::string stream_record(const BarostatState& s);
inline constexpr const char* stream_keyword = "barostat_stream";

}  // namespace covmd

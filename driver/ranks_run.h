// What the ranks of a run do together beyond the force terms: the set-up
// that rank 0 reads and every rank shares, the modes not yet built on several
// ranks, the exchange of atoms before each force evaluation and the agreed
// end of a run. On one rank each is what the one-rank program does.
#pragma once

#include <functional>

namespace covmd {

// Rank 0 opens and reads the input files (options.d, input.d, coord.d); every
// other rank opens the spline files only. The state and the options then go
// to every rank.
void read_inputs();

// Runs `steps` on every rank; when one or more fail, the lowest failing rank
// writes its message and every rank throws a FatalError that says nothing
// more (every_rank), so that all end with status 1. For steps that call no
// collective: a rank that fails must not leave the others waiting.
void agree_on_failure(const std::function<void()>& steps);

// Stops, on several ranks, a run that needs what is built for one rank only:
// tight binding.
void refuse_unbuilt_on_ranks();

// On several ranks: each term's energy and virial, summed over the units of
// every rank's owned atoms (core/tally.h).
void sum_terms_over_ranks();

// On several ranks: the bond-order units of the owned atoms alone, the force
// sums of ghosts added to their owners' before they are rounded
// (bondorder/many_body_forces.h).
void split_bond_order_units();

// Before a force evaluation: at a list rebuild the atoms go to their owners
// and the ghosts are chosen anew (domain/atom_exchange.h); otherwise the
// ghosts get their owners' positions. Nothing on one rank.
void exchange_atoms();

// model(); on several ranks a fault of any rank (a list overflow in its own
// lists) stops every rank after it, written once (agree_on_failure).
void compute_forces();

// Whether a stop signal has come to any rank; stop_signal is then the
// signal on every rank.
bool stop_requested_on_some_rank();

}  // namespace covmd

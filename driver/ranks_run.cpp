/*
 * Keeps the ranks in step through set-up, force evaluation and stopping. Rank 0's input reaches
 * the others by broadcast, then each step either exchanges data or agrees on an outcome, so that
 * no rank waits for one that has left. The ranks must therefore make these calls in the same
 * order.
 */
#include "driver/ranks_run.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "bondorder/bondorder.h"
#include "bondorder/many_body_forces.h"
#include "core/common_n.h"
#include "core/fatal.h"
#include "core/held_atoms.h"
#include "core/kinds.h"
#include "core/run_files.h"
#include "core/run_options.h"
#include "core/stop_request.h"
#include "core/tally.h"
#include "domain/atom_exchange.h"
#include "driver/atom_intake.h"
#include "driver/read_data.h"
#include "forces/hooks.h"
#include "forces/model.h"
#include "integrate/barostat.h"
#include "integrate/deformation.h"
#include "parallel/ranks.h"

namespace covmd {

void agree_on_failure(const std::function<void()>& steps) {
  if (!several_ranks()) {
    steps();
    return;
  }
  std::optional<FatalError> error;
  try {
    steps();
  } catch (const FatalError& e) {
    error = e;
  }
  // A rank without an error offers the largest int, so the minimum is the lowest failing rank: if
  // ranks 2 and 5 fail, both get 2, rank 2 prints and every rank throws.
  int first = error ? ranks::self() : std::numeric_limits<int>::max();
  ranks::min(&first, 1);
  if (first == std::numeric_limits<int>::max()) return;
  if (first == ranks::self()) {
    // print_line writes rank 0's lines only.
    for (const std::string& line : error->lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  throw FatalError(std::vector<std::string>{}, true);
}

void read_inputs() {
  agree_on_failure([] {
    if (ranks::self() != 0) {
      open_spline_files(spline_directory);
      return;
    }
    open_input_files();
    run_options = read_run_options(options_file_name, options_file_name);
    setin();
    read_input();
    read_coord_header();
  });
  static_assert(std::is_trivially_copyable_v<RunOptions>);
  // Must precede the atoms: each rank builds the first grid from the box and tilts in sim, and
  // chooses the atoms it keeps by it.
  ranks::broadcast(&sim, sizeof sim);
  ranks::broadcast(&run_options, sizeof run_options);
  if (ranks::self() != 0) {
    receive_atoms();
  } else {
    // Not run through agree_on_failure, because reading the atoms broadcasts pieces as it goes. On
    // an error the failure marker releases the ranks waiting in receive_atoms.
    try {
      read_coord_atoms();
    } catch (const FatalError& error) {
      intake_failed();
      throw FatalError(error.lines, true);
    }
  }
  // Rank 0 sends the end marker from within this call, and only then do the other ranks leave
  // receive_atoms and join it.
  finish_coord();
  // The records after the atoms that rank 0 read, for setbaro and setdeform.
  static_assert(std::is_trivially_copyable_v<CarriedStream> && std::is_trivially_copyable_v<CarriedReference>);
  ranks::broadcast(&carried_stream, sizeof carried_stream);
  ranks::broadcast(&carried_reference, sizeof carried_reference);
}

void refuse_unbuilt_on_ranks() {
  if (!several_ranks()) return;
  // These counts are already summed over the ranks when the atoms have been read, so every rank
  // reaches the same verdict.
  const int* const population = sim.type_population;
  const int tight_binding_atoms =
      population[atom_type::carbon] + population[atom_type::hydrogen] + population[atom_type::silicon];
  std::string what;
  if (sim.potential_kind == potential_kind::tight_binding && tight_binding_atoms != 0)
    what = "the tight-binding model runs on one rank only";
  if (what.empty()) return;
  throw FatalError({"*** " + what + ": this run asks for it on " + std::to_string(ranks::count()) + " ranks",
                    "Run it on one rank (without mpirun, or mpirun -np 1)"},
                   true);
}

void sum_terms_over_ranks() {
  if (!several_ranks()) return;
  reduce_term_sums = [](TermSums& sums) {
    ranks::combine(&sums, sizeof sums, [](const void* part, void* into) {
      const TermSums& p = *static_cast<const TermSums*>(part);
      TermSums& s = *static_cast<TermSums*>(into);
      const bool added = s.energy.add(p.energy);
      bool ok = p.ok && s.ok && added;
      // The &= still evaluates add after an earlier failure, so every component is summed; a false
      // ok from one rank carries through to the result.
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) ok &= s.virial[a][b].add(p.virial[a][b]);
      s.ok = ok;
    });
  };
}

void split_bond_order_units() {
  if (!several_ranks()) return;
  many_body.owned_only = true;
  many_body.exchange_hook = [] { add_ghost_sums_to_owners(many_body.atom_sums()); };
}

void exchange_atoms() {
  if (!several_ranks()) return;
  // The flag must be equal on every rank, since the two branches communicate differently. The
  // first evaluation needs a rebuild, as the update follows the lists it makes.
  if (sim.list_rebuild_flag == 1)
    distribute_atoms(ghost_reach());
  else
    update_ghost_positions();
}

void compute_forces() {
  agree_on_failure(model);
  // Reached only when model succeeded on every rank.
  report_list_length();
}

bool stop_requested_on_some_rank() {
  // The signal too, for the message of rank 0, which may not have had it yet.
  int signal = stop_signal;
  ranks::max(&signal, 1);
  // Skipped at zero, so a signal that came to this rank after the copy was taken is not erased and
  // counts at the next call.
  if (signal != 0) stop_signal = signal;
  return signal != 0;
}

}  // namespace covmd

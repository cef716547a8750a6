// A request to end the run early. A signal handler of the program sets it;
// the run reads it only at points where the state is complete: the end of a
// step, the end of a line search of the minimiser.
#pragma once

#include <csignal>

namespace covmd {

// The number of the signal that asked for the stop; 0 while none has.
inline volatile std::sig_atomic_t stop_signal = 0;

inline bool stop_requested() { return stop_signal != 0; }

}  // namespace covmd

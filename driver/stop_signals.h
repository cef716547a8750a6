// The signals that end a run early: SIGTERM (a batch system's time limit),
// SIGINT (^C) and SIGUSR1. The first of them sets stop_signal
// (core/stop_request.h), and the run ends after its current step as at a
// normal end; a second one ends the program at once by that signal, after
// removing a replacement of coord.d that was being written, so coord.d keeps
// its last complete content.
#pragma once

namespace covmd {

// Exit status of a run that ended early on a signal, with every output and
// coord.d written.
inline constexpr int stopped_early_status = 3;

void catch_stop_signals();
void release_stop_signals();  // the default actions again

// "SIGTERM", "SIGINT", "SIGUSR1".
const char* signal_name(int signal_number);

}  // namespace covmd

#include "driver/stop_signals.h"

#include <unistd.h>

#include <csignal>

#include "core/stop_request.h"
#include "driver/writers.h"

namespace covmd {
namespace {

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGUSR1};

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void on_stop_signal(int signal_number) {
  if (stop_signal == 0) {
    stop_signal = signal_number;
    return;
  }
  unlink(coord_replacement_path);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

void set_action(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Reads and writes interrupted by the first signal go on.
  action.sa_flags = SA_RESTART;
  for (int s : stop_signals) sigaction(s, &action, nullptr);
}

}  // namespace

void catch_stop_signals() {
  stop_signal = 0;
  set_action(on_stop_signal);
  // A file-size limit (ulimit -f) then makes a write fail with EFBIG, which
  // stops the run with its message, instead of killing it.
  std::signal(SIGXFSZ, SIG_IGN);
}

void release_stop_signals() {
  set_action(SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGUSR1:
      return "SIGUSR1";
    default:
      return "a signal";
  }
}

}  // namespace covmd

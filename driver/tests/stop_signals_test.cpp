// The stop signals in a child process: the first only asks for the stop, a
// second ends the process at once by that signal and removes a replacement of
// coord.d that was being written.
#include "driver/stop_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "core/stop_request.h"
#include "core/tests/temp_dir.h"
#include "driver/writers.h"

namespace covmd {
namespace {

TEST(StopSignals, TheFirstAsksTheSecondEndsAtOnceWithoutAHalfWrittenCoord) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGUSR1}) {
    const testing::TempDir dir;
    const testing::WorkingDirectory in_dir(dir.path());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      catch_stop_signals();
      raise(signal_number);
      // Exit statuses tell the parent how far the child got.
      if (stop_signal != signal_number) _exit(10);
      std::FILE* replacement = std::fopen(coord_replacement_path, "w");
      if (replacement == nullptr) _exit(11);
      std::fputs("half a configuration\n", replacement);
      std::fflush(replacement);
      raise(signal_number);
      _exit(12);  // the second signal did not end the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_name(signal_number) << ": exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(std::filesystem::exists(coord_replacement_path)) << signal_name(signal_number);
  }
}

}  // namespace
}  // namespace covmd

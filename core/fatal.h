// The one error type of covmd. A fatal condition anywhere (a reader, a capacity
// check, a list overflow) throws it with the message lines the user must see;
// only the main routine writes them, closes the files and ends with status 1.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace covmd {

struct FatalError {
  std::vector<std::string> lines;  // written to standard output as they stand
  // On several ranks: every rank throws this error at the same point (it
  // follows a collective step), so rank 0 alone writes it and every rank ends
  // normally; otherwise the rank that throws it writes it and ends them all.
  bool every_rank = false;

  explicit FatalError(std::string line) : lines{std::move(line)} {}
  explicit FatalError(std::vector<std::string> message_lines) : lines(std::move(message_lines)) {}
  FatalError(std::vector<std::string> message_lines, bool on_every_rank)
      : lines(std::move(message_lines)), every_rank(on_every_rank) {}
};

}  // namespace covmd

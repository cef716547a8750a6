// The engine reports faults as FatalError lines; the tools report them as one message.
#pragma once

#include <string>

#include "core/fatal.h"

namespace covmd::tools {

inline std::string message_of(const FatalError& e) {
  std::string text;
  for (const std::string& line : e.lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

}  // namespace covmd::tools

// Energy minimisation of the moving atoms (run mode 6).
#pragma once

namespace covmd {

void minimize();

}  // namespace covmd

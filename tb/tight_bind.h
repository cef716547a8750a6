// Entry point of the tight-binding carbon model.
#pragma once

namespace covmd {

// One complete tight-binding evaluation: energy, forces, and at the last step the spectrum files.
void tight_bind();

}  // namespace covmd

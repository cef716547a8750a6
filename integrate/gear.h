// Four-value Gear predictor-corrector on scaled time derivatives, with folding
// into the periodic box and the neighbour-list skin test.
#pragma once

#include "core/periodic.h"  // fold

namespace covmd {

void setpc();  // corrector coefficients
void cpred();  // predictor step of the moving atoms; advances time
void ccorr();  // corrector step and skin test (sets list_rebuild_flag)
void setr2();  // initial second derivatives from the start-up forces

void pred();  // Taylor step of the moving atoms, folded into the box
void corr();  // correction of the moving atoms, folding, skin test

// list_rebuild_flag 1, with reference_position refreshed, once an atom has
// moved more than skin/2 since the last rebuild; else 2.
void skin_check();

}  // namespace covmd

// Number of global operator new calls made so far by the test binary.
#pragma once

long allocation_count();

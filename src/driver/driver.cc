#include "driver/driver.h"

namespace pelmoran {

int run_program(int, char**) { return 0; }

}  // namespace pelmoran

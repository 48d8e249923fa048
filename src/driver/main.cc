#include "base/standard_streams.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  pelmoran::open_standard_streams();
  return pelmoran::run_program(argc, argv);
}

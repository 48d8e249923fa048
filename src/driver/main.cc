#include "driver/driver.h"

int main(int argc, char** argv) { return pelmoran::run_program(argc, argv); }

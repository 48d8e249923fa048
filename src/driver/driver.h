// The run driver: command line, run files, the phase sequence and the one
// place where every early end is turned into a message and an exit status.
#pragma once

namespace pelmoran {

int run_program(int argc, char** argv);

}  // namespace pelmoran

// Standard input, output and error as the run expects them.
#pragma once

namespace pelmoran {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Run
// first thing: a file opened while standard output is closed would get
// descriptor 1, and the screen text would land inside it. Ends the process
// with status 2 if /dev/null cannot be opened.
void open_standard_streams();

// Flushes standard output (std::cout and the C stream) and says whether
// everything written to it arrived: a full disk or a closed file behind it
// shows only here, and a run whose output was lost has not succeeded.
bool standard_output_kept();

}  // namespace pelmoran

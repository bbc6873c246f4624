#pragma once
// A test process in a folder of its own. The control program keeps its configuration file, its
// firmware updater and its spectrum folder beside its executable, found through the executable's
// path; tests that run the program's code therefore share whatever lies beside the test binary. To
// let the cases of such a binary run side by side, each test process links the binary into a fresh
// folder beside it and runs the case from there: every case sees a folder that is its own.

namespace ownfolder {

// Call first in main, before the test framework sees the arguments. In the process that is to run
// the tests (already in a folder of its own, or only listing the tests) it returns -1. Otherwise it
// runs this binary again, with the same arguments, from a fresh folder "run.XXXXXX" beside it, and
// returns that run's exit status (128 + the signal when a signal ended it); the folder is removed
// when the run succeeds and kept, with its path on standard error, when it fails.
int enter(int argc, char** argv);

} // namespace ownfolder

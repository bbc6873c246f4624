#pragma once
// COM numbers for the pseudo-terminals tests map through ORRISDECK_PORTS.
//
// The port map reads ORRISDECK_PORTS from each process's own environment, so test processes that
// run side by side never see each other's entries: a number needs to be unique within one process
// only (for fixtures alive at the same time, and so that a port a test left open under an old
// number is never mistaken for a new test's). The machine's own serial devices do not clash either:
// the entries of ORRISDECK_PORTS win over them.

namespace testsupport {

// A COM number no other call in this process has handed out; above the numbers tests pick by
// hand (a simulator's --com, say). Any thread.
int nextComNumber();

} // namespace testsupport

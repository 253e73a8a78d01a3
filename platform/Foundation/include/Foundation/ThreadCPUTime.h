#pragma once
// The CPU time the calling thread has used. This measures work, not time:
// the process clock's manual mode leaves it alone and a busy machine does not
// inflate it, so a budget on work done (how long a decoder may spend on one
// file) holds the same in tests and under load.

/// Seconds of CPU time the calling thread has used.
double threadCPUTime();

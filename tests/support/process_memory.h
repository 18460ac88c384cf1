// This process's memory as the system counts it, in MB, for tests and
// benchmarks that check a bound on it (Linux: /proc/self/status).
//
// Public: part of test_support's interface, for its users.
#pragma once

// The resident set now (VmRSS); -1 where the system does not say.
double residentMb();
// The peak resident set (VmHWM): since the start, or since it was last reset
// by writing 5 to /proc/self/clear_refs; -1 where the system does not say.
double peakMb();

// Includes the one header a probe names (QB_PROBE_HEADER); whether it
// compiles is the probe's answer. See CMakeLists.txt beside it.
#include QB_PROBE_HEADER

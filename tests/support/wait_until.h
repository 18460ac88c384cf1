// Waiting in a test without sleeping: runs the event loop until a condition
// holds or time runs out. For tests and benchmarks whose programs answer
// through the event loop (sockets, timers, queued calls).
//
// Public: part of test_support's interface, for its users.
#pragma once

#include <functional>

// True once `condition` holds; false when `timeoutMs` passed first. Deferred
// deletions are carried out on the way, as in a running program.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

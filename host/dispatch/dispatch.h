#pragma once
// The dispatch library's counting semaphores, as the Metal back end uses them: created with an initial
// count, waited on (optionally with a time-out), signalled from any thread, released when done.
// A semaphore is reference counted: dispatch_retain adds a reference, dispatch_release drops one.
#include <cstdint>

struct dispatch_semaphore_s;
typedef dispatch_semaphore_s* dispatch_semaphore_t;
typedef uint64_t dispatch_time_t;

// Points in time: "now" and "never" (wait without time-out); anything else is a steady-clock deadline.
constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ULL;
constexpr int64_t NSEC_PER_SEC = 1000000000LL;
constexpr int64_t NSEC_PER_MSEC = 1000000LL;
constexpr int64_t NSEC_PER_USEC = 1000LL;

// A deadline delta nanoseconds after when (DISPATCH_TIME_NOW for the current time). FOREVER stays FOREVER.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

// Null for a negative initial count, as the platform does.
dispatch_semaphore_t dispatch_semaphore_create(long value);
// 0 when a unit was taken, non-zero when the deadline passed first.
long dispatch_semaphore_wait(dispatch_semaphore_t dsema, dispatch_time_t timeout);
// Non-zero when a waiter was woken.
long dispatch_semaphore_signal(dispatch_semaphore_t dsema);
void dispatch_retain(dispatch_semaphore_t object);
void dispatch_release(dispatch_semaphore_t object);

// Host hooks for tests: units currently available and number of threads blocked in a wait.
long dispatch_semaphore_debug_value(dispatch_semaphore_t dsema);
long dispatch_semaphore_debug_waiters(dispatch_semaphore_t dsema);

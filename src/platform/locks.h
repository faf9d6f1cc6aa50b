// Spin locks on a 32-bit word shared by the main thread and the timer thread.
//
// A lock word is 0 when free and -1 while held (any non-zero value counts as
// held). Taking it is one atomic exchange with full ordering; releasing it is
// a store of 0 after the protected accesses. A null lock is allowed
// everywhere. These are the routines of LockServices, which holds them from
// the start and never replaces them.
#pragma once

#include "platform/services.h"

// Returns once the caller holds the lock; spins (never yields), so a lock is
// never held across a wait for the other thread. A null lock returns at once.
void lockAcquire(LockWord* lock);

// Takes the lock when it is free and reports true; false when it is held,
// which leaves it held. A null lock always succeeds.
bool lockTry(LockWord* lock);

// Frees the lock; a null lock is ignored.
void lockRelease(LockWord* lock);

// Frees the lock and then calls the routine when one is given. With a null
// lock nothing happens at all, not even the call.
void lockReleaseThen(LockWord* lock, void (*routine)());

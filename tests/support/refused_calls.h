#pragma once
// System calls refused as a sandbox refuses them.

namespace zarfo::testing {

// Makes the calling thread, and the threads it starts, answer `call` with `error`, as a
// sandbox's seccomp filter answers a call that it does not allow. False when no filter could be
// set.
bool refuseCall(long call, int error);

}  // namespace zarfo::testing

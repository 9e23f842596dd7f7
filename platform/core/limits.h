#pragma once
// The process's limit on open files, which a walk that holds folders open comes near.

#include <cstddef>

namespace zarfo::core {

// Raises the soft limit on open files to the hard one, as far as the system allows: the soft
// limit is often far below what the process may have.
void raiseOpenFileLimit();

// How many more files the process could open now, counted up to `enough`: the numbers below
// the soft limit that no descriptor holds.
std::size_t openFilesLeft(std::size_t enough);

}  // namespace zarfo::core

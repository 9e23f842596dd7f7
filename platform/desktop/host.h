#pragma once
// Facts about the user and the machine. No state; safe to call from any thread.

#include <string>

namespace zarfo::desktop {

// The user's XDG data home: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share;
// empty when neither is set. Nothing is created.
std::string dataHome();

// The machine's host name; empty when it cannot be read.
std::string hostName();

}  // namespace zarfo::desktop

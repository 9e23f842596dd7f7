#pragma once
// Facts about the user and the machine. No state; safe to call from any thread.

#include <string>

namespace zarfo::desktop {

// The user's XDG data home: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share;
// empty when neither is set. Made, with its missing parents and mode 0700, when it does not exist:
// a new account need not have it yet, and the program's data folder is made one level below it.
// A failure to make it is left for the maker of the data folder to meet.
std::string dataHome();

// The machine's host name; empty when it cannot be read.
std::string hostName();

}  // namespace zarfo::desktop

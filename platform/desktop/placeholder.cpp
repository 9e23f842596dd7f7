// Replaced by the desktop stand-ins.

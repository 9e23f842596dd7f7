// Replaced by the application modules.

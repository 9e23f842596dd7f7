// Replaced by the engine modules.

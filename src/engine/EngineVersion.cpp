// Placeholder translation unit until the flow engine lands.
int VeskEngineVersion() { return 1; }

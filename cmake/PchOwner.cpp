// The owner of a shared precompiled header (cmake/Precompile.cmake): the header is built with this
// target's flags and reused by every target of its level. Built, never run.
int main() { return 0; }

// The consumer's own target named `storage`, which must not clash with the
// library's.
int OwnStorage() { return 1; }

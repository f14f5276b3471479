/* A module file without start-up code: it never answers the loader. */
int PING(void) { return 1; }

// Marks the functions a generator library exports: C linkage (plain symbol names that the
// program looks up) and default visibility (the libraries are built with hidden visibility, so
// nothing else leaks out).
#pragma once

#define ZORVALIN_RND_EXPORT extern "C" __attribute__((visibility("default")))

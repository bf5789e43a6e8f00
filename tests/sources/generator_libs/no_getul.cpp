// A test library with every export of a generator except the required RND_GetUL.
#include "generators/rnd_export.h"

ZORVALIN_RND_EXPORT const char* RND_GetName() { return "no word function"; }
ZORVALIN_RND_EXPORT const char* RND_GetDesc() { return "lacks RND_GetUL"; }
ZORVALIN_RND_EXPORT const char* RND_GetOutFileName() { return "no_getul.txt"; }

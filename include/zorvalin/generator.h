/* The interface of a Zorvalin_MT generator library.
 *
 * A generator library is a shared library that Zorvalin_MT loads at run time when the source
 * path ends in ".so" or ".dll" or contains ".so." (zorvalin-cli -s ./libmygen.so ...). It exports
 * these functions with C linkage; only RND_GetUL is required. Define them in one source file
 * that includes this header, and build it with, for instance,
 *
 *     cc -shared -fPIC -O2 -o libmygen.so mygen.c
 *
 * RND_GetUL       the next 32 random bits: call k of a sequence becomes its word k, bit j of the
 *                 value bit 32k + j of the sequence. All calls come from one thread.
 * RND_GetName     the generator's name for the report, or NULL.
 * RND_GetDesc     a description for the report, or NULL.
 * RND_GetOutFileName
 *                 the report's file name (a plain name, no "/"), or NULL for "_Zorvalin.txt".
 * RND_Skip        advances the generator as `words` calls of RND_GetUL would (for --first and
 *                 --shard); without it the words are drawn and dropped.
 */
#ifndef ZORVALIN_GENERATOR_H
#define ZORVALIN_GENERATOR_H

#include <stdint.h>

#if defined(_WIN32)
#define ZORVALIN_GENERATOR_EXPORT __declspec(dllexport)
#else
#define ZORVALIN_GENERATOR_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ZORVALIN_GENERATOR_EXPORT uint32_t RND_GetUL(void);
ZORVALIN_GENERATOR_EXPORT const char *RND_GetName(void);
ZORVALIN_GENERATOR_EXPORT const char *RND_GetDesc(void);
ZORVALIN_GENERATOR_EXPORT const char *RND_GetOutFileName(void);
ZORVALIN_GENERATOR_EXPORT void RND_Skip(uint64_t words);

#ifdef __cplusplus
}
#endif

#endif /* ZORVALIN_GENERATOR_H */

// A 256-entry tone table applied to a run of bytes in place: out[i] =
// table[in[i]]. The fast forms (16 table slices through byte shuffles,
// 32 bytes a step, on processors with AVX2; else eight lookups per 64-bit
// word) give exactly the bytes of the plain loop.
//
// Threads: no shared state (the processor check is made once, thread-safe).
#pragma once

#include <cstddef>

void zelsdk_tone_pass(unsigned char* bytes, std::size_t count, const unsigned char* table);

// The forms one by one, for tests and benchmarks; the vector form answers
// false (bytes untouched) where the processor lacks AVX2.
void zelsdk_tone_pass_plain(unsigned char* bytes, std::size_t count, const unsigned char* table);
void zelsdk_tone_pass_words(unsigned char* bytes, std::size_t count, const unsigned char* table);
bool zelsdk_tone_pass_vector(unsigned char* bytes, std::size_t count, const unsigned char* table);

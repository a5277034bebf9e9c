// Copies of bit ranges of 1-bit lines (most significant bit first).
#pragma once

#include <cstdint>

// Bits b .. b + n - 1 of src to bits a .. a + n - 1 of dst, one by one;
// other bits of dst keep their value.
void membitscopy0(uint8_t* dst, uint64_t a, const uint8_t* src, uint64_t b, uint64_t n);

// The same result, whole bytes at a time where it can.
void CopyBits(uint8_t* dst, uint64_t a, const uint8_t* src, uint64_t b, uint64_t n);

// Sets (value true) or clears bits a .. a + n - 1 of dst.
void FillBits(uint8_t* dst, uint64_t a, uint64_t n, bool value);

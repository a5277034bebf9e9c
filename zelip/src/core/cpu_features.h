// Processor-feature queries. A function with a vector kernel asks at every
// call and runs the kernel only when the processor has every instruction
// set it uses; the plain twin gives the same output.
#pragma once

#include <cstdint>

using BOOL = int;

// Bit `bit` of register `reg` (0 EAX, 1 EBX, 2 ECX, 3 EDX) of leaf 1; false
// without leaf 1.
BOOL IsInstructionSupportedCPU(int reg, int bit);
// Registers EAX..EDX of `leaf` into out[0..3] when the leaf's range reaches
// it; otherwise out is left as it was.
void read_cpu_data(uint32_t out[4], uint32_t leaf);
BOOL IsIntelCPU();

BOOL IsMMXSupportedProc();
BOOL IsSSESupportedProc();
BOOL IsSSE2SupportedProc();
BOOL IsSSE3SupportedProc();
BOOL IsSSSE3SupportedProc();
BOOL IsSSE41SupportedProc();
BOOL IsSSE42SupportedProc();
BOOL IsAVXSupportedProc();

// Asked once and cached.
BOOL IsMMXFeatureAvailable();
BOOL IsSSE2FeatureAvailable();

// The vector kernels of this library use SSE2 and SSSE3; asked once.
bool UseVectorKernels();
// Whether the processor and the system run AVX2 kernels; asked once.
bool UseAvx2Kernels();

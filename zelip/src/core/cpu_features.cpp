/*
 * Reads processor features with the CPUID instruction. The single-feature queries ask anew at each
 * call through IsInstructionSupportedCPU, which reads leaf 1 with read_cpu_data. The availability
 * and kernel queries keep their first answer in a function-local static, whose initialisation is
 * thread-safe in C++.
 */
#include "zelip/src/core/cpu_features.h"

#include <cpuid.h>

#include <cstring>

void read_cpu_data(uint32_t out[4], uint32_t leaf) {
  // The top bit of the leaf selects the basic or the extended range, and each range has its own
  // highest leaf.
  const uint32_t highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
  if (highest == 0 || highest < leaf) return;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, 0, a, b, c, d);
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

BOOL IsInstructionSupportedCPU(int reg, int bit) {
  if (reg < 0 || reg > 3 || bit < 0 || bit > 31) return 0;
  uint32_t regs[4] = {0, 0, 0, 0};
  if (__get_cpuid_max(0, nullptr) < 1) return 0;
  read_cpu_data(regs, 1);
  return (regs[reg] >> bit) & 1u;
}

BOOL IsIntelCPU() {
  uint32_t regs[4] = {0, 0, 0, 0};
  read_cpu_data(regs, 0);
  char vendor[13];
  // The vendor string lies in EBX, EDX and ECX, in this order, hence registers 1, 3, 2.
  std::memcpy(vendor, &regs[1], 4);
  std::memcpy(vendor + 4, &regs[3], 4);
  std::memcpy(vendor + 8, &regs[2], 4);
  vendor[12] = '\0';
  return std::strstr(vendor, "Intel") != nullptr;
}

namespace {
constexpr int kEcx = 2;
constexpr int kEdx = 3;
}  // namespace

BOOL IsMMXSupportedProc() { return IsInstructionSupportedCPU(kEdx, 23); }
BOOL IsSSESupportedProc() { return IsInstructionSupportedCPU(kEdx, 25); }
BOOL IsSSE2SupportedProc() { return IsInstructionSupportedCPU(kEdx, 26); }
BOOL IsSSE3SupportedProc() { return IsInstructionSupportedCPU(kEcx, 0); }
BOOL IsSSSE3SupportedProc() { return IsInstructionSupportedCPU(kEcx, 9); }
BOOL IsSSE41SupportedProc() { return IsInstructionSupportedCPU(kEcx, 19); }
BOOL IsSSE42SupportedProc() { return IsInstructionSupportedCPU(kEcx, 20); }
// Answers 0 for other vendors even if the bit is set.
BOOL IsAVXSupportedProc() { return IsIntelCPU() && IsInstructionSupportedCPU(kEcx, 28); }

BOOL IsMMXFeatureAvailable() {
  static const BOOL available = IsMMXSupportedProc();
  return available;
}

BOOL IsSSE2FeatureAvailable() {
  static const BOOL available = IsSSE2SupportedProc();
  return available;
}

bool UseVectorKernels() {
  static const bool available = IsSSE2SupportedProc() && IsSSSE3SupportedProc();
  return available;
}

bool UseAvx2Kernels() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

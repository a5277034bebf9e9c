/*
 * Answers settings requests with no store behind them: opening, creating, reading, writing and
 * deleting yield one not-available code, GetDW hands back the caller's fallback, and Close reports
 * success. No call here reads or changes m_hKey, so they need no order and behave alike before and
 * after a failed Open.
 */
#include "zelip/src/core/settings.h"

namespace {
constexpr long kNotAvailable = static_cast<long>(ZELIP_E_NOT_AVAILABLE);
}

long CReg::Open(void*, const char*, uint32_t) { return kNotAvailable; }
long CReg::Create(void*, const char*) { return kNotAvailable; }
long CReg::Create(void*, const char*, const char*, uint32_t, uint32_t) { return kNotAvailable; }
long CReg::CreateCurrentUser(const char*) { return kNotAvailable; }
long CReg::CreateLocalMachine(const char*) { return kNotAvailable; }
long CReg::CreateClassesRoot(const char*) { return kNotAvailable; }
// The query overloads return without writing to their output arguments, so a caller must test the
// result or preset its variable.
long CReg::QueryValue(uint32_t*, const char*) { return kNotAvailable; }
long CReg::QueryValue(void*, uint32_t*, const char*) { return kNotAvailable; }
long CReg::QueryValue(char*, const char*, uint32_t*) { return kNotAvailable; }
long CReg::QueryValue(Zel::tagRECT*, const char*) { return kNotAvailable; }
long CReg::SetValue(uint32_t, const char*) { return kNotAvailable; }
long CReg::SetValue(const void*, uint32_t, const char*) { return kNotAvailable; }
long CReg::SetValue(const char*, const char*) { return kNotAvailable; }
long CReg::SetValue(const Zel::tagRECT&, const char*) { return kNotAvailable; }
long CReg::SetKeyValue(const char*, const char*, const char*) { return kNotAvailable; }
long CReg::PutDW(const char*, uint32_t) { return kNotAvailable; }
long CReg::DeleteValue(const char*) { return kNotAvailable; }
long CReg::DeleteSubKey(const char*) { return kNotAvailable; }
long CReg::RecurseDeleteKey(const char*) { return kNotAvailable; }
uint32_t CReg::GetDW(const char*, uint32_t fallback) { return fallback; }
long CReg::Close() { return 0; }

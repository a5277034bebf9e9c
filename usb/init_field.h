// Fields of the transport's init string
// "vendor:product:protocol:endpoint_read:endpoint_write:stall_type".
#pragma once

namespace zelusb {

constexpr int kFieldVendorId = 0;
constexpr int kFieldProductId = 1;
constexpr int kFieldProtocol = 2;
constexpr int kFieldReadEndpoint = 3;
constexpr int kFieldWriteEndpoint = 4;
constexpr int kFieldStallType = 5;

// Field n of text (works on at most its first 255 characters), converted
// with strtod so "0x1209" and "4617" both work, truncated to an integer.
// A NULL text, a missing field or a text that is no number gives 0.
long zelusb_get_init_field(const char* text, int n);

}  // namespace zelusb

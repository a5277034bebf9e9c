// The file names of the libraries the system opens from the library
// directory (the build gives its libraries these names,
// cmake/deliverables.cmake).
#pragma once

constexpr char KVDCORE_LIBRARY_FILE[] = "KvdCore.so";     // the driver core
constexpr char ZELUSB_LIBRARY_FILE[] = "ZelUSBLinux.so";  // the USB transport
constexpr char ZELNW_LIBRARY_FILE[] = "ZelNWLinux.so";    // the network transport, not built
constexpr char ZELIP_LIBRARY_FILE[] = "libzelip.so";      // the image library
constexpr char TQD_LIBRARY_FILE[] = "tqd.so";             // the text-direction library

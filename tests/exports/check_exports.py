#!/usr/bin/python3
"""Checks the dynamic symbol list of each built deliverable against what it
may export: its C interface (and the transport's exported class), and that
the names a library must export are there. Usage:
check_exports.py LIB_DIR. Exit 0 when every library exports exactly its
interface, 1 otherwise."""

import subprocess
import sys

LIB_DIR = sys.argv[1]

SANE_ENTRIES = ["init", "exit", "get_devices", "open", "close", "get_option_descriptor", "control_option",
                "get_parameters", "start", "read", "cancel", "set_io_mode", "get_select_fd"]
CORE_ENTRIES = ["KvdInit", "KvdUninit", "KvdProbeEx", "KvdTerminate", "KvdParGetA", "KvdParSetA",
                "KvdParGetChoiceFlags", "KvdParGetChoiceCount", "KvdParGetChoiceA", "KvdChangeDefaultA",
                "KvdParSaveFileA", "KvdParRestoreFileA", "KvdStartScanA", "KvdStartPrescanA", "KvdReadPage",
                "KvdReleaseImage", "KvdFlashScannedImage", "KvdStopScan", "KvdAbortScan", "KvdScanAheadMode", "IpGetLastError",
                "IpSetLastError", "CreateVirtualScanner", "sdk_create_scanner", "IID_IInternalVirtualScanner",
                "IID_IVirtualScanner2"]

# library: (exact C names or None for any, C++ names it may also export)
EXPECTED = {
    "libsane-vkt600.so": (["sane_vkt600_" + e for e in SANE_ENTRIES] + ["sane_strstatus", "sanei_debug_vkt600",
                                                                      "is_feeder"], []),
    "KvdCore.so": (CORE_ENTRIES, []),
    "ZelUSBLinux.so": (["CreateZelUSB2", "CreateZelUSB", "CreateEnumScanners"],
                       ["CZelUSB::", "typeinfo for CZelUSB", "typeinfo name for CZelUSB", "vtable for CZelUSB"]),
    # The image and text-direction libraries: C names only.
    "libzelip.so": (None, []),
    "tqd.so": (None, []),
}
# Names a library must export whatever else it may: the layout analyser's
# interface in the text-direction library.
LBS_INTERFACE = ["LBS_init", "LBS_option_get", "LBS_option_set", "LBS_analyse", "LBS_get_reduction_factor",
                 "LBS_env_get_uint_tunable", "LBS_env_get_int", "LBS_env_get_str", "LBS_env_add_var",
                 "LBS_env_tunable_help", "LBS_input_binarised", "LBS_input_binarised_set_dpi",
                 "LBS_input_binarised_no_reduction", "lbs_external_input", "lbs_do_connected_components",
                 "LBS_get_first_block", "LBS_get_next_block", "LBS_get_next_block_by_type", "LBS_iterate_blocks",
                 "LBS_get_first_text_line", "LBS_get_next_text_line", "LBS_get_first_character",
                 "LBS_get_next_character", "LBS_get_first_cc_from_character", "LBS_get_next_cc_from_character",
                 "LBS_get_first_text_cc", "LBS_get_next_text_cc", "LBS_iterate_ccs", "LBS_output_daof",
                 "lbs_malloc", "lbs_free", "lbs_realloc", "lbs_trunc", "cast"]
REQUIRED = {"tqd.so": LBS_INTERFACE}
# Instrumentation a sanitizer build adds.
TOOLING = ("__asan", "__odr_asan", "__ubsan", "__sanitizer", "__tsan", "___asan")


def exports(path):
    listing = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, check=True).stdout
    names = [line.split()[-1] for line in listing.decode().splitlines() if line.strip()]
    return [n for n in names if not n.startswith(TOOLING)]


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names).encode(), capture_output=True, check=True).stdout
    return out.decode().splitlines()


def check(library, exact, cxx_prefixes):
    names = exports(LIB_DIR + "/" + library)
    problems = []
    c_names = [n for n in names if not n.startswith("_Z")]
    cxx_names = demangle([n for n in names if n.startswith("_Z")])
    for missing in sorted(set(REQUIRED.get(library, [])) - set(c_names)):
        problems.append("missing export " + missing)
    if exact is not None:
        for missing in sorted(set(exact) - set(c_names)):
            problems.append("missing export " + missing)
        for extra in sorted(set(c_names) - set(exact)):
            problems.append("unexpected export " + extra)
    for name in cxx_names:
        if not any(name.startswith(prefix) for prefix in cxx_prefixes):
            problems.append("unexpected C++ export " + name)
    if library == "ZelUSBLinux.so" and "CZelUSB::s_timeout" not in cxx_names:
        problems.append("missing export CZelUSB::s_timeout")
    return problems


failed = False
for library, (exact, cxx_prefixes) in EXPECTED.items():
    for problem in check(library, exact, cxx_prefixes):
        print("%s: %s" % (library, problem), file=sys.stderr)
        failed = True
sys.exit(1 if failed else 0)

#!/bin/bash
# Runs one command in a private test sandbox.
#
#   tests/harness/sandbox.sh --build BUILD_DIR [options] -- command args...
#
# The script re-executes itself in a private mount namespace ("unshare -m
# --propagation private" as root, "unshare -Urm" otherwise) and there
# bind-mounts per-run directories over /opt and /tmp (and, on request, over
# /usr/local/etc), so the command sees the system's fixed paths while the
# machine's real /opt and /tmp stay untouched. When mount namespaces are
# refused it says so on stderr and exits 77: register tests with
# SKIP_RETURN_CODE 77 (harness.cmake does). With VKT_SANDBOX_REQUIRED=1
# (set by CI) it exits 1 instead: a sandbox that cannot be set up fails.
#
# Inside the sandbox:
#   /opt/Norva/vka220/    symlinks to BUILD/lib/KvdCore.so, ZelUSBLinux.so,
#                         libzelip.so, tqd.so (those that are built), a
#                         libjpeg.so link to the system's libjpeg.so.62 and a
#                         copy of BUILD/generated/vka220.ini
#   /opt/Norva/vkt600/    a copy of BUILD/generated/vkt600.sane.ini
#   /tmp                  empty (mode 1777), private to this run
#   SANE_CONFIG_DIR       a private directory whose dll.conf lists only vkt600
#                         (no trailing ':', so no system configuration is read)
#   LD_LIBRARY_PATH       BUILD/lib (where libsane.so.1 finds our backend),
#                         with --emulator BUILD/emulator/libusb first
#   PATH                  tests/harness/bin first: a fake lsusb that prints the
#                         file named by VKT_FAKE_LSUSB (set by --lsusb or
#                         --lsusb-emulated, else passed through) and exits 0;
#                         with the variable unset it prints nothing and exits
#                         1 (no device), with an unreadable file it says so on
#                         stderr and exits 1
#   TMPDIR=/tmp, VKT_SANDBOX=1, VKT_SANDBOX_ROOT=the run's root directory,
#   VKT_SANDBOX_REACHABLE=the trees kept at their own paths (':'-separated):
#   a test that empties /tmp leaves them alone
# Every other variable of the caller (VKT_EMU_SCENARIO, VKT_EMU_TRACE, ...)
# passes through unchanged.
#
# The run's root directory (holding opt/, tmp/, usr_local_etc/, sane.d/) is a
# fresh directory under BUILD/sandbox/ and is removed afterwards, unless
# --root names one (then it is kept and reused) or --keep is given. The
# source tree, the build tree and the root stay reachable at their own paths
# even when they lie under /tmp or /opt (a clone under /tmp in CI): they are
# bound back into the private directories.
#
# Options:
#   --build DIR          build directory (required)
#   --root DIR           use DIR as the run's root directory (kept)
#   --keep               keep the fresh root directory (its path goes to stderr)
#   --sim                ZelUSBLinux.so from BUILD/emulator/sim/ when built
#   --emulator           put the stand-in libusb BUILD/emulator/libusb first
#                        on LD_LIBRARY_PATH
#   --core PATH          use PATH as KvdCore.so (a test double)
#   --lib NAME=PATH      use PATH as library directory file NAME (adds or
#                        replaces, e.g. ZelUSBLinux.so=/path/fake.so)
#   --no-lib NAME        leave NAME out of the library directory
#   --no-ini             lay out neither ini file
#   --no-backend-ini     leave out /opt/Norva/vkt600/vkt600.sane.ini
#   --no-product-ini     leave out /opt/Norva/vka220/vka220.ini
#   --backend-ini FILE   use a copy of FILE as the backend ini
#   --product-ini FILE   use a copy of FILE as the product ini
#   --lsusb FILE         the fake lsusb prints FILE
#   --lsusb-emulated     the fake lsusb lists one scanner with the build's
#                        vendor and product id (Bus 001 Device 002)
#   --usr-local-etc      a private, empty /usr/local/etc as well
#   --file PATH[=SRC]    create PATH (under /opt, /tmp or, with
#                        --usr-local-etc, /usr/local/etc) empty, or as a copy
#                        of SRC; for log markers and canned files
#   --keep-path DIR      DIR (under /tmp or /opt) stays reachable inside
# The command's exit status is the script's; usage errors exit 2.

set -euo pipefail

SKIP_CODE=77
[[ "${VKT_SANDBOX_REQUIRED:-0}" != 1 ]] || SKIP_CODE=1
readonly SKIP_CODE
HARNESS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
readonly HARNESS_DIR
SOURCE_DIR="$(cd "$HARNESS_DIR/../.." && pwd -P)"
readonly SOURCE_DIR
SELF="$HARNESS_DIR/$(basename "${BASH_SOURCE[0]}")"
readonly SELF

die() { echo "sandbox: $*" >&2; exit 2; }
skip() {
  if [[ "$SKIP_CODE" == 77 ]]; then
    echo "sandbox: $* (test skipped)" >&2
  else
    echo "sandbox: $* (VKT_SANDBOX_REQUIRED=1: test failed)" >&2
  fi
  exit "$SKIP_CODE"
}

build_dir="" root_dir="" keep_root=0 use_sim=0 use_emulator=0
no_backend_ini=0 no_product_ini=0 backend_ini="" product_ini=""
lsusb_file="" lsusb_emulated=0 private_usr_local_etc=0
declare -a lib_overrides=() lib_omitted=() files=() keep_paths=() command=()
declare -a original_arguments=("$@")

while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) [[ $# -ge 2 ]] || die "--build needs a directory"; build_dir="$2"; shift 2 ;;
    --root) [[ $# -ge 2 ]] || die "--root needs a directory"; root_dir="$2"; shift 2 ;;
    --keep) keep_root=1; shift ;;
    --sim) use_sim=1; shift ;;
    --emulator) use_emulator=1; shift ;;
    --core) [[ $# -ge 2 ]] || die "--core needs a path"; lib_overrides+=("KvdCore.so=$2"); shift 2 ;;
    --lib) [[ $# -ge 2 && "$2" == *=* ]] || die "--lib needs NAME=PATH"; lib_overrides+=("$2"); shift 2 ;;
    --no-lib) [[ $# -ge 2 ]] || die "--no-lib needs a name"; lib_omitted+=("$2"); shift 2 ;;
    --no-ini) no_backend_ini=1; no_product_ini=1; shift ;;
    --no-backend-ini) no_backend_ini=1; shift ;;
    --no-product-ini) no_product_ini=1; shift ;;
    --backend-ini) [[ $# -ge 2 ]] || die "--backend-ini needs a file"; backend_ini="$2"; shift 2 ;;
    --product-ini) [[ $# -ge 2 ]] || die "--product-ini needs a file"; product_ini="$2"; shift 2 ;;
    --lsusb) [[ $# -ge 2 ]] || die "--lsusb needs a file"; lsusb_file="$2"; shift 2 ;;
    --lsusb-emulated) lsusb_emulated=1; shift ;;
    --usr-local-etc) private_usr_local_etc=1; shift ;;
    --file) [[ $# -ge 2 ]] || die "--file needs a path"; files+=("$2"); shift 2 ;;
    --keep-path) [[ $# -ge 2 ]] || die "--keep-path needs a directory"; keep_paths+=("$2"); shift 2 ;;
    --) shift; command=("$@"); break ;;
    *) die "unknown option '$1' (options end with --)" ;;
  esac
done

[[ -n "$build_dir" ]] || die "--build BUILD_DIR is required"
[[ -d "$build_dir" ]] || die "build directory '$build_dir' does not exist"
[[ ${#command[@]} -gt 0 ]] || die "no command given after --"
build_dir="$(cd "$build_dir" && pwd -P)"

# Paths given by the caller are resolved before /opt and /tmp change.
absolute() { if [[ "$1" == /* ]]; then echo "$1"; else echo "$PWD/$1"; fi; }
[[ -z "$backend_ini" ]] || backend_ini="$(absolute "$backend_ini")"
[[ -z "$product_ini" ]] || product_ini="$(absolute "$product_ini")"
[[ -z "$lsusb_file" ]] || lsusb_file="$(absolute "$lsusb_file")"

# ---------------------------------------------------------------- outside
if [[ "${VKT_SANDBOX_PHASE:-}" != inside ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    unshare_args=(-m --propagation private)
  else
    unshare_args=(-Urm --propagation private)
  fi
  if ! command -v unshare >/dev/null 2>&1 || ! unshare "${unshare_args[@]}" true 2>/dev/null; then
    # Listing the tests of a GoogleTest executable touches nothing: let test
    # discovery work, so each test can then report the skip itself.
    for argument in "${command[@]}"; do
      [[ "$argument" != --gtest_list_tests ]] || exec "${command[@]}"
    done
    skip "private mount namespaces are refused here (unshare ${unshare_args[*]})"
  fi

  fresh_root=0
  if [[ -z "$root_dir" ]]; then
    mkdir -p "$build_dir/sandbox"
    root_dir="$(mktemp -d "$build_dir/sandbox/run.XXXXXX")"
    fresh_root=1
  else
    mkdir -p "$root_dir"
  fi
  root_dir="$(cd "$root_dir" && pwd -P)"

  if [[ $fresh_root -eq 1 && $keep_root -eq 0 ]]; then
    # A run stopped by a signal (a ctest time-out) leaves no root behind.
    trap 'rm -rf -- "$root_dir"; exit 143' TERM
    trap 'rm -rf -- "$root_dir"; exit 130' INT
  fi
  status=0
  VKT_SANDBOX_PHASE=inside VKT_SANDBOX_ROOT_DIR="$root_dir" \
    unshare "${unshare_args[@]}" -- "$SELF" "${original_arguments[@]}" || status=$?
  if [[ $fresh_root -eq 1 ]]; then
    if [[ $keep_root -eq 1 ]]; then
      echo "sandbox: kept $root_dir" >&2
    else
      rm -rf -- "$root_dir"
    fi
  fi
  exit "$status"
fi

# ----------------------------------------------------------------- inside
unset VKT_SANDBOX_PHASE
root_dir="$VKT_SANDBOX_ROOT_DIR"
unset VKT_SANDBOX_ROOT_DIR
mount_failed() { echo "sandbox: mount failed: $*" >&2; exit "$SKIP_CODE"; }

# Trees that must stay reachable at their own paths.
reachable=("$SOURCE_DIR" "$build_dir" "$root_dir")
for path in "${keep_paths[@]+"${keep_paths[@]}"}"; do
  [[ -d "$path" ]] || die "--keep-path '$path' is not a directory"
  reachable+=("$(cd "$path" && pwd -P)")
done

# Mounts PRIVATE over TARGET, first binding back every reachable tree that
# lies under TARGET so it keeps its path.
overmount() {
  local target="$1" private="$2" path other covered
  for path in "${reachable[@]}"; do
    [[ "$path" == "$target"/* ]] || continue
    covered=0
    for other in "${reachable[@]}"; do
      if [[ "$other" != "$path" && "$path" == "$other"/* && "$other" == "$target"/* ]]; then
        covered=1
      fi
    done
    [[ $covered -eq 0 ]] || continue
    mkdir -p "$private${path#"$target"}"
    mount --bind "$path" "$private${path#"$target"}" || mount_failed "$path"
  done
  mount --rbind "$private" "$target" || mount_failed "$target"
}

mkdir -p "$root_dir/opt" "$root_dir/tmp" "$root_dir/sane.d"
chmod 1777 "$root_dir/tmp"
overmount /opt "$root_dir/opt"
if [[ $private_usr_local_etc -eq 1 ]]; then
  [[ -d /usr/local/etc ]] || skip "/usr/local/etc does not exist on this machine"
  mkdir -p "$root_dir/usr_local_etc"
  overmount /usr/local/etc "$root_dir/usr_local_etc"
fi
overmount /tmp "$root_dir/tmp"   # last: $root_dir may lie under /tmp

# Library directory of the product (a fixed path of the system).
library_dir=/opt/Norva/vka220
product_name="$(basename "$library_dir")"
backend_ini_dir=/opt/Norva/vkt600
mkdir -p "$library_dir" "$backend_ini_dir"

declare -A library_files=(
  [KvdCore.so]="$build_dir/lib/KvdCore.so"
  [ZelUSBLinux.so]="$build_dir/lib/ZelUSBLinux.so"
  [libzelip.so]="$build_dir/lib/libzelip.so"
  [tqd.so]="$build_dir/lib/tqd.so"
)
if [[ $use_sim -eq 1 ]]; then
  if [[ -e "$build_dir/emulator/sim/ZelUSBLinux.so" ]]; then
    library_files[ZelUSBLinux.so]="$build_dir/emulator/sim/ZelUSBLinux.so"
  else
    echo "sandbox: --sim: $build_dir/emulator/sim/ZelUSBLinux.so is not built; using lib/" >&2
  fi
fi
for jpeg in /usr/lib/x86_64-linux-gnu/libjpeg.so.62 /usr/lib64/libjpeg.so.62 /usr/lib/libjpeg.so.62; do
  if [[ -e "$jpeg" ]]; then library_files[libjpeg.so]="$jpeg"; break; fi
done
for override in "${lib_overrides[@]+"${lib_overrides[@]}"}"; do
  library_files[${override%%=*}]="$(absolute "${override#*=}")"
done
for omitted in "${lib_omitted[@]+"${lib_omitted[@]}"}"; do
  unset "library_files[$omitted]"
done
for name in "${!library_files[@]}"; do
  [[ -e "${library_files[$name]}" ]] || continue   # not built (yet)
  ln -sf "${library_files[$name]}" "$library_dir/$name"
done

if [[ $no_product_ini -eq 0 ]]; then
  source_ini="${product_ini:-$build_dir/generated/$product_name.ini}"
  [[ ! -e "$source_ini" ]] || cp -- "$source_ini" "$library_dir/$product_name.ini"
fi
if [[ $no_backend_ini -eq 0 ]]; then
  source_ini="${backend_ini:-$build_dir/generated/vkt600.sane.ini}"
  [[ ! -e "$source_ini" ]] || cp -- "$source_ini" "$backend_ini_dir/vkt600.sane.ini"
fi

for spec in "${files[@]+"${files[@]}"}"; do
  path="${spec%%=*}"
  case "$path" in
    /opt/*|/tmp/*) ;;
    /usr/local/etc/*) [[ $private_usr_local_etc -eq 1 ]] || die "--file $path needs --usr-local-etc" ;;
    *) die "--file $path lies outside the private directories" ;;
  esac
  mkdir -p "$(dirname "$path")"
  if [[ "$spec" == *=* ]]; then
    cp -- "$(absolute "${spec#*=}")" "$path"
  else
    : >"$path"
  fi
done

if [[ $lsusb_emulated -eq 1 ]]; then
  vendor="$(sed -n 's/^#define VKT_USB_VENDOR_ID 0x\([0-9A-Fa-f]*\).*/\1/p' "$build_dir/generated/build_config.h")"
  product="$(sed -n 's/^#define VKT_USB_PRODUCT_ID 0x\([0-9A-Fa-f]*\).*/\1/p' "$build_dir/generated/build_config.h")"
  [[ -n "$vendor" && -n "$product" ]] || die "USB ids not found in $build_dir/generated/build_config.h"
  lsusb_file="$root_dir/lsusb.txt"
  printf 'Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n' >"$lsusb_file"
  printf 'Bus 001 Device 002: ID %04x:%04x Norva Document Scanner\n' "0x$vendor" "0x$product" >>"$lsusb_file"
fi

printf 'vkt600\n' >"$root_dir/sane.d/dll.conf"
mkdir -p "$root_dir/sane.d/dll.d"

export SANE_CONFIG_DIR="$root_dir/sane.d"
library_path="$build_dir/lib"
if [[ $use_emulator -eq 1 ]]; then
  library_path="$build_dir/emulator/libusb:$library_path"
fi
export LD_LIBRARY_PATH="$library_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export PATH="$HARNESS_DIR/bin:$PATH"
[[ -z "$lsusb_file" ]] || export VKT_FAKE_LSUSB="$lsusb_file"
reachable_list="$(IFS=:; echo "${reachable[*]}")"
export TMPDIR=/tmp VKT_SANDBOX=1 VKT_SANDBOX_ROOT="$root_dir" VKT_SANDBOX_REACHABLE="$reachable_list"

exec "${command[@]}"

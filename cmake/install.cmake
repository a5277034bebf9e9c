# Installed layout: the backend in SANE's backend directory with its dll.d
# entry, the product libraries and ini files under /opt.
include(GNUInstallDirs)
# The frontends' dll backend looks in the system's SANE library directory.
execute_process(COMMAND pkg-config --variable=libdir sane-backends
                OUTPUT_VARIABLE VKT_SANE_LIBDIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VKT_SANE_LIBDIR)
  set(VKT_SANE_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
endif()
set(VKT_SANE_BACKEND_DIR "${VKT_SANE_LIBDIR}/sane" CACHE PATH "SANE backend directory")
set(VKT_SANE_CONFIG_DIR "/etc/sane.d" CACHE PATH "SANE configuration directory")
# The product's fixed paths: the code knows no others.
set(VKT_LIBRARY_DIR "/opt/Norva/vka220")
set(VKT_BACKEND_INI_DIR "/opt/Norva/vkt600")
find_file(VKT_SYSTEM_LIBJPEG NAMES libjpeg.so.62 PATHS /usr/lib/x86_64-linux-gnu /usr/lib64 /usr/lib)

install(TARGETS sane-vkt600 LIBRARY DESTINATION ${VKT_SANE_BACKEND_DIR} NAMELINK_SKIP)
install(TARGETS KvdCore ZelUSBLinux zelip tqd LIBRARY DESTINATION ${VKT_LIBRARY_DIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/vkt600.sane.ini DESTINATION ${VKT_BACKEND_INI_DIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/vka220.ini DESTINATION ${VKT_LIBRARY_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/dll.d/vkt600 DESTINATION ${VKT_SANE_CONFIG_DIR}/dll.d)
# The library directory's libjpeg.so: a link to the system's libjpeg, made
# in the build tree and installed as a link, so the install manifest holds it.
if(VKT_SYSTEM_LIBJPEG)
  file(CREATE_LINK ${VKT_SYSTEM_LIBJPEG} ${CMAKE_BINARY_DIR}/generated/libjpeg.so SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/generated/libjpeg.so DESTINATION ${VKT_LIBRARY_DIR})
endif()

# udev: the scanner's USB ids give the logged-in user access (uaccess) and
# mark it for SANE (libsane_matched), where Debian keeps its rules and hwdb.
set(VKT_UDEV_DIR "/usr/lib/udev" CACHE PATH "udev directory of packaged rules and hwdb files")
function(vkt_usb_id_hex value out_lower out_upper)
  math(EXPR number "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" digits "${number}")
  string(LENGTH "${digits}" length)
  while(length LESS 4)
    set(digits "0${digits}")
    math(EXPR length "${length} + 1")
  endwhile()
  string(TOLOWER "${digits}" lower)
  string(TOUPPER "${digits}" upper)
  set(${out_lower} ${lower} PARENT_SCOPE)
  set(${out_upper} ${upper} PARENT_SCOPE)
endfunction()
vkt_usb_id_hex(${VKT_USB_VENDOR_ID} VKT_UDEV_VENDOR VKT_HWDB_VENDOR)
vkt_usb_id_hex(${VKT_USB_PRODUCT_ID} VKT_UDEV_PRODUCT VKT_HWDB_PRODUCT)
configure_file(${CMAKE_SOURCE_DIR}/cmake/udev/60-vkt600.rules.in ${CMAKE_BINARY_DIR}/generated/60-vkt600.rules @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/udev/20-vkt600.hwdb.in ${CMAKE_BINARY_DIR}/generated/20-vkt600.hwdb @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/60-vkt600.rules DESTINATION ${VKT_UDEV_DIR}/rules.d)
install(FILES ${CMAKE_BINARY_DIR}/generated/20-vkt600.hwdb DESTINATION ${VKT_UDEV_DIR}/hwdb.d)
# On the machine itself (no staging root) udev takes the new files at once.
install(CODE "
if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
  find_program(VKT_UDEVADM udevadm)
  if(VKT_UDEVADM)
    execute_process(COMMAND \${VKT_UDEVADM} hwdb --update RESULT_VARIABLE ignored ERROR_QUIET)
    execute_process(COMMAND \${VKT_UDEVADM} control --reload RESULT_VARIABLE ignored ERROR_QUIET)
    execute_process(COMMAND \${VKT_UDEVADM} trigger --subsystem-match=usb --attr-match=idVendor=${VKT_UDEV_VENDOR}
                    RESULT_VARIABLE ignored ERROR_QUIET)
  endif()
endif()")

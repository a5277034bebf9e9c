// libusb functions the emulated scanner does not offer: SANE's own USB
// layer links them. No device is listed and nothing else opens.
#include <libusb-1.0/libusb.h>

#include <cstdlib>

extern "C" {

ssize_t libusb_get_device_list(libusb_context* /*context*/, libusb_device*** list) {
  if (list == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  *list = static_cast<libusb_device**>(calloc(1, sizeof(libusb_device*)));
  return *list != nullptr ? 0 : LIBUSB_ERROR_NO_MEM;
}

void libusb_free_device_list(libusb_device** list, int /*unref_devices*/) { free(list); }

libusb_device* libusb_ref_device(libusb_device* device) { return device; }
void libusb_unref_device(libusb_device* /*device*/) {}

int libusb_open(libusb_device* /*device*/, libusb_device_handle** handle) {
  if (handle != nullptr) *handle = nullptr;
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

uint8_t libusb_get_bus_number(libusb_device* /*device*/) { return 0; }
uint8_t libusb_get_device_address(libusb_device* /*device*/) { return 0; }

int libusb_get_device_descriptor(libusb_device* /*device*/, struct libusb_device_descriptor* /*descriptor*/) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_get_config_descriptor(libusb_device* /*device*/, uint8_t /*index*/,
                                 struct libusb_config_descriptor** config) {
  if (config != nullptr) *config = nullptr;
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

void libusb_free_config_descriptor(struct libusb_config_descriptor* /*config*/) {}

int libusb_get_configuration(libusb_device_handle* /*handle*/, int* config) {
  if (config != nullptr) *config = 0;
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_set_configuration(libusb_device_handle* /*handle*/, int /*configuration*/) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_set_interface_alt_setting(libusb_device_handle* /*handle*/, int /*interface_number*/,
                                     int /*alternate_setting*/) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_reset_device(libusb_device_handle* /*handle*/) { return LIBUSB_ERROR_NOT_SUPPORTED; }

int libusb_control_transfer(libusb_device_handle* /*handle*/, uint8_t /*request_type*/, uint8_t /*request*/,
                            uint16_t /*value*/, uint16_t /*index*/, unsigned char* /*data*/, uint16_t /*length*/,
                            unsigned int /*timeout*/) {
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_interrupt_transfer(libusb_device_handle* /*handle*/, unsigned char /*endpoint*/, unsigned char* /*data*/,
                              int /*length*/, int* transferred, unsigned int /*timeout*/) {
  if (transferred != nullptr) *transferred = 0;
  return LIBUSB_ERROR_NOT_SUPPORTED;
}

int libusb_set_option(libusb_context* /*context*/, enum libusb_option /*option*/, ...) { return LIBUSB_SUCCESS; }

}  // extern "C"

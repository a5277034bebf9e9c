// Marks this build of ZelUSBLinux.so as the simulation build: the backend
// looks the symbol up by name and then lists the simulated device.
extern "C" {
__attribute__((visibility("default"))) extern const int zelusb_simulation_mode;
const int zelusb_simulation_mode = 1;
}

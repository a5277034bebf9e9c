// Calibration of the scanner before a batch: SET ADJUST, a 32-line scan of
// the reference and its READ, repeated until the light adjustment declares
// the analog front end and LEDs adjusted; then the final SET ADJUST and the
// restore of the window and the automatic-size setting.
// Runs on the device-side scan thread while that sequence holds the
// connector; one calibration at a time (the adjustment state is shared).
#pragma once

class CScsiCommand;
class CSenseCmd;

// 0: calibrated. Otherwise the failing command's result (1 when a pass
// buffer cannot be allocated) and sense holds what to report; a write the
// device refuses (after a few tries while it answers busy) fails it too.
// Every end restores page 3 and the windows, and page 6 when a pass left it
// changed.
long adjust_scanner(CScsiCommand& scsi, bool duplex, CSenseCmd& sense);

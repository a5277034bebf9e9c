// Calibration of the scanner before a batch. Not built yet: the seam
// answers success without sending anything, so a batch runs with the
// device's stored calibration.
#pragma once

class CScsiCommand;
class CSenseCmd;

// 0 on success; otherwise sense holds what to report.
long adjust_scanner(CScsiCommand* scsi, bool duplex, CSenseCmd* sense);

// Translation of REQUEST SENSE data into the virtual scanner's error codes.
#pragma once

class CSenseCmd;

// A tagVS3_ERROR code for the sense key, ASC and ASCQ of the command;
// VS3_UNKNOWN for a sense without a table entry. Changes nothing.
long sense2vs3_error(const CSenseCmd& sense);

// Software window emulation of one sheet: page detection, shadow removal,
// cut-out, deskew, fixed size and the per-page steps the core asked for,
// applied to the decoded sides that page building hands over.
//
// Not built yet: the decoded sides pass through unchanged.
//
// Threads: runs on the page-building thread.
#pragma once

class CSettingsFramework;
class IZelImage;

// Works on *front and, for a duplex sheet, *back (null for a simplex
// sheet); a side it replaces is released and the new one stored.
void emulate_window(CSettingsFramework* settings, IZelImage** front, IZelImage** back);

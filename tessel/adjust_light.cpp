/*
 * Runs a light calibration as a fixed chain of seven steps, where each scan is judged by the
 * settings that the previous call left in the record. AdjustLightFirst clears the state and asks
 * for a dark scan, then AdjustLightNext is called once per scan, consumes its images and writes
 * the settings for the next one. Steps 2 to 5 gather light levels in m_levels and m_planes, and
 * decide_registers turns them into LED registers at the end of step 5. Step 6 then sets the gain,
 * and step 7 repeats the offset pass because the offset formula depends on the gain.
 */
#include "tessel/adjust_light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zel {
namespace Tessel {
namespace VKB190 {

// Decibels by gain code, used when m_model is not 1. Code 8 is 6.42 dB, which gain_factor turns
// into a ratio of about 2.09.
const double KROFF_GAIN_DB[16] = {0.0,  0.78, 1.49, 2.36, 3.15, 4.05, 4.86,  5.6,
                                  6.42, 7.16, 7.96, 8.79, 9.63, 10.4, 11.19, 11.97};
// Target maxima in sample units, chosen by target(): the first entry for models other than 1, the
// second for model 1.
const long LIGHT_ADJUST_GAIN_ADJ_TARGET_LIST[2] = {192, 154};

tagRESOLUTIONCONSTANTS ResolutionConstants(long dpi) {
  switch (dpi) {
    case 150: return {150, {450, 600, 400}, 940};
    case 200: return {150, {450, 600, 400}, 686};
    // The zero limit lets steps 1 to 4 run with ordinary registers, but decide_registers_side then
    // returns RTN_SEQ in step 5.
    case 240: return {150, {450, 600, 400}, 0};
    case 300: return {150, {450, 600, 400}, 686};
    case 400: return {200, {900, 1200, 800}, 1447};
    case 600: return {200, {900, 1200, 800}, 1447};
    // None for 100 dpi: a 100 dpi window is scanned, and so calibrated, at
    // 200 dpi.
    case 100:
    default: return {0, {0, 0, 0}, 0};
  }
}

namespace {

// Starting offset of both sides. It is the largest value that adjust_offset_side stores without
// pinning it.
constexpr long kOffsetStart = 102;

// Amplitude ratio of a gain code, 10^(dB/20). The clamp keeps the table index in range for codes
// outside 0 to 15.
double gain_factor(long g) { return std::pow(10.0, KROFF_GAIN_DB[std::clamp<long>(g, 0, 15)] / 20.0); }

// Samples of one colour of a 16-bit line: a plane of line order, or every
// third sample of pixel order.
struct PlaneRun {
  // Points into the image's own buffer, so a run must not outlive its image. Sample k is first[k *
  // step], with step counted in samples, not bytes.
  const uint16_t* first;
  size_t count;
  size_t step;
};

// Describes one colour without copying it, and returns false if the depth is not 16 bits or the
// run would pass the end of the buffer. The all_lines flag matters only for pixel order with
// several samples per pixel; otherwise the run is a single row.
bool plane_run(CImg& line, long plane, bool all_lines, PlaneRun& run) {
  if (line.isNull() || line.getBps() != 16 || line.getWidth() <= 0) return false;
  const size_t width = static_cast<size_t>(line.getWidth());
  const size_t spp = static_cast<size_t>(line.getSpp());
  if (line.getOrder() == ORDER_LINE || spp == 1) {
    // Planes lie one row length apart: with 200 bytes per row, plane 2 starts at byte 400.
    const size_t offset = line.getOrder() == ORDER_LINE ? static_cast<size_t>(plane * line.getSync()) : 0;
    if (offset + width * 2 > line.getImageSize()) return false;
    run = {reinterpret_cast<const uint16_t*>(line.getPtr() + offset), width, 1};
    return true;
  }
  const size_t lines = all_lines ? static_cast<size_t>(line.getHeight()) : 1;
  const size_t rows = static_cast<size_t>(line.getSync()) / 2;
  if (rows != width * spp && lines > 1) return false;  // rows with padding are not one run
  if (width * spp * lines * 2 > line.getImageSize()) return false;
  run = {reinterpret_cast<const uint16_t*>(line.getPtr()) + plane, width * lines, spp};
  return true;
}

// The run must hold at least one sample, because the first one seeds both results.
void min_max(const PlaneRun& run, int64_t& lo, int64_t& hi) {
  lo = hi = run.first[0];
  for (size_t k = 1; k < run.count; ++k) {
    const int64_t v = run.first[k * run.step];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
}

// Highest sample over all colours. If one plane cannot be read the whole result is dropped, with
// ok false and 0 returned.
int64_t line_maximum(CImg& line, bool& ok) {
  int64_t best = 0;
  ok = false;
  const long planes = line.getOrder() == ORDER_LINE ? line.getSpp() : 1;
  for (long p = 0; p < planes; ++p) {
    PlaneRun run;
    if (!plane_run(line, p, true, run)) return 0;
    // In pixel order the single pass is widened from one colour to all of them: 100 pixels of 3
    // samples become a run of 300 with step 1.
    if (line.getOrder() != ORDER_LINE) run = {run.first - p, run.count * static_cast<size_t>(line.getSpp()), 1};
    int64_t lo, hi;
    min_max(run, lo, hi);
    best = ok ? std::max(best, hi) : hi;
    ok = true;
  }
  return best;
}

// Codes 1 to 3 leave one LED lit and codes 4 to 6 leave two, as mask_light_source applies them. 0
// and codes above 6 belong to neither group.
bool light_source_drop_out(uint32_t source) { return source >= 1 && source <= 3; }
bool light_source_emphasis(uint32_t source) { return source >= 4 && source <= 6; }

}  // namespace

CAdjustLight::CAdjustLight() : m_levels{}, m_decided{} {}

// Writes the same registers to both sides, even for a simplex scan, and remembers them in
// m_current so that the next measure_level can pair the scan with the registers that lit it.
void CAdjustLight::set_registers(tagADJUSTINFO& r, long red, long green, long blue) {
  m_current[0] = red;
  m_current[1] = green;
  m_current[2] = blue;
  for (tagADJUSTDATA* d : {&r.FrontAdjustInfo, &r.BackAdjustInfo}) {
    d->RedLED = static_cast<uint16_t>(red);
    d->GreenLED = static_cast<uint16_t>(green);
    d->BlueLED = static_cast<uint16_t>(blue);
  }
}

// The state is reset before the null check, so a call without a record still restarts the
// sequence. Mode 1 selects model 1; other modes leave m_model as it is.
long CAdjustLight::AdjustLightFirst(tagADJUSTINFO* record, long mode) {
  m_step = 0;
  if (mode == 1) m_model = 1;
  std::memset(m_levels, 0, sizeof m_levels);
  std::memset(&m_decided, 0, sizeof m_decided);
  if (!record) return RTN_PAR;
  // Only the two per-side blocks are cleared. Resolution, scan mode, duplex flag and light sources
  // stay, since later steps read them from the same record.
  std::memset(&record->FrontAdjustInfo, 0, sizeof record->FrontAdjustInfo);
  std::memset(&record->BackAdjustInfo, 0, sizeof record->BackAdjustInfo);
  for (bool front : {true, false}) {
    AdjustLightData_SetGain(*record, front, 0);
    AdjustLightData_SetOffset(*record, front, kOffsetStart);
  }
  record->ScanInfo = SCANINFO_DARK;
  record->bDone = 0;
  return RTN_OK;
}

// A failing step still counts and still writes the settings of the next one, so the caller must
// check the result and start again with AdjustLightFirst rather than repeat the scan. A null
// record does not advance the step, and calls after the seventh return RTN_SEQ.
RTN CAdjustLight::AdjustLightNext(CImg& front, CImg& back, tagADJUSTINFO* record) {
  if (!record) return RTN_PAR;
  tagADJUSTINFO& r = *record;
  const auto constants = ResolutionConstants(static_cast<long>(r.lXResolution));
  RTN result = RTN_OK;
  switch (++m_step) {
    case 1:
      result = adjust_offset(front, back, r);
      if (r.ScanMode != 2) {
        AdjustLightData_SetLEDCurrent(r, true, m_model == 1 ? 6 : 4);
        if (r.bDuplex) AdjustLightData_SetLEDCurrent(r, false, m_model == 1 ? 6 : 4);
      }
      // Registers at 0 make the next scan the sensor's dark level, although ScanInfo asks for a
      // lit scan.
      set_registers(r, 0, 0, 0);
      r.ScanInfo = SCANINFO_LIT;
      break;
    case 2:
      // Measuring must come before set_registers, which overwrites the m_current values that
      // belong to this scan.
      result = measure_level(LEVEL_SENSOR_DARK, front, back, r);
      set_registers(r, 8191, 8191, 8191);
      r.ScanInfo = SCANINFO_LIT;
      break;
    case 3:
      result = measure_level(LEVEL_SATURATION, front, back, r);
      // This lower register and the reference one of step 4 give two points of the response line.
      // At 300 dpi they are 150 and 450 for the first colour.
      set_registers(r, constants.dark_register, constants.dark_register, constants.dark_register);
      r.ScanInfo = SCANINFO_LIT;
      break;
    case 4:
      result = measure_level(LEVEL_LIGHT_DARK, front, back, r);
      set_registers(r, constants.reference[0], constants.reference[1], constants.reference[2]);
      r.ScanInfo = SCANINFO_LIT;
      break;
    case 5:
      result = measure_level(LEVEL_REFERENCE, front, back, r);
      // Deciding needs all four levels, so it is skipped if the last one failed. It writes the
      // record directly and leaves m_current at the reference values.
      if (result == RTN_OK) result = decide_registers(r);
      AdjustLightData_SetLEDCurrent(r, true, 0);
      AdjustLightData_SetLEDCurrent(r, false, 0);
      r.ScanInfo = SCANINFO_LIT;
      break;
    case 6:
      result = adjust_gain(front, back, r);
      r.ScanInfo = SCANINFO_DARK;
      break;
    case 7:
      result = adjust_offset(front, back, r);
      // Masking waits until the end, so that the lit scan of step 6 still uses the decided
      // registers of all three colours.
      mask_light_source(r, true);
      mask_light_source(r, false);
      r.bDone = 1;
      r.ScanInfo = SCANINFO_DONE;
      break;
    default:
      return RTN_SEQ;
  }
  return result;
}

// Lowest sample of one quarter of the line over all colours, because an offset belongs to a
// segment and not to a colour. Width is divided in whole numbers: 1003 pixels give quarters of
// 250, and the last 3 are not read. On failure minimum is left unchanged.
RTN CAdjustLight::QuarterMinimum(CImg& line, long quarter, long& minimum) {
  if (line.isNull() || line.getBps() != 16 || line.getWidth() < 4) return RTN_PAR;
  const size_t width = static_cast<size_t>(line.getWidth());
  const size_t qw = width / 4;
  const size_t start = static_cast<size_t>(quarter) * qw;
  const uint16_t* samples = reinterpret_cast<const uint16_t*>(line.getPtr());
  const size_t total = line.getImageSize() / 2;
  int64_t best = -1;
  if (line.getOrder() == ORDER_LINE && line.getSpp() > 1) {
    const size_t plane_stride = static_cast<size_t>(line.getSync()) / 2;
    for (long p = 0; p < line.getSpp(); ++p) {
      const size_t base = static_cast<size_t>(p) * plane_stride + start;
      if (base + qw > total) return RTN_PAR;
      for (size_t k = 0; k < qw; ++k)
        if (best < 0 || samples[base + k] < best) best = samples[base + k];
    }
  } else {
    const size_t n = qw * static_cast<size_t>(line.getSpp());
    if (start + n > total) return RTN_PAR;
    for (size_t k = 0; k < n; ++k)
      if (best < 0 || samples[start + k] < best) best = samples[start + k];
  }
  minimum = static_cast<long>(best);
  return RTN_OK;
}

// Moves the offset of each segment so that the darkest sample of its quarter heads for level 4.
// All four minima are read before an offset is changed, so an unusable line leaves the record as
// it was.
RTN CAdjustLight::adjust_offset_side(CImg& line, tagADJUSTINFO& r, bool front) {
  long minima[4];
  for (long i = 0; i < 4; ++i) {
    // The back sensor is mirrored: its segment i sees quarter 3 - i.
    const RTN q = QuarterMinimum(line, front ? i : 3 - i, minima[i]);
    if (q != RTN_OK) return q;
  }
  const long g = AdjustLightData_GetGain(r, front);
  for (long i = 0; i < 4; ++i) {
    const double m = static_cast<double>(minima[i]);
    const long o = AdjustLightData_GetOffset(r, i, front);
    long c;
    if (m_model == 1) {
      // The gain of model 1 is linear, g / 21 + 0.5. With g = 0, offset 102 and minimum 20, the
      // correction is 1128.2 * 16 / 256 = 70.5, which leaves 31.
      c = static_cast<long>(std::trunc(o - (1100.0 / ((g / 21.0 + 0.5) * 1.95)) * ((m - 4.0) / 256.0)));
    } else {
      // Here the gain comes from the decibel table. With g = 0, offset 102 and minimum 20, the
      // correction is 19200 / 599.04, cut to 32, which leaves 70.
      c = o - static_cast<long>(std::trunc((m - 4.0) * 1200.0 / (gain_factor(g) * 256.0 * 2.34)));
    }
    if (c < -102) c = -103;
    if (c > 102) c = 103;
    // Only the low byte is stored, so a negative offset goes in as two's complement: -5 becomes
    // 251.
    AdjustLightData_SetOffset(r, i, front, c & 0xFF);
  }
  return RTN_OK;
}

// Front comes first, and a failure there leaves the back side untouched. The back image is not
// looked at unless bDuplex is set; the level, register and gain steps follow the same pattern.
RTN CAdjustLight::adjust_offset(CImg& front, CImg& back, tagADJUSTINFO& r) {
  const RTN f = adjust_offset_side(front, r, true);
  if (f != RTN_OK || !r.bDuplex) return f;
  return adjust_offset_side(back, r, false);
}

// Stores the register, maximum and minimum of each colour, then keeps the separated line itself,
// because the per-pixel decision needs more than the extremes. The levels are written before
// ColorToRGB can fail on an image of more than one line.
RTN CAdjustLight::measure_level_side(int which, CImg& line, int side) {
  if (line.isNull() || line.getSpp() != 3 || line.getBps() != 16) return RTN_PAR;
  for (long c = 0; c < 3; ++c) {
    PlaneRun run;
    if (!plane_run(line, c, true, run)) return RTN_PAR;
    int64_t lo, hi;
    min_max(run, lo, hi);
    m_levels[which].v[side][c][0] = m_current[c];
    m_levels[which].v[side][c][1] = hi;
    m_levels[which].v[side][c][2] = lo;
  }
  CImg* planes = &m_planes[which][3 * side];
  return ColorToRGB(line, planes[0], planes[1], planes[2]);
}

RTN CAdjustLight::measure_level(int which, CImg& front, CImg& back, tagADJUSTINFO& r) {
  if (front.getSpp() != 3 || (r.bDuplex && back.getSpp() != 3)) return RTN_PAR;
  const RTN f = measure_level_side(which, front, 0);
  if (f != RTN_OK || !r.bDuplex) return f;
  return measure_level_side(which, back, 1);
}

// Splits a one-line image into three single-colour images of the same depth. The source must have
// three samples per pixel, which measure_level_side checks beforehand.
RTN CAdjustLight::ColorToRGB(CImg& line, CImg& r, CImg& g, CImg& b) {
  if (line.getHeight() != 1) return RTN_PAR;
  CImg* out[3] = {&r, &g, &b};
  const size_t sample = static_cast<size_t>((line.getBps() + 7) / 8);
  const size_t width = static_cast<size_t>(line.getWidth());
  for (long c = 0; c < 3; ++c) {
    if (!out[c]->createImg(line.getWidth(), 1, line.getBps(), 1, ORDER_PIXEL)) return RTN_PAR;
    if (out[c]->isNull() || line.isNull()) return RTN_MEM;
    if (line.getOrder() == ORDER_LINE) {
      const size_t offset = static_cast<size_t>(c * line.getSync());
      if (offset + width * sample > line.getImageSize()) return RTN_PAR;
      std::memcpy(out[c]->getPtr(), line.getPtr() + offset, width * sample);
    } else {
      const size_t spp = static_cast<size_t>(line.getSpp());
      if (width * spp * sample > line.getImageSize()) return RTN_PAR;
      for (size_t k = 0; k < width; ++k)
        std::memcpy(out[c]->getPtr() + k * sample, line.getPtr() + (k * spp + static_cast<size_t>(c)) * sample,
                    sample);
    }
  }
  return RTN_OK;
}

// Fits a line through two responses above the dark level e, c at register a and d at register b,
// and returns the factor on b that reaches a third of f percent of g, less e. For a = 150, b =
// 450, c = 40, d = 70, e = 10, f = 95, g = 192 the intercept is 15 and the goal (182 - 10) / 3 =
// 57, so the rate is (57 - 15) / 45, about 0.93.
double CAdjustLight::DecideTargetRegister_for_KroffGrayProc::GetRate(int64_t a, int64_t b, int64_t c, int64_t d,
                                                                      int64_t e, int64_t f, int64_t g) {
  double h = static_cast<double>(d - e);
  double l = 0.0;
  if (a != b) {
    l = (static_cast<double>(a) * h - static_cast<double>(c - e) * static_cast<double>(b)) /
        static_cast<double>(a - b);
    h -= l;
  }
  // A pixel whose response does not change with the register would divide by zero, so it gets rate
  // 0.
  if (h == 0.0) return 0.0;
  return (static_cast<double>((f * g / 100 - e) / 3) - l) / h;
}

// Solves each colour from its line maxima when ScanMode is 2 or a light source is set, and
// otherwise pixel by pixel from the stored planes. Both ways end in the same scaling to the
// resolution's limit.
RTN CAdjustLight::decide_registers_side(tagADJUSTINFO& r, int side) {
  const bool front = side == 0;
  const uint32_t source = front ? r.FrontLightSorce : r.BackLightSorce;
  const long T = target();
  int64_t registers[3];
  const auto& dark = m_levels[LEVEL_SENSOR_DARK].v[side];
  const auto& saturation = m_levels[LEVEL_SATURATION].v[side];
  const auto& light_dark = m_levels[LEVEL_LIGHT_DARK].v[side];
  const auto& reference = m_levels[LEVEL_REFERENCE].v[side];
  if (r.ScanMode == 2 || source != 0) {
    long rate = 95;
    if (r.ScanMode == 1) rate = light_source_drop_out(source) ? 95 : light_source_emphasis(source) ? 47 : 31;
    const int64_t h = std::max({dark[0][2], dark[1][2], dark[2][2]});
    const int64_t e = std::min({saturation[0][1], saturation[1][1], saturation[2][1]});
    // The goal lies rate percent of the way from the highest dark minimum to the lowest saturation
    // maximum. With 10, 250 and 95 it is 238, which the cap below lowers to 182 for a target of
    // 192.
    int64_t t = h + (e - h) * rate / 100;
    if (r.ScanMode == 2 || (r.ScanMode == 1 && light_source_drop_out(source))) t = std::min<int64_t>(t, 95 * T / 100);
    else if (r.ScanMode == 1 && light_source_emphasis(source)) t = std::min<int64_t>(t, 50 * T / 100);
    for (int c = 0; c < 3; ++c) {
      const int64_t Lr = light_dark[c][0], Lm = light_dark[c][1], Rr = reference[c][0], Rm = reference[c][1];
      // Inverts the line through the two measured points. Maxima of 40 at register 150 and 100 at
      // 450, with t = 182, give -50 + 910 = 860. Equal maxima have no slope and give 0.
      registers[c] = Rm == Lm ? 0 : (Rm * Lr - Rr * Lm) / (Rm - Lm) + (Lr - Rr) * t / (Lm - Rm);
      m_decided.v[side][c][0] = registers[c];
      m_decided.v[side][c][1] = t;
    }
  } else {
    CImg* ld = &m_planes[LEVEL_LIGHT_DARK][3 * side];
    CImg* ref = &m_planes[LEVEL_REFERENCE][3 * side];
    CImg* sd = &m_planes[LEVEL_SENSOR_DARK][3 * side];
    const long n = ld[0].isNull() ? 0 : ld[0].getWidth();
    if (n <= 0) return RTN_SEQ;
    for (int c = 0; c < 3; ++c) {
      const long count = std::min({n, ld[c].getWidth(), ref[c].getWidth(), sd[c].getWidth()});
      if (count <= 0 || ld[c].getBps() != 16 || ref[c].getBps() != 16 || sd[c].getBps() != 16) return RTN_SEQ;
      const auto* lp = reinterpret_cast<const uint16_t*>(ld[c].getPtr());
      const auto* rp = reinterpret_cast<const uint16_t*>(ref[c].getPtr());
      const auto* dp = reinterpret_cast<const uint16_t*>(sd[c].getPtr());
      const int64_t Lr = light_dark[c][0], Rr = reference[c][0];
      double rate = 0.0;
      for (long k = 0; k < count; ++k) {
        const double v = DecideTargetRegister_for_KroffGrayProc::GetRate(Lr, Rr, lp[k], rp[k], dp[k], 95, T);
        // The lowest rate wins, so the pixel with the strongest response decides and the others
        // stay below their goal.
        rate = k == 0 ? v : std::min(rate, v);
      }
      registers[c] = static_cast<int64_t>(std::trunc(static_cast<double>(Rr) * rate));
      m_decided.v[side][c][0] = registers[c];
    }
  }
  const long limit = ResolutionConstants(static_cast<long>(r.lXResolution)).limit;
  if (limit == 0) return RTN_SEQ;
  const int64_t M = std::max({registers[0], registers[1], registers[2]});
  // All three are scaled by the same factor to keep their ratio: with limit 686, registers 860 and
  // 430 become 686 and 343.
  if (M > limit)
    for (int64_t& reg : registers) reg = reg * limit / M;
  tagADJUSTDATA& d = AdjustLightData_Side(r, front);
  d.RedLED = static_cast<uint16_t>(registers[0]);
  d.GreenLED = static_cast<uint16_t>(registers[1]);
  d.BlueLED = static_cast<uint16_t>(registers[2]);
  return RTN_OK;
}

RTN CAdjustLight::decide_registers(tagADJUSTINFO& r) {
  const RTN f = decide_registers_side(r, 0);
  if (f != RTN_OK || !r.bDuplex) return f;
  return decide_registers_side(r, 1);
}

RTN CAdjustLight::adjust_gain_side(CImg& line, tagADJUSTINFO& r, bool front) {
  bool ok = false;
  const int64_t m = line_maximum(line, ok);
  if (!ok) return RTN_PAR;
  const long g = AdjustLightData_GetGain(r, front);
  const long T = target();
  long gain;
  if (m_model == 1) {
    if (m == 0) return RTN_PAR;
    // Solves the linear gain for the target 154: from g = 0, a maximum of 100 gives (0.77 - 0.5) *
    // 21 = 5.67, so code 5.
    gain = static_cast<long>(std::trunc(((g / 21.0 + 0.5) * T / static_cast<double>(m) - 0.5) * 21.0));
  } else {
    // Takes the current gain out of the maximum, then tries all codes for the one that comes
    // closest below the target. With p = 100 and target 192, code 7 gives 190 and code 8 gives
    // 209, so 7 is kept. If p already reaches the target, the code stays 0.
    const int64_t p = static_cast<int64_t>(std::trunc(static_cast<double>(m) / gain_factor(g)));
    int64_t best = std::llabs(T - p);
    gain = 0;
    for (long i = 0; i < 16; ++i) {
      const int64_t v = static_cast<int64_t>(std::trunc(gain_factor(i) * static_cast<double>(p)));
      if (v < T && T - v < best) {
        best = T - v;
        gain = i;
      }
    }
  }
  AdjustLightData_SetGain(r, front, std::clamp<long>(gain, 0, 15));
  return RTN_OK;
}

RTN CAdjustLight::adjust_gain(CImg& front, CImg& back, tagADJUSTINFO& r) {
  const RTN f = adjust_gain_side(front, r, true);
  if (f != RTN_OK || !r.bDuplex) return f;
  return adjust_gain_side(back, r, false);
}

// Sources 1 to 3 keep only red, green or blue, and 4 to 6 switch off just that colour. Other
// values keep all three registers.
void CAdjustLight::mask_light_source(tagADJUSTINFO& r, bool front) {
  tagADJUSTDATA& d = AdjustLightData_Side(r, front);
  switch (front ? r.FrontLightSorce : r.BackLightSorce) {
    case 1: d.GreenLED = d.BlueLED = 0; break;
    case 2: d.RedLED = d.BlueLED = 0; break;
    case 3: d.RedLED = d.GreenLED = 0; break;
    case 4: d.RedLED = 0; break;
    case 5: d.GreenLED = 0; break;
    case 6: d.BlueLED = 0; break;
    default: break;
  }
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel

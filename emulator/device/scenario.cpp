/*
 * Turns scenario text into a Scenario, one line at a time. parse_scenario strips comments,
 * split_words cuts the line into words, and a LineParser made for that line collects the key=value
 * pairs and passes them to the handler of the directive. Handlers change the shared Scenario
 * directly: identity values overwrite earlier ones, while sheets and faults are appended, so line
 * order matters. Nothing is thrown for bad input; messages with line numbers gather in
 * Scenario::errors and parsing goes on, so a caller has to look there.
 */
#include "emulator/device/scenario.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "emulator/device/device_model.h"

namespace emu {
namespace {

// Splits a line into words; "..." keeps blanks inside a value.
std::vector<std::string> split_words(const std::string& line) {
  // The flag any records that a word has begun even if it has no characters yet, so "" yields an
  // empty word. Quotes are dropped wherever they stand: product="VK A" becomes the single word
  // product=VK A. Treating '\r' as a blank lets text with CRLF line ends parse too.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') { quoted = !quoted; any = true; continue; }
    if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
      continue;
    }
    word += c;
    any = true;
  }
  if (any) words.push_back(word);
  return words;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so 0x28 is 40 and 010 is 8. The
// whole text must be used up, and out keeps its value on failure, which lets callers preset a
// default.
bool to_long(const std::string& text, long long& out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but never clears it, so an older error would otherwise look
  // like a failure here.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

bool to_double(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0') return false;
  out = v;
  return true;
}

struct FaultName {
  const char* name;
  FaultKind kind;
};
// The names fault() accepts for its kind key. They match the enumerators except "short", which
// stands for short_transfer. A new FaultKind needs an entry here before a scenario can use it.
const FaultName kFaultNames[] = {
    {"stall", FaultKind::stall}, {"timeout", FaultKind::timeout},
    {"short", FaultKind::short_transfer}, {"disconnect", FaultKind::disconnect},
    {"busy", FaultKind::busy}, {"device_error", FaultKind::device_error},
    {"fail_open", FaultKind::fail_open}, {"fail_claim", FaultKind::fail_claim},
    {"sense", FaultKind::sense}, {"scsi_busy", FaultKind::scsi_busy},
    {"stop_key", FaultKind::stop_key}, {"jpeg_width", FaultKind::jpeg_width},
    {"truncated", FaultKind::truncated}, {"no_restart", FaultKind::no_restart},
    {"segment_length", FaultKind::segment_length}, {"residue", FaultKind::residue},
    {"zero_resolution", FaultKind::zero_resolution}, {"huge_log_size", FaultKind::huge_log_size},
    {"log_length", FaultKind::log_length}, {"refused", FaultKind::refused},
    {"short_grant", FaultKind::short_grant}, {"slow", FaultKind::slow},
};

// The result is an int because FaultSpec stores its phase that way.
bool phase_by_name(const std::string& name, int& out) {
  static const std::map<std::string, Phase> phases = {
      {"command", Phase::command}, {"data_out", Phase::data_out},
      {"data_in", Phase::data_in}, {"status", Phase::status}};
  auto it = phases.find(name);
  if (it == phases.end()) return false;
  out = static_cast<int>(it->second);
  return true;
}

// Absolute paths and an empty base leave the path as it is. An empty path stays empty instead of
// turning into the bare directory.
std::string join_path(const std::string& base, const std::string& path) {
  if (path.empty() || path[0] == '/' || base.empty()) return path;
  return base + "/" + path;
}

// Lives for one line only. It holds references to the scenario and the base directory, so both
// must outlive it.
class LineParser {
 public:
  LineParser(Scenario& s, const std::string& base, int line_no) : s_(s), base_(base), line_(line_no) {}

  // Needs at least one word, which parse_scenario ensures by skipping empty lines. One malformed
  // word drops the whole line before a handler runs. A key given twice keeps its last value.
  void parse(const std::vector<std::string>& words) {
    const std::string& what = words[0];
    std::map<std::string, std::string> kv;
    for (size_t i = 1; i < words.size(); ++i) {
      size_t eq = words[i].find('=');
      if (eq == std::string::npos) {
        // Lets "profile simulated" stand for "profile name=simulated"; a bare word is accepted
        // nowhere else.
        if (what == "profile" && i == 1) { kv["name"] = words[i]; continue; }
        error("expected key=value, got '" + words[i] + "'");
        return;
      }
      // The split is at the first '=', so a value may contain further ones.
      kv[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    if (what == "profile") profile(kv);
    else if (what == "identity" || what == "device") identity(kv);
    else if (what == "sheets") sheets(kv);
    else if (what == "fault") fault(kv);
    else if (what == "stop_sense") stop_sense(kv);
    else error("unknown directive '" + what + "'");
  }

 private:
  void error(const std::string& text) {
    s_.errors.push_back("scenario line " + std::to_string(line_) + ": " + text);
  }
  // False means either that the key is absent, which is silent, or that its value is bad, which is
  // reported. In both cases out is unchanged. The bounds are inclusive.
  bool number(const std::map<std::string, std::string>& kv, const char* key, long long& out,
              long long lo, long long hi) {
    auto it = kv.find(key);
    if (it == kv.end()) return false;
    long long v = 0;
    if (!to_long(it->second, v) || v < lo || v > hi) {
      error(std::string("bad value for ") + key + ": '" + it->second + "'");
      return false;
    }
    out = v;
    return true;
  }
  // The cast does not check the range itself, so lo and hi must fit the type of the field.
  template <typename T>
  void set_number(const std::map<std::string, std::string>& kv, const char* key, T& field,
                  long long lo, long long hi) {
    long long v = 0;
    if (number(kv, key, v, lo, hi)) field = static_cast<T>(v);
  }
  // Only reports; the caller still applies the keys it knows. Each handler has to list every key
  // it reads, or a valid key would be applied and reported as unknown at once.
  void unknown_keys(const std::map<std::string, std::string>& kv, std::initializer_list<const char*> known) {
    for (const auto& p : kv) {
      bool ok = false;
      for (const char* k : known) ok = ok || p.first == k;
      if (!ok) error("unknown key '" + p.first + "'");
    }
  }

  void profile(const std::map<std::string, std::string>& kv) {
    unknown_keys(kv, {"name"});
    auto it = kv.find("name");
    if (it == kv.end()) { error("profile needs a name"); return; }
    if (it->second == "simulated") {
      // This overwrites a product set by an earlier identity line; an identity line after the
      // profile replaces it in turn.
      s_.simulated = true;
      s_.identity.product = "VK-SIM";
    } else if (it->second == "default") {
      s_.simulated = false;
    } else {
      error("unknown profile '" + it->second + "'");
    }
  }

  void identity(const std::map<std::string, std::string>& kv) {
    unknown_keys(kv, {"vendor", "product", "revision", "serial", "basic_x", "basic_y", "window_width",
                      "window_length", "real_width", "log_size", "flatbed", "wireless", "mud",
                      "min_resolution", "max_resolution", "paper_counter", "roller_counter"});
    Identity& id = s_.identity;
    // A text that is too long is refused, not cut, and the field keeps its former value. The
    // limits 8, 16 and 4 for vendor, product and revision are the field widths of standard SCSI
    // INQUIRY data.
    auto text = [&](const char* key, std::string& field, size_t max) {
      auto it = kv.find(key);
      if (it == kv.end()) return;
      if (it->second.size() > max) { error(std::string(key) + " longer than its field"); return; }
      field = it->second;
    };
    text("vendor", id.vendor, 8);
    text("product", id.product, 16);
    text("revision", id.revision, 4);
    text("serial", id.serial, 16);
    set_number(kv, "basic_x", id.basic_xdpi, 0, 32767);
    set_number(kv, "basic_y", id.basic_ydpi, 0, 32767);
    set_number(kv, "window_width", id.window_width, 0, 0x7FFFFFFF);
    set_number(kv, "window_length", id.window_length, 0, 0x7FFFFFFF);
    set_number(kv, "real_width", id.real_window_width, 0, 0x7FFFFFFF);
    set_number(kv, "log_size", id.log_size, 0, 0xFFFFFFFFLL);
    set_number(kv, "mud", id.mud, 1, 32767);
    set_number(kv, "min_resolution", id.min_resolution, 1, 65535);
    set_number(kv, "max_resolution", id.max_resolution, 1, 65535);
    set_number(kv, "paper_counter", id.paper_counter, 0, 0x7FFFFFFF);
    set_number(kv, "roller_counter", id.roller_counter, 0, 0x7FFFFFFF);
    long long flag = 0;
    if (number(kv, "flatbed", flag, 0, 1)) id.flatbed = flag != 0;
    if (number(kv, "wireless", flag, 0, 1)) id.wireless = flag != 0;
  }

  // Builds one SheetSpec from the defaults and the given keys, then appends count copies. Several
  // sheets lines therefore queue up in the order they are written. An error in a key does not keep
  // the sheets from being added.
  void sheets(const std::map<std::string, std::string>& kv) {
    unknown_keys(kv, {"count", "size", "content", "skew", "backing", "doublefeed", "front", "back",
                      "front_dpi", "back_dpi", "info_polls", "eject_polls", "not_ready_reads", "unknown",
                      "colour_gap", "show_through"});
    SheetSpec sheet;
    long long count = 1;
    // The result can be ignored: a missing or bad count leaves the 1 set above. A count of 0 is
    // valid and adds no sheets.
    number(kv, "count", count, 0, 10000);
    auto it = kv.find("size");
    // paper_size leaves both dimensions alone when it fails, so an unknown size falls back to the
    // default paper.
    if (it != kv.end() && !paper_size(it->second, sheet.width_1200, sheet.length_1200))
      error("unknown paper size '" + it->second + "'");
    it = kv.find("content");
    if (it != kv.end()) {
      if (it->second == "color") sheet.content = Content::color;
      else if (it->second == "gray") sheet.content = Content::gray;
      else if (it->second == "bw") sheet.content = Content::bw;
      else if (it->second == "blank") sheet.content = Content::blank;
      else if (it->second == "ruled") sheet.content = Content::ruled;
      else error("unknown content '" + it->second + "'");
    }
    it = kv.find("skew");
    if (it != kv.end() && (!to_double(it->second, sheet.skew_degrees) || sheet.skew_degrees < -20 ||
                           sheet.skew_degrees > 20))
      error("skew must be a number of degrees in -20..20");
    it = kv.find("colour_gap");
    if (it != kv.end() && (!to_double(it->second, sheet.colour_gap_lines) || sheet.colour_gap_lines < 0 ||
                           sheet.colour_gap_lines > 0.5))
      error("colour_gap must be a number of lines in 0..0.5");
    it = kv.find("backing");
    if (it != kv.end()) {
      if (it->second == "dark") sheet.dark_backing = true;
      else if (it->second != "light") error("backing is light or dark");
    }
    long long flag = 0;
    if (number(kv, "doublefeed", flag, 0, 1)) sheet.double_feed = flag != 0;
    it = kv.find("front");
    if (it != kv.end()) sheet.front_pnm = join_path(base_, it->second);
    it = kv.find("back");
    if (it != kv.end()) sheet.back_pnm = join_path(base_, it->second);
    set_number(kv, "front_dpi", sheet.front_pnm_dpi, 1, 4800);
    set_number(kv, "back_dpi", sheet.back_pnm_dpi, 1, 4800);
    // The word for an endless count differs by key: eject_polls=never stores kForever, while
    // eject_polls=always is taken for a number and reported as bad.
    polls(kv, "info_polls", "always", sheet.info_polls);
    polls(kv, "eject_polls", "never", sheet.eject_polls);
    set_number(kv, "not_ready_reads", sheet.not_ready_reads, 0, 1000000);
    set_number(kv, "show_through", sheet.show_through_percent, 0, 50);
    it = kv.find("unknown");
    if (it != kv.end()) {
      sheet.unknown_width = it->second == "width" || it->second == "both";
      sheet.unknown_length = it->second == "length" || it->second == "both";
      if (!sheet.unknown_width && !sheet.unknown_length) error("unknown is width, length or both");
    }
    for (long long i = 0; i < count; ++i) s_.sheets.push_back(sheet);
  }

  // A count of polls, or the word for "every poll".
  void polls(const std::map<std::string, std::string>& kv, const char* key, const char* forever, uint32_t& field) {
    auto it = kv.find(key);
    if (it == kv.end()) return;
    if (it->second == forever) field = SheetSpec::kForever;
    else set_number(kv, key, field, 0, 1000000);
  }

  // A fault is dropped if its kind is unknown, or if kind=sense comes without a known sense. Other
  // bad values are reported, and the fault is still added with the defaults for those fields.
  void fault(const std::map<std::string, std::string>& kv) {
    unknown_keys(kv, {"kind", "op", "type", "qualifier", "sheet", "chunk", "nth", "phase", "times", "length",
                      "code", "delay", "sense", "text"});
    FaultSpec f;
    auto it = kv.find("kind");
    bool found = false;
    if (it != kv.end())
      for (const auto& n : kFaultNames)
        if (it->second == n.name) { f.kind = n.kind; found = true; }
    if (!found) { error("fault needs a known kind"); return; }
    long long v = 0;
    // These selectors are optionals that stay empty when the key is absent, so each value goes
    // through v and is assigned only on success.
    if (number(kv, "op", v, 0, 255)) f.op = static_cast<uint8_t>(v);
    if (number(kv, "type", v, 0, 255)) f.type = static_cast<uint8_t>(v);
    if (number(kv, "sheet", v, 1, 1000000)) f.sheet = static_cast<uint32_t>(v);
    if (number(kv, "chunk", v, 1, 1000000)) f.chunk = static_cast<uint32_t>(v);
    if (number(kv, "qualifier", v, 0, 65535)) f.qualifier = static_cast<uint16_t>(v);
    if (number(kv, "nth", v, 1, 1000000)) f.nth = static_cast<uint32_t>(v);
    set_number(kv, "delay", f.delay_ms, 0, 3600000);
    set_number(kv, "times", f.times, 0, 1000000);
    set_number(kv, "length", f.length, 0, 1 << 30);
    set_number(kv, "code", f.code, 0, 127);
    it = kv.find("phase");
    if (it != kv.end()) {
      int p = 0;
      if (phase_by_name(it->second, p)) f.phase = p;
      else error("unknown phase '" + it->second + "'");
    }
    // The sense key is read for this kind only; with another kind it is accepted but has no
    // effect.
    if (f.kind == FaultKind::sense) {
      it = kv.find("sense");
      std::optional<Sense> s = it == kv.end() ? std::nullopt : sense_by_name(it->second);
      if (!s) { error("fault kind=sense needs a known sense"); return; }
      f.sense = *s;
    }
    // Must follow the assignment of f.sense, which would otherwise replace this text with the one
    // from the sense table. The limit of 31 is the most that encode_sense copies.
    it = kv.find("text");
    if (it != kv.end()) {
      if (it->second.size() > 31) error("text longer than 31 characters");
      else f.sense.text = it->second;
    }
    s_.faults.push_back(f);
  }

  void stop_sense(const std::map<std::string, std::string>& kv) {
    unknown_keys(kv, {"sense"});
    auto it = kv.find("sense");
    std::optional<Sense> s = it == kv.end() ? std::nullopt : sense_by_name(it->second);
    if (!s) { error("stop_sense needs a known sense"); return; }
    s_.stop_batch_sense = *s;
  }

  Scenario& s_;
  const std::string& base_;
  int line_;
};

}  // namespace

// Dereferences the lookup without a check, so the sense table must keep an entry called "nopaper".
Scenario::Scenario() { stop_batch_sense = *sense_by_name("nopaper"); }

// Tries the lower-case names first, then two numbers around the first 'x'. Letter is 8.5 by 11
// inches, which gives 8.5 * 1200 = 10200 and 11 * 1200 = 13200, the same as "10200x13200". The
// outputs are written only on success.
bool paper_size(const std::string& name, int32_t& width_1200, int32_t& length_1200) {
  static const std::map<std::string, std::pair<int32_t, int32_t>> sizes = {
      {"a4", {9921, 14031}}, {"letter", {10200, 13200}}, {"legal", {10200, 16800}},
      {"a5", {6992, 9921}},  {"b5", {8598, 12142}},      {"a6", {4960, 6992}}};
  auto it = sizes.find(name);
  if (it != sizes.end()) {
    width_1200 = it->second.first;
    length_1200 = it->second.second;
    return true;
  }
  size_t x = name.find('x');
  if (x == std::string::npos) return false;
  long long w = 0, l = 0;
  // Each side is at least 48 units, or 0.04 inch. A hexadecimal width cannot be given:
  // "0x2800x3000" splits at its first 'x', leaving a width of 0, which fails this check.
  if (!to_long(name.substr(0, x), w) || !to_long(name.substr(x + 1), l) || w < 48 || l < 48 || w > 100000 ||
      l > 400000)
    return false;
  width_1200 = static_cast<int32_t>(w);
  length_1200 = static_cast<int32_t>(l);
  return true;
}

Scenario parse_scenario(const std::string& text, const std::string& base_dir) {
  Scenario s;
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so that the numbers in error messages
    // match the text.
    ++line_no;
    size_t hash = line.find('#');
    // A '#' starts a comment only if no quote comes before it; without a quote, find returns npos,
    // which is greater than any position. A line with an earlier quote is kept whole, so a '#'
    // inside a quoted value survives.
    if (hash != std::string::npos && line.find('"') > hash) line.erase(hash);
    std::vector<std::string> words = split_words(line);
    if (words.empty()) continue;
    LineParser(s, base_dir, line_no).parse(words);
  }
  return s;
}

}  // namespace emu

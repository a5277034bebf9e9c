// Trains the two compiled-in character dictionaries of the direction library
// from fonts and writes them as C++ sources, together with a small set of
// glyphs at an untrained size for the recognition tests.
//
//   tqd_dictgen <manifest> <output root>
//
// The manifest (tools/tqd_dictgen.manifest) names the font files by role and
// the kanji frequency list; the sources are written under the output root
// as they lie in the repository. Build and run through tools/tqd_dictgen.sh.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "tools/tqd_jis.h"
#include "tqd/recognise/direction_feature.h"

namespace {

constexpr int kDims = 24;
constexpr int kFeat = 64;
constexpr double kFixedPoint = 4096.0;
// Scale of the projected space per dictionary: the mean L1 distance of a
// training sample to its category's reference. The Japanese path scores a
// piece only when its best distance stays below 7500 and the runner-up
// orientation lies more than 1000 further; the English path counts 10000 and
// more as no match.
struct Scale {
  double own_distance;
  int mask_margin;  // widening of each sample's value before levels are ruled out
};
constexpr Scale kEnglishScale = {2000.0, 300};
constexpr Scale kJapaneseScale = {5000.0, 600};
constexpr int kTestSize = 30;  // not among the training sizes

// Sizes, renderings and basis of one dictionary's training. The Japanese
// dictionary keeps the components of its own faces for all but latin_dims
// of its projection, and gives those to what tells the proportional Latin
// faces' letters and digits apart, so that they neither crowd the kanji out of
// the projection nor are read through components that cannot separate them.
struct Training {
  std::vector<int> own_sizes;    // faces of the dictionary's own role
  std::vector<int> latin_sizes;  // proportional Latin faces
  int latin_dims;
};
const Training kEnglishTraining = {{20, 26, 34, 44, 56}, {20, 26, 34, 44, 56}, 0};
const Training kJapaneseTraining = {{20, 23, 26, 34, 38, 44, 56}, {20, 22, 24, 27, 32, 36, 40, 44}, 3};
const std::vector<int> kThresholds = {80, 170};
const std::vector<int> kOffsets = {0, 32};  // 1/64 pixel

constexpr int kLevel2Kanji = 543;

struct Glyph {
  int w = 0, h = 0;
  std::vector<uint8_t> bits;  // rows of (w + 7) / 8 bytes
};

uint32_t decode(iconv_t cd, uint16_t code) { return unicode_of_jis(cd, code); }

// Calls take(line) for each line of the file that is neither empty nor a
// comment; a file that cannot be read ends the program.
template <typename Take>
void for_each_line(const std::string& path, Take take) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') take(line);
}

// Rank of a kanji for the level-2 choice: its frequency rank (the F field
// of the kanjidic list) when it has one, then the Jinmeiyo kanji (grades 9
// and 10), then the rest; code order within each.
struct KanjiRank {
  int group = 2;
  int frequency = 0;
};

std::map<uint16_t, KanjiRank> kanji_ranks(const std::string& path) {
  std::map<uint16_t, KanjiRank> ranks;
  for_each_line(path, [&ranks](const std::string& line) {
    std::istringstream fields(line);
    std::string kanji, jis, field;
    fields >> kanji >> jis;
    KanjiRank rank;
    while (fields >> field) {
      if (field.size() > 1 && field[0] == 'F' && std::isdigit(static_cast<unsigned char>(field[1]))) {
        rank.group = 0;
        rank.frequency = std::stoi(field.substr(1));
      } else if ((field == "G9" || field == "G10") && rank.group > 1) {
        rank.group = 1;
      }
    }
    ranks[static_cast<uint16_t>(std::stoi(jis, nullptr, 16))] = rank;
  });
  return ranks;
}

std::vector<uint16_t> japanese_codes(iconv_t cd, const std::map<uint16_t, KanjiRank>& ranks) {
  std::vector<uint16_t> codes;
  auto excluded = [](uint16_t c) {
    return c == 0x2121 || (c >= 0x223A && c <= 0x2241) || (c >= 0x224A && c <= 0x2250) ||
           (c >= 0x225C && c <= 0x2269);
  };
  for (int row = 0x21; row <= 0x27; ++row)
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      const uint16_t c = static_cast<uint16_t>(row << 8 | cell);
      if (decode(cd, c) && !excluded(c)) codes.push_back(c);
    }
  for (int row = 0x30; row <= 0x4F; ++row)
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      const uint16_t c = static_cast<uint16_t>(row << 8 | cell);
      if (decode(cd, c)) codes.push_back(c);
    }
  std::vector<uint16_t> level2;
  for (int row = 0x50; row <= 0x74; ++row)
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      const uint16_t c = static_cast<uint16_t>(row << 8 | cell);
      if (decode(cd, c)) level2.push_back(c);
    }
  auto rank_of = [&ranks](uint16_t c) {
    const auto it = ranks.find(c);
    return it == ranks.end() ? KanjiRank{} : it->second;
  };
  std::stable_sort(level2.begin(), level2.end(), [&](uint16_t a, uint16_t b) {
    const KanjiRank ra = rank_of(a), rb = rank_of(b);
    return ra.group != rb.group ? ra.group < rb.group : ra.frequency < rb.frequency;
  });
  int ranked = 0;
  for (int i = 0; i < kLevel2Kanji && i < static_cast<int>(level2.size()); ++i)
    ranked += rank_of(level2[i]).group == 0;
  std::fprintf(stderr, "level-2 kanji: %d of %d chosen by frequency rank\n", ranked, kLevel2Kanji);
  level2.resize(std::min<size_t>(level2.size(), kLevel2Kanji));
  std::sort(level2.begin(), level2.end());
  codes.insert(codes.end(), level2.begin(), level2.end());
  return codes;
}

std::vector<uint16_t> english_codes(iconv_t cd) {
  std::set<uint16_t> codes = {
      // row 0x21
      0x2124, 0x2125, 0x2127, 0x2129, 0x212A, 0x2130, 0x2132, 0x2141, 0x2143, 0x2144, 0x2146,
      0x2148, 0x2149, 0x214A, 0x214B, 0x214E, 0x214F, 0x2150, 0x2151, 0x2152, 0x2153, 0x2154,
      0x2155, 0x215C, 0x215F, 0x2160, 0x2161, 0x216B, 0x2173, 0x2174, 0x2176, 0x2178, 0x2128,
      0x2147, 0x216E, 0x216F, 0x2171, 0x2172, 0x2175, 0x2177,
      // row 0x22
      0x2235, 0x2242, 0x2243, 0x2244, 0x2270, 0x2278, 0x2229, 0x2272, 0x2273, 0x2275, 0x2276,
      0x2277, 0x2279};
  for (int c = 0x2330; c <= 0x2339; ++c) codes.insert(static_cast<uint16_t>(c));
  for (int c = 0x2341; c <= 0x235A; ++c) codes.insert(static_cast<uint16_t>(c));
  for (int c = 0x2361; c <= 0x237A; ++c) codes.insert(static_cast<uint16_t>(c));
  const std::set<uint16_t> left_out = {0x2627, 0x2629, 0x2636, 0x2727, 0x2757, 0x2728, 0x2758};
  for (int c = 0x2621; c <= 0x2638; ++c) codes.insert(static_cast<uint16_t>(c));
  for (int c = 0x2641; c <= 0x2658; ++c) codes.insert(static_cast<uint16_t>(c));
  for (int c = 0x2721; c <= 0x2741; ++c) codes.insert(static_cast<uint16_t>(c));
  for (int c = 0x2751; c <= 0x2771; ++c) codes.insert(static_cast<uint16_t>(c));
  for (uint16_t c : left_out) codes.erase(c);
  int extended = 0;
  for (int row = 0x29; row <= 0x2B && extended < 73; ++row)
    for (int cell = 0x21; cell <= 0x7E && extended < 73; ++cell) {
      const uint16_t c = static_cast<uint16_t>(row << 8 | cell);
      const uint32_t u = decode(cd, c);
      // Visible characters only: no spaces, soft hyphen or combining marks.
      if (!u || u == 0xA0 || u == 0xAD || (u >= 0x300 && u < 0x370)) continue;
      codes.insert(c);
      ++extended;
    }
  return {codes.begin(), codes.end()};
}

uint32_t ascii_form(uint32_t u) {
  if (u >= 0xFF01 && u <= 0xFF5E) return u - 0xFEE0;
  if (u == 0xFFE5) return 0xA5;
  if (u == 0xFFE0) return 0xA2;
  if (u == 0xFFE1) return 0xA3;
  return u;
}

Glyph render(FT_Face face, uint32_t cp, int px, int dx, int threshold, bool blur) {
  Glyph g;
  FT_Set_Pixel_Sizes(face, 0, px);
  FT_Vector delta{dx, 0};
  FT_Set_Transform(face, nullptr, &delta);
  if (FT_Load_Char(face, cp, FT_LOAD_RENDER)) return g;
  const FT_Bitmap& bm = face->glyph->bitmap;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  if (w == 0 || h == 0) return g;
  std::vector<int> gray(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) gray[y * w + x] = bm.buffer[y * bm.pitch + x];
  if (blur) {
    std::vector<int> b(gray.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0, n = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) {
            const int yy = y + j, xx = x + i;
            if (yy >= 0 && yy < h && xx >= 0 && xx < w) s += gray[yy * w + xx];
            ++n;
          }
        b[y * w + x] = (gray[y * w + x] + s / n) / 2;
      }
    gray.swap(b);
  }
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (gray[y * w + x] >= threshold) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return g;
  g.w = x1 - x0 + 1;
  g.h = y1 - y0 + 1;
  const int stride = (g.w + 7) / 8;
  g.bits.assign(static_cast<size_t>(stride * g.h), 0);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      if (gray[(y + y0) * w + x + x0] >= threshold)
        g.bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return g;
}

bool feature_of(const Glyph& g, std::array<int16_t, kFeat>& f) {
  static std::vector<uint8_t> raster(71824);
  OCR_ImageInfo image{const_cast<unsigned char*>(g.bits.data()), (g.w + 7) / 8, g.w, g.h, 300};
  return tqd_get_feat(&image, 0, 0, g.w, g.h, f.data(), raster.data()) == 0;
}

// Eigenvectors of a symmetric matrix (cyclic Jacobi), sorted by eigenvalue.
void eigen(std::vector<double> a, int n, std::vector<std::vector<double>>& vectors) {
  std::vector<double> v(static_cast<size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) v[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) off += a[p * n + q] * a[p * n + q];
    if (off < 1e-18) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (std::fabs(apq) < 1e-300) continue;
        const double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a[k * n + p], akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a[p * n + k], aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = v[k * n + p], vkq = v[k * n + q];
          v[k * n + p] = c * vkp - s * vkq;
          v[k * n + q] = s * vkp + c * vkq;
        }
      }
  }
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int x, int y) { return a[x * n + x] > a[y * n + y]; });
  vectors.clear();
  for (int i : order) {
    std::vector<double> e(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) e[k] = v[k * n + i];
    vectors.push_back(e);
  }
}

struct Sample {
  int category;
  std::array<int16_t, kFeat> f;
  bool latin;  // from a proportional Latin face
};

// Mean of the features of the samples that keep() accepts, and their
// covariance about it.
template <typename Keep>
void scatter(const std::vector<Sample>& samples, Keep keep, std::vector<double>& mean,
             std::vector<double>& cov) {
  mean.assign(kFeat, 0.0);
  double n = 0;
  for (const Sample& s : samples)
    if (keep(s)) {
      n += 1;
      for (int i = 0; i < kFeat; ++i) mean[i] += s.f[i];
    }
  for (double& m : mean) m /= n;
  cov.assign(kFeat * kFeat, 0.0);
  for (const Sample& s : samples)
    if (keep(s))
      for (int i = 0; i < kFeat; ++i) {
        const double di = s.f[i] - mean[i];
        for (int k = i; k < kFeat; ++k) cov[i * kFeat + k] += di * (s.f[k] - mean[k]);
      }
  for (int i = 0; i < kFeat; ++i)
    for (int k = i; k < kFeat; ++k) cov[k * kFeat + i] = cov[i * kFeat + k] /= n;
}

// Projection basis: the principal components of all samples, or, with
// latin_dims, those of the non-Latin samples for the first components and,
// for the last latin_dims, the principal components of the samples of the
// categories the Latin faces train, within what the first ones leave.
std::vector<std::vector<double>> basis(const std::vector<Sample>& samples, int categories,
                                       int latin_dims) {
  std::vector<double> mean, cov;
  std::vector<std::vector<double>> e;
  if (latin_dims == 0) {
    scatter(samples, [](const Sample&) { return true; }, mean, cov);
    eigen(cov, kFeat, e);
    return e;
  }
  scatter(samples, [](const Sample& s) { return !s.latin; }, mean, cov);
  eigen(cov, kFeat, e);
  e.resize(static_cast<size_t>(kDims - latin_dims));
  std::vector<char> latin_category(static_cast<size_t>(categories), 0);
  for (const Sample& s : samples)
    if (s.latin) latin_category[s.category] = 1;
  scatter(samples, [&](const Sample& s) { return latin_category[s.category] != 0; }, mean, cov);
  // cov restricted to the complement of the kept components: P cov P.
  std::vector<double> p(kFeat * kFeat, 0.0), pc(kFeat * kFeat, 0.0), restricted(kFeat * kFeat, 0.0);
  for (int i = 0; i < kFeat; ++i) p[i * kFeat + i] = 1;
  for (const std::vector<double>& v : e)
    for (int i = 0; i < kFeat; ++i)
      for (int k = 0; k < kFeat; ++k) p[i * kFeat + k] -= v[i] * v[k];
  for (int i = 0; i < kFeat; ++i)
    for (int k = 0; k < kFeat; ++k)
      for (int m = 0; m < kFeat; ++m) pc[i * kFeat + k] += p[i * kFeat + m] * cov[m * kFeat + k];
  for (int i = 0; i < kFeat; ++i)
    for (int k = 0; k < kFeat; ++k)
      for (int m = 0; m < kFeat; ++m)
        restricted[i * kFeat + k] += pc[i * kFeat + m] * p[m * kFeat + k];
  std::vector<std::vector<double>> latin;
  eigen(restricted, kFeat, latin);
  e.insert(e.end(), latin.begin(), latin.begin() + latin_dims);
  return e;
}

struct Trained {
  std::vector<int16_t> matrix;  // 64 x 64
  std::vector<int16_t> centres;  // 32
  std::vector<int16_t> vectors;
  std::vector<uint32_t> masks;
};

int16_t clamp16(double x) { return static_cast<int16_t>(std::clamp(std::lround(x), -32768L, 32767L)); }

std::array<int16_t, kDims> project(const std::vector<int16_t>& m, const std::array<int16_t, kFeat>& f) {
  std::array<int16_t, kDims> v{};
  for (int j = 0; j < kDims; ++j) {
    int64_t s = 0;
    for (int i = 0; i < kFeat; ++i) s += int32_t{m[j * kFeat + i]} * f[i];
    v[j] = static_cast<int16_t>(std::clamp<int64_t>(s / 4096, -32768, 32767));
  }
  return v;
}

Trained train(const std::vector<Sample>& samples, int categories, const Scale& scale,
              int latin_dims, const char* label) {
  const size_t n = samples.size();
  std::vector<double> mean(kFeat, 0.0);
  for (const Sample& s : samples)
    for (int i = 0; i < kFeat; ++i) mean[i] += s.f[i];
  for (double& m : mean) m /= static_cast<double>(n);
  std::vector<std::vector<double>> e = basis(samples, categories, latin_dims);
  // Orient each component so that the mean feature projects positively.
  for (int j = 0; j < kDims; ++j) {
    double dot = 0;
    for (int i = 0; i < kFeat; ++i) dot += e[j][i] * mean[i];
    if (dot < 0)
      for (double& x : e[j]) x = -x;
  }

  // Gain: raw projections, their category means and the own-category spread.
  std::vector<std::array<double, kDims>> raw(n);
  double largest = 0;
  for (size_t s = 0; s < n; ++s)
    for (int j = 0; j < kDims; ++j) {
      double p = 0;
      for (int i = 0; i < kFeat; ++i) p += e[j][i] * samples[s].f[i];
      raw[s][j] = p;
      largest = std::max(largest, std::fabs(p));
    }
  std::vector<std::array<double, kDims>> cmean(static_cast<size_t>(categories));
  std::vector<int> ccount(static_cast<size_t>(categories), 0);
  for (auto& m : cmean) m.fill(0);
  for (size_t s = 0; s < n; ++s) {
    ++ccount[samples[s].category];
    for (int j = 0; j < kDims; ++j) cmean[samples[s].category][j] += raw[s][j];
  }
  for (int c = 0; c < categories; ++c)
    for (int j = 0; j < kDims; ++j) cmean[c][j] /= std::max(1, ccount[c]);
  double own = 0;
  for (size_t s = 0; s < n; ++s)
    for (int j = 0; j < kDims; ++j) own += std::fabs(raw[s][j] - cmean[samples[s].category][j]);
  own /= static_cast<double>(n);
  const double gain = std::min(scale.own_distance / own, 32000.0 / largest);
  std::fprintf(stderr, "%s: %zu samples, raw own distance %.1f, largest %.1f, gain %.4f\n", label,
               n, own, largest, gain);

  Trained t;
  t.matrix.assign(kFeat * kFeat, 0);
  for (int j = 0; j < kDims; ++j)
    for (int i = 0; i < kFeat; ++i) t.matrix[j * kFeat + i] = clamp16(e[j][i] * kFixedPoint * gain);

  std::vector<std::array<int16_t, kDims>> v(n);
  std::vector<double> centre(kDims, 0.0);
  for (size_t s = 0; s < n; ++s) {
    v[s] = project(t.matrix, samples[s].f);
    for (int j = 0; j < kDims; ++j) centre[j] += v[s][j];
  }
  t.centres.assign(32, 0);
  for (int j = 0; j < kDims; ++j) t.centres[j] = clamp16(centre[j] / static_cast<double>(n));

  std::vector<std::array<double, kDims>> sum(static_cast<size_t>(categories));
  for (auto& m : sum) m.fill(0);
  std::vector<uint32_t> allowed(static_cast<size_t>(categories), 0);
  for (size_t s = 0; s < n; ++s) {
    const int c = samples[s].category;
    for (int j = 0; j < kDims; ++j) sum[c][j] += v[s][j];
    for (int d = 0; d < 8; ++d) {
      const int lo = std::clamp((v[s][d] - scale.mask_margin - t.centres[d] + 1600) / 800, 0, 3);
      const int hi = std::clamp((v[s][d] + scale.mask_margin - t.centres[d] + 1600) / 800, 0, 3);
      for (int l = lo; l <= hi; ++l) allowed[c] |= 1u << (4 * d + l);
    }
  }
  t.vectors.assign(static_cast<size_t>(categories * kDims), 0);
  t.masks.assign(static_cast<size_t>(categories), 0);
  for (int c = 0; c < categories; ++c) {
    for (int j = 0; j < kDims; ++j)
      t.vectors[c * kDims + j] = clamp16(sum[c][j] / std::max(1, ccount[c]));
    t.masks[c] = ccount[c] ? ~allowed[c] : 0;
  }
  double dist = 0;
  for (size_t s = 0; s < n; ++s)
    for (int j = 0; j < kDims; ++j)
      dist += std::abs(v[s][j] - t.vectors[samples[s].category * kDims + j]);
  std::fprintf(stderr, "%s: mean own distance %.0f\n", label, dist / static_cast<double>(n));
  return t;
}

template <typename T>
void write_array(std::ofstream& out, const char* type, const char* name, const std::vector<T>& a,
                 int per_line, bool hex) {
  out << "const " << type << " " << name << "[" << a.size() << "] = {\n";
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % per_line == 0) out << "    ";
    char buf[32];
    if (hex)
      std::snprintf(buf, sizeof buf, "0x%X,", static_cast<unsigned>(a[i]));
    else
      std::snprintf(buf, sizeof buf, "%d,", static_cast<int>(a[i]));
    out << buf << ((i % per_line == static_cast<size_t>(per_line - 1) || i + 1 == a.size()) ? "\n" : " ");
  }
  out << "};\n\n";
}

void write_dictionary(const std::string& path, const char* ns, const Trained& t,
                      const std::vector<uint16_t>& codes, const char* header) {
  std::ofstream out(path);
  out << "// Generated by tools/tqd_dictgen.sh from fonts; do not edit.\n";
  out << "#include \"tqd/recognise/" << header << "\"\n\n";
  out << "namespace tqd::recog::" << ns << " {\n\n";
  write_array(out, "uint32_t", "masks", t.masks, 6, true);
  write_array(out, "int16_t", "centres", t.centres, 8, false);
  write_array(out, "int16_t", "matrix", t.matrix, 16, false);
  write_array(out, "uint16_t", "codes", codes, 10, true);
  write_array(out, "int16_t", "vectors", t.vectors, 12, false);
  out << "}  // namespace tqd::recog::" << ns << "\n";
}

struct FontSet {
  std::vector<FT_Face> faces;
};

struct TestGlyph {
  uint16_t code;
  Glyph g;
};

// Samples of every code from the primary faces that hold it (else the
// fallback faces), and, for the codes latin_for picks, from the Latin faces
// too, in the ASCII form of the code. The test glyphs come from the primary
// (or fallback) faces only.
std::vector<Sample> collect(const std::vector<uint16_t>& codes, iconv_t cd,
                            const std::vector<FT_Face>& primary, const std::vector<FT_Face>& fallback,
                            bool ascii, const std::vector<FT_Face>& latin, bool (*latin_for)(uint16_t),
                            const Training& training, int test_every, std::vector<TestGlyph>& tests, const char* label) {
  std::vector<Sample> samples;
  for (size_t c = 0; c < codes.size(); ++c) {
    uint32_t cp = decode(cd, codes[c]);
    if (ascii) cp = ascii_form(cp);
    std::vector<FT_Face> faces;
    for (FT_Face f : primary)
      if (FT_Get_Char_Index(f, cp)) faces.push_back(f);
    if (faces.empty())
      for (FT_Face f : fallback)
        if (FT_Get_Char_Index(f, cp)) faces.push_back(f);
    struct Source {
      FT_Face face;
      uint32_t point;
      bool latin;
    };
    std::vector<Source> sources;
    for (FT_Face f : faces) sources.push_back({f, cp, false});
    if (latin_for(codes[c])) {
      const uint32_t latin_cp = ascii_form(cp);
      for (FT_Face f : latin)
        if (std::find(faces.begin(), faces.end(), f) == faces.end() && FT_Get_Char_Index(f, latin_cp))
          sources.push_back({f, latin_cp, true});
    }
    if (sources.empty()) {
      std::fprintf(stderr, "%s: no glyph for 0x%04X (U+%04X)\n", label, codes[c], cp);
      continue;
    }
    for (const Source& source : sources)
      for (int px : source.latin ? training.latin_sizes : training.own_sizes)
        for (int th : kThresholds)
          for (int dx : kOffsets)
            for (int blur = 0; blur < 2; ++blur) {
              Glyph g = render(source.face, source.point, px, dx, th, blur != 0);
              Sample s{static_cast<int>(c), {}, source.latin};
              if (g.w > 0 && feature_of(g, s.f)) samples.push_back(s);
            }
    if (test_every > 0 && c % test_every == 0 && !faces.empty()) {
      Glyph g = render(faces[(c / test_every) % faces.size()], cp, kTestSize, 16, 128, false);
      if (g.w >= 5 || g.h >= 5) tests.push_back({codes[c], g});
    }
  }
  return samples;
}

bool latin_row(uint16_t code) { return (code >> 8) == 0x23; }
bool every_code(uint16_t) { return true; }

// The manifest's files by role.
std::map<std::string, std::vector<std::string>> read_manifest(const std::string& path) {
  std::map<std::string, std::vector<std::string>> roles;
  for_each_line(path, [&roles](const std::string& line) {
    std::istringstream fields(line);
    std::string role, file;
    fields >> role >> file;
    if (role != "package") roles[role].push_back(file);
  });
  return roles;
}

void write_tests(const std::string& path, const std::vector<TestGlyph>& jp,
                 const std::vector<TestGlyph>& en) {
  std::ofstream out(path);
  out << "// Generated by tools/tqd_dictgen.sh: glyphs of the training fonts at " << kTestSize
      << " pixels,\n// a size the dictionaries were not trained on. Rows of (w + 7) / 8 bytes in hex.\n";
  auto emit = [&](const char* name, const std::vector<TestGlyph>& list) {
    out << "const GlyphSample " << name << "[] = {\n";
    for (const TestGlyph& t : list) {
      char head[64];
      std::snprintf(head, sizeof head, "    {0x%04X, %d, %d, \"", t.code, t.g.w, t.g.h);
      out << head;
      for (uint8_t b : t.g.bits) {
        char hx[4];
        std::snprintf(hx, sizeof hx, "%02x", b);
        out << hx;
      }
      out << "\"},\n";
    }
    out << "};\n";
  };
  emit("kJapaneseGlyphs", jp);
  emit("kEnglishGlyphs", en);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tqd_dictgen <manifest> <output root>\n");
    return 2;
  }
  const auto roles = read_manifest(argv[1]);
  const std::string root = argv[2];
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return 1;
  std::map<std::string, FT_Face> opened;
  auto faces_of = [&](const char* role) {
    std::vector<FT_Face> faces;
    const auto it = roles.find(role);
    if (it == roles.end()) return faces;
    for (const std::string& file : it->second) {
      FT_Face& f = opened[file];
      if (!f && FT_New_Face(lib, file.c_str(), 0, &f)) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        std::exit(1);
      }
      faces.push_back(f);
    }
    return faces;
  };
  const std::vector<FT_Face> ipa = faces_of("japanese");
  const std::vector<FT_Face> english = faces_of("english");
  const std::vector<FT_Face> latin = faces_of("latin");
  const auto frequency = roles.find("frequency");
  if (ipa.empty() || english.empty() || frequency == roles.end()) {
    std::fprintf(stderr, "the manifest needs japanese, english and frequency entries\n");
    return 1;
  }
  iconv_t euc = iconv_open("UTF-32LE", "EUC-JP");
  iconv_t euc2004 = iconv_open("UTF-32LE", "EUC-JISX0213");
  if (euc == reinterpret_cast<iconv_t>(-1) || euc2004 == reinterpret_cast<iconv_t>(-1)) return 1;

  const std::vector<uint16_t> jcodes = japanese_codes(euc, kanji_ranks(frequency->second.front()));
  const std::vector<uint16_t> ecodes = english_codes(euc2004);
  std::fprintf(stderr, "japanese %zu categories, english %zu categories\n", jcodes.size(),
               ecodes.size());
  if (jcodes.size() != 3970 || ecodes.size() != 295) return 1;

  std::vector<TestGlyph> jtests, etests;
  const std::vector<Sample> es =
      collect(ecodes, euc2004, english, ipa, true, latin, every_code, kEnglishTraining, 3, etests,
              "english");
  const Trained et = train(es, 295, kEnglishScale, kEnglishTraining.latin_dims, "english");
  write_dictionary(root + "/tqd/recognise/english/english_dictionary_data.cpp", "english_data", et,
                   ecodes, "english/english_dictionary.h");

  const std::vector<Sample> js =
      collect(jcodes, euc, ipa, english, false, latin, latin_row, kJapaneseTraining, 37, jtests,
              "japanese");
  const Trained jt = train(js, 3970, kJapaneseScale, kJapaneseTraining.latin_dims, "japanese");
  write_dictionary(root + "/tqd/recognise/japanese/japanese_dictionary_data.cpp", "japanese_data",
                   jt, jcodes, "japanese/japanese_dictionary.h");
  write_tests(root + "/support/recog_glyph_samples.inc", jtests, etests);
  return 0;
}

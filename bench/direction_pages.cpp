// Page-level answers of a text-direction library build on the 1-bit pages
// the rotation step queried (written by bench/direction_record_shim.cpp with
// VKT_DIRECTION_DUMP): each page through OcrRecognizeDirection (the entry
// the driver core binds) and OcrRecognizeDirection_E, counted right, wrong
// and undecided against the page's turn. Chooses between dictionary builds
// by what the user sees (the page's vote), not by per-glyph accuracy.
//
//   direction_pages TQD_SO PAGES_TXT PBM...
//
// A PBM's page is the set page whose file shares its first three characters.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Page {
  unsigned char* bits;
  int32_t row, width, height, dpi;
};
using Entry = uint32_t (*)(Page*, uint32_t*);
constexpr uint32_t kNoText = 0xFFFFFFFFu;  // a sheet without text: right when undecided or 0

bool read_pbm(const std::string& path, std::vector<unsigned char>& bits, Page& page) {
  std::ifstream in(path, std::ios::binary);
  std::string magic, line;
  std::getline(in, magic);
  if (magic != "P4") return false;
  page.dpi = 300;
  while (in.peek() == '#') {
    std::getline(in, line);
    std::sscanf(line.c_str(), "# dpi %d", &page.dpi);
  }
  in >> page.width >> page.height;
  in.get();
  const int packed = (page.width + 7) / 8;
  page.row = (packed + 3) / 4 * 4;
  bits.assign(static_cast<size_t>(page.row) * page.height, 0);
  for (int y = 0; y < page.height; ++y) in.read(reinterpret_cast<char*>(&bits[static_cast<size_t>(y) * page.row]), packed);
  page.width = page.width / 8 * 8;
  page.bits = bits.data();
  return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: direction_pages TQD_SO PAGES_TXT PBM...\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::map<std::string, uint32_t> turns;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    std::istringstream f(line);
    std::string file, turn;
    f >> file >> turn;
    turns[file.substr(0, 3)] = turn == "none" ? kNoText : static_cast<uint32_t>(std::stoul(turn));
  }
  const char* names[] = {"OcrRecognizeDirection", "OcrRecognizeDirection_E"};
  for (const char* name : names) {
    auto entry = reinterpret_cast<Entry>(dlsym(library, name));
    if (!entry) continue;
    int right = 0, wrong = 0, undecided = 0;
    std::string lost;
    for (int i = 3; i < argc; ++i) {
      const std::string path = argv[i];
      const std::string base = path.substr(path.rfind('/') + 1);
      std::vector<unsigned char> bits;
      Page page{};
      if (!read_pbm(path, bits, page)) continue;
      uint32_t answer = 0;
      const uint32_t code = entry(&page, &answer);
      const uint32_t turn = turns[base.substr(0, 3)];
      if (turn == kNoText) {
        if (code == 0 && answer != 0) {
          ++wrong;
          lost += " " + base;
        } else {
          ++right;
        }
      } else if (code != 0) {
        ++undecided;
      } else if (answer == turn) {
        ++right;
      } else {
        ++wrong;
        lost += " " + base;
      }
    }
    std::printf("%s: right %d wrong %d undecided %d%s%s\n", name, right, wrong, undecided,
                lost.empty() ? "" : "; wrong:", lost.c_str());
  }
  return 0;
}

/*
 * Gives the tag code its surroundings in a test: a catalogue to enumerate, a parameter file to
 * save to and restore from, and helpers to read a tag back. A test hands its callable to
 * catalogue, and the global enum_kvdtags later runs it from g_catalogue, where it stays until
 * replaced. The save and restore callbacks reach their KvdFile only through the untyped user
 * pointer, so user must point to one.
 */
#include "tests/tags/tag_test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kvdcore/src/model/tags_kvd.h"
#include "src/tags/tags.h"

namespace tag_test {
namespace {
Catalogue g_catalogue;
}  // namespace

void catalogue(Catalogue c) { g_catalogue = std::move(c); }

const std::string* KvdFile::value(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

void KvdFile::set(const std::string& key, const std::string& value) {
  // The lookup comes before values[key], which creates the entry; saving a key again keeps its
  // first place.
  if (!values.count(key)) keys.push_back(key);
  values[key] = value;
}

void KvdFile::erase(const std::string& key) {
  values.erase(key);
  keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

int save_to_file(const char* key, char* value_text, void* user) {
  KvdFile* file = static_cast<KvdFile*>(user);
  file->text += std::string(key) + "=" + value_text + "\n";
  file->set(key, value_text);
  return 0;
}

int restore_from_file(const char* key, char* out, long out_size, char* default_text, void* user) {
  KvdFile* file = static_cast<KvdFile*>(user);
  file->asked.push_back(key);
  const std::string* v = file->value(key);
  const std::string text = v ? *v : std::string(default_text ? default_text : "");
  if (out_size <= 0) return 0;
  // One byte is kept for the terminator: with out_size 4, 12345 comes back as 123.
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(out_size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return 0;
}

int refuse_restore(const char*, char* out, long out_size, char*, void*) {
  if (out_size > 1) std::strcpy(out, "1");
  return 1;
}

long long value_of(IKvdTag* tag, long long sentinel) {
  long long v = sentinel;
  tag->get(&v);
  return v;
}

long long default_of(IKvdTag* tag, long long sentinel) {
  long long v = sentinel;
  tag->get_default(&v);
  return v;
}

std::string text_of(IKvdTag* tag) {
  char buffer[1024];
  // A get that writes nothing yields 1023 x characters instead of leftover stack bytes.
  std::memset(buffer, 'x', sizeof buffer);
  buffer[sizeof buffer - 1] = '\0';
  tag->get(buffer);
  return buffer;
}

long long text_arg(const char* text) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(text)); }

}  // namespace tag_test

// The model's catalogue stood in for, running the one the test gave.
int enum_kvdtags(IKvdTags2* tags, IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings) {
  return tag_test::g_catalogue ? tag_test::g_catalogue(tags, scan, scanner, settings) : 0;
}

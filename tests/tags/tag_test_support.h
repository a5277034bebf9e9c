// What the tag tests stand in for beyond the shared core runtime
// (support/): the model's catalogue, and a "[Kvd]" parameter file kept
// as text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/tags/sdk_tag.h"

namespace tag_test {

// The catalogue that enum_kvdtags runs.
using Catalogue = std::function<int(IKvdTags2*, IScanCtrl*, IVirtualScanner*, IUnknown*)>;
void catalogue(Catalogue c);

// A parameter file: "[Kvd]" then one "key=value" line per saved value.
struct KvdFile {
  std::string text = "[Kvd]\n";
  std::vector<std::string> keys;  // in saving order
  // Value of key or nullptr.
  const std::string* value(const std::string& key) const;
  void set(const std::string& key, const std::string& value);
  void erase(const std::string& key);
  std::map<std::string, std::string> values;
  // Keys asked by a restore, in order.
  std::vector<std::string> asked;
};
// Save callback: appends key=value to the KvdFile in user; answers 0.
int save_to_file(const char* key, char* value_text, void* user);
// Restore callback as a file reader: the file's value or the default text,
// cut to the buffer; answers 0.
int restore_from_file(const char* key, char* out, long out_size, char* default_text, void* user);
// Restore callback that answers 1 (refuses) for every key.
int refuse_restore(const char* key, char* out, long out_size, char* default_text, void* user);

// The value of a numeric tag (sentinel when it writes nothing).
long long value_of(IKvdTag* tag, long long sentinel = -777777);
long long default_of(IKvdTag* tag, long long sentinel = -777777);
std::string text_of(IKvdTag* tag);
long long text_arg(const char* text);

}  // namespace tag_test

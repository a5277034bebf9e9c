// The collection: lookup by id, notifications, the id 0 forms, release
// order, the factory, and saving and restoring every persisted value of the
// parameter set through the "[Kvd]" text form.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kvdcore/src/model/tags_kvd.h"
#include "src/tags/tag_options.h"
#include "src/tags/tag_page_size.h"
#include "src/tags/tag_scan_settings.h"
#include "src/tags/tags.h"
#include "tests/tags/fake_scanner.h"
#include "tests/tags/model_list.h"
#include "tests/tags/tag_test_support.h"

using tag_test::KvdFile;
using tag_test::text_arg;
using tag_test::text_of;
using tag_test::value_of;

namespace {

// Shared by every RecordingTag in the process. Destructors write here too, so releases from an
// earlier test remain until the next ThreeTags, or the test itself, clears the list.
std::vector<std::string> g_events;

// A long tag that records what it is told.
class RecordingTag : public CKvdTagLong {
 public:
  RecordingTag(int id, IKvdTags2* owner, int answer_change_default = 0)
      : CKvdTagLong(id, owner, 0), m_answer(answer_change_default) {}
  // Recorded in the destructor, so the list shows the order in which the tags are really
  // destroyed.
  ~RecordingTag() override { g_events.push_back("release " + std::to_string(id())); }
  using CKvdTagLong::change_default;
  int update(IKvdTag* changed) override {
    g_events.push_back(std::to_string(id()) + " update " + std::to_string(changed->id()));
    return 0;
  }
  int update_def(IKvdTag* changed) override {
    g_events.push_back(std::to_string(id()) + " update_def " + std::to_string(changed->id()));
    return 0;
  }
  int set_default() override {
    g_events.push_back(std::to_string(id()) + " set_default");
    return 0;
  }
  // The base is not called, so the value stack does not move; only the fact and the order of the
  // call are tested.
  int save() override {
    g_events.push_back(std::to_string(id()) + " save");
    return 0;
  }
  int restore() override {
    g_events.push_back(std::to_string(id()) + " restore");
    return 0;
  }
  int flush() override {
    g_events.push_back(std::to_string(id()) + " flush");
    return 0;
  }
  // Never calls the callback, which is why tests may pass a null user pointer. A nonzero m_answer
  // plays a tag that refuses.
  int change_default(KvdRestoreValueProc, void*) override {
    g_events.push_back(std::to_string(id()) + " change_default");
    return m_answer;
  }

 private:
  int m_answer;
};

// The collection owns the three tags once they are added, and each tag points back to it as its
// owner. The events are cleared last, so a test sees only what it causes itself.
struct ThreeTags {
  CKvdTags* tags = new CKvdTags(nullptr, nullptr, nullptr);
  ThreeTags(int answer_of_second = 0) {
    tags->add(new RecordingTag(10, tags));
    tags->add(new RecordingTag(20, tags, answer_of_second));
    tags->add(new RecordingTag(30, tags));
    g_events.clear();
  }
  // A test that releases the collection itself sets the pointer to null, which prevents a second
  // release here.
  ~ThreeTags() {
    if (tags) tags->Release();
  }
};

}  // namespace

TEST(TagCollection, set_notifies_every_tag_in_order_including_the_changed_one) {
  ThreeTags f;
  EXPECT_EQ(f.tags->set(20, 5), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"10 update 20", "20 update 20", "30 update 20"}));
  // RecordingTag does not override set(), so the value is really stored by CKvdTagLong.
  EXPECT_EQ(value_of(f.tags->get(20)), 5);
}

TEST(TagCollection, set_answers_the_tags_answer_and_still_notifies) {
  ThreeTags f;
  f.tags->add(new CCustom3GammaFilePath(f.tags));
  // Tag 590 is no RecordingTag: it is told of changes like the others but leaves no events, so
  // three lines are expected below and not four.
  g_events.clear();
  EXPECT_EQ(f.tags->set(590, text_arg("/no/such/file")), -1);
  EXPECT_EQ(g_events, (std::vector<std::string>{"10 update 590", "20 update 590", "30 update 590"}));
  KvdFile file;
  file.set("KVDP_CUSTOM_3D_GAMMA_FILEPATH", "/no/such/file");
  // The same refused path does not make a restore fail: the collection answers 0 here, where set()
  // answered -1. The recording tags have no key, so only 590 reads from the file.
  EXPECT_EQ(f.tags->restore_value(&tag_test::restore_from_file, &file), 0);
}

TEST(TagCollection, change_default_notifies_update_def_and_set_default_notifies_nothing) {
  ThreeTags f;
  EXPECT_EQ(f.tags->change_default(30, 4), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"10 update_def 30", "20 update_def 30", "30 update_def 30"}));
  g_events.clear();
  // Id 0 addresses every tag, while a real id reaches that tag alone. In neither case does an
  // update or update_def follow.
  EXPECT_EQ(f.tags->set_default(0), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"10 set_default", "20 set_default", "30 set_default"}));
  g_events.clear();
  EXPECT_EQ(f.tags->set_default(20), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"20 set_default"}));
}

TEST(TagCollection, unknown_ids_answer_minus_one_and_write_nothing) {
  ThreeTags f;
  // The value -9 marks the variables, so the checks at the end show that a refused call left them
  // alone.
  long long v = -9;
  long n = -9;
  EXPECT_EQ(f.tags->get(99, &v), -1);
  EXPECT_EQ(f.tags->get_default(99, &v), -1);
  EXPECT_EQ(f.tags->set(99, 1), -1);
  EXPECT_EQ(f.tags->set_default(99), -1);
  EXPECT_EQ(f.tags->change_default(99, 1), -1);
  EXPECT_EQ(f.tags->choice_flag(99, &n), -1);
  EXPECT_EQ(f.tags->choice_count(99, &n), -1);
  EXPECT_EQ(f.tags->choice(99, 0, &v), -1);
  EXPECT_EQ(f.tags->save_value(99), -1);
  EXPECT_EQ(f.tags->restore_value(99), -1);
  EXPECT_EQ(f.tags->flush_value(99), -1);
  EXPECT_EQ(f.tags->get(99), nullptr);
  EXPECT_EQ(v, -9);
  EXPECT_EQ(n, -9);
  EXPECT_TRUE(g_events.empty());
}

TEST(TagCollection, id_0_lists_the_tags_by_position) {
  ThreeTags f;
  long n = 0;
  EXPECT_EQ(f.tags->choice_count(0, &n), 0);
  EXPECT_EQ(n, 3);
  // With id 0 the index is a plain position. Negative indexes, which mean minimum, step and
  // maximum for a numeric tag, are refused here with -1 and write nothing.
  const struct {
    int index;
    int answer;
    long long id;
  } cases[] = {{0, 0, 10}, {1, 0, 20}, {2, 0, 30}, {3, -1, -9}, {-1, -1, -9}, {-3, -1, -9}};
  for (const auto& c : cases) {
    long long id = -9;
    EXPECT_EQ(f.tags->choice(0, c.index, &id), c.answer) << c.index;
    EXPECT_EQ(id, c.id) << c.index;
  }
  long flag = -9;
  EXPECT_EQ(f.tags->choice_flag(0, &flag), -1);
  EXPECT_EQ(flag, -9);
}

TEST(TagCollection, stack_operations_with_id_0_reach_every_tag) {
  ThreeTags f;
  f.tags->save_value(0);
  f.tags->restore_value(0);
  f.tags->flush_value(0);
  // A real id adds one single event at the end, against three for each of the calls with id 0.
  f.tags->save_value(10);
  EXPECT_EQ(g_events, (std::vector<std::string>{"10 save", "20 save", "30 save", "10 restore", "20 restore",
                                                "30 restore", "10 flush", "20 flush", "30 flush", "10 save"}));
}

TEST(TagCollection, change_default_from_callback_stops_at_the_first_refusal) {
  // The second tag answers 7, so tag 30 is never asked and 7 becomes the answer of the whole call.
  ThreeTags f(7);
  EXPECT_EQ(f.tags->change_default(&tag_test::restore_from_file, nullptr), 7);
  EXPECT_EQ(g_events, (std::vector<std::string>{"10 change_default", "20 change_default"}));
}

TEST(TagCollection, tags_are_released_last_added_first) {
  ThreeTags f;
  f.tags->Release();
  f.tags = nullptr;
  EXPECT_EQ(g_events, (std::vector<std::string>{"release 30", "release 20", "release 10"}));
}

TEST(TagCollection, add_refuses_null) {
  ThreeTags f;
  EXPECT_EQ(f.tags->add(nullptr), -1);
  long n = 0;
  f.tags->choice_count(0, &n);
  EXPECT_EQ(n, 3);
}

TEST(TagCollection, factory_fills_through_the_catalogue_and_discards_a_failed_build) {
  FakeScanner scanner;
  tag_test::catalogue([](IKvdTags2* tags, IScanCtrl*, IVirtualScanner* s, IUnknown*) {
    return build_model_list(tags, s);
  });
  IKvdTags2* tags = kvdtags(enum_kvdtags, nullptr, &scanner, nullptr);
  ASSERT_NE(tags, nullptr);
  long long first = 0;
  tags->choice(0, 0, &first);
  // Id 183 is the first tag of the model list, which shows that the installed function filled the
  // collection.
  EXPECT_EQ(first, 183);
  tags->Release();

  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void.
  tag_test::catalogue([](IKvdTags2* tags, IScanCtrl*, IVirtualScanner*, IUnknown*) -> int {
    tags->add(new RecordingTag(1, tags));
    throw std::bad_alloc();
  });
  g_events.clear();
  EXPECT_EQ(kvdtags(enum_kvdtags, nullptr, &scanner, nullptr), nullptr);
  // The tag added before the exception is released along with the collection, so a failed build
  // gives null and leaves nothing behind.
  EXPECT_EQ(g_events, (std::vector<std::string>{"release 1"}));
}

// ---- the parameter set through the "[Kvd]" text form --------------------------

namespace {

// Members are initialised in the order of declaration, so the maximum is set before the scanner
// and the tags exist. Its numbers are twice the default window of FakeScanner, 5100 by 8400.
struct ParameterSet {
  // 648 starts at the process-wide maximum length, which each page-size tag
  // sets from the scanner: set it first so that every set starts alike.
  bool maximum_set = (maximum_pagesize_set(10200, 16800), true);
  FakeScanner scanner;
  CKvdTags* tags = new CKvdTags(nullptr, &scanner, nullptr);
  ParameterSet() { build_model_list(tags, &scanner); }
  // The body of a destructor runs before the members go, so the scanner is still there while the
  // tags are released.
  ~ParameterSet() { tags->Release(); }
};

// Every readable value of the set, window values one per window.
std::vector<std::string> snapshot(CKvdTags* tags) {
  std::vector<std::string> out;
  long n = 0;
  tags->choice_count(0, &n);
  for (int i = 0; i < n; ++i) {
    long long id = 0;
    tags->choice(0, i, &id);
    IKvdTag* tag = tags->get(static_cast<int>(id));
    const std::string prefix = std::to_string(id) + "=";
    // Windows are read directly by number, so the result does not depend on which window is
    // selected. Reading through get() would show one window only.
    if (auto* window = dynamic_cast<CKvdTagLongMulti*>(tag)) {
      for (long w : {1, 2, 3, 4, -1, -2, -3, -4}) {
        out.push_back(prefix + std::to_string(w) + ":" + std::to_string(window->window_value(w)));
      }
    } else if (dynamic_cast<CKvdTagAsci*>(tag)) {
      out.push_back(prefix + text_of(tag));
    } else if (auto* gamma = dynamic_cast<CGammaBase*>(tag)) {
      std::string t;
      for (auto e : gamma->table()) t += std::to_string(e) + " ";
      out.push_back(prefix + t);
    } else {
      out.push_back(prefix + std::to_string(value_of(tag)));
    }
  }
  return out;
}

// The order matters: 183 selects the window that later sets of window tags write to. After -2 such
// a set changes window -2 alone, after 3 window 3, and after 0 all eight, so the windows end up
// with different values.
void change_everything(CKvdTags* tags) {
  tags->set(183, 0);
  tags->set(6, 600);
  tags->set(183, -2);
  tags->set(5, 77);
  tags->set(169, 3);
  tags->set(291, 4);
  tags->set(183, 3);
  tags->set(21, 200);
  // The selector ends at 0 for a second reason: it has no key, so a restored set keeps its initial
  // selection, and any other last value would differ in the comparison of the snapshots.
  tags->set(183, 0);
  tags->set(184, 2);
  tags->set(323, text_arg("A5"));
  tags->set(606, 100);
  tags->set(605, 9000);
  tags->set(308, 55);
  tags->set(53, 5);
  tags->set(12, -3);
  tags->set(344, 12);
  unsigned char table[256];
  // A falling table, from 255 at index 0 to 0 at index 255, so that it cannot be mistaken for a
  // rising one.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(255 - i);
  tags->set(241, text_arg(reinterpret_cast<const char*>(table)));
  tags->set(17, 0);    // not persisted
  tags->set(646, 1);   // not persisted
  tags->set(570, 3);   // not persisted
}

}  // namespace

TEST(TagParameterFile, every_persisted_value_round_trips_through_the_kvd_text) {
  ParameterSet saved;
  change_everything(saved.tags);
  KvdFile file;
  EXPECT_EQ(saved.tags->save_value(&tag_test::save_to_file, &file), 0);

  ParameterSet restored;
  EXPECT_EQ(restored.tags->restore_value(&tag_test::restore_from_file, &file), 0);

  // The saved set itself supplies the expected lines; only the tags without a key that were
  // changed need correcting.
  std::vector<std::string> expected = snapshot(saved.tags);
  // Not persisted: they keep their defaults in the restored set.
  for (std::string& line : expected) {
    // Whole lines are compared, so an id that merely starts with 17 is not touched.
    if (line == "17=0") line = "17=1";
    if (line == "646=1") line = "646=0";
    if (line == "570=3") line = "570=10";
  }
  const std::vector<std::string> got = snapshot(restored.tags);
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
}

TEST(TagParameterFile, saved_text_holds_only_keyed_tags_in_list_order_with_eight_window_lines) {
  ParameterSet set;
  KvdFile file;
  set.tags->save_value(&tag_test::save_to_file, &file);
  // Tags without keys: 183, 7, 40, 41, 180, 181, 646, 17, 570, 649.
  EXPECT_EQ(file.keys.front(), "KVDP_WINDOWCOUNT_FRONT");
  // Two single lines come first, then a window tag takes indexes 2 to 9, from window 4 down to -4,
  // so index 10 is the next tag.
  EXPECT_EQ(file.keys[2], "KVDP_XRESOLUTION(4)");
  EXPECT_EQ(file.keys[9], "KVDP_XRESOLUTION(-4)");
  EXPECT_EQ(file.keys[10], "KVDP_AUTOSIZE");
  EXPECT_EQ(file.keys.back(), "KVDP_CUSTOM_3D_GAMMA_FILEPATH");
  int text_method_keys = 0;
  for (const std::string& key : file.keys) {
    // A search that may start only at position 0 is a test for a prefix.
    if (key.rfind("KVDP_TEXTMODE_METHOD(", 0) == 0) ++text_method_keys;
  }
  EXPECT_EQ(text_method_keys, 8);
  EXPECT_NE(file.value("KVDP_TEXTMODE_METHOD(1)"), nullptr);
  EXPECT_EQ(*file.value("KVDP_PAGESIZE"), "A4");
  EXPECT_EQ(file.value("KVDP_GAMMAGRAY_FRONT")->substr(0, 10), "0,1,2,3,4,");
  long n = 0;
  set.tags->choice_count(0, &n);
  int keyed_singles = 0;
  int windows = 0;
  for (int i = 0; i < n; ++i) {
    long long id = 0;
    set.tags->choice(0, i, &id);
    auto* base = dynamic_cast<CKvdTagBase*>(set.tags->get(static_cast<int>(id)));
    ASSERT_NE(base, nullptr);
    // A tag without a key name is not saved and so must not be counted.
    if (!base->id_name()) continue;
    if (dynamic_cast<CKvdTagLongMulti*>(base)) {
      ++windows;
    } else {
      ++keyed_singles;
    }
  }
  // A window tag writes one line per window: 2 window tags and 5 single ones, for example, would
  // give 5 + 8 * 2 = 21 keys.
  EXPECT_EQ(file.keys.size(), static_cast<std::size_t>(keyed_singles + 8 * windows));
}

TEST(TagParameterFile, restoring_an_empty_file_sets_every_persisted_value_to_its_default) {
  ParameterSet set;
  change_everything(set.tags);
  KvdFile empty;
  set.tags->restore_value(&tag_test::restore_from_file, &empty);
  ParameterSet fresh;
  // Here the corrections run the other way round from the round trip: the fresh set shows
  // defaults, but tags without a key keep what change_everything gave them, because a restore does
  // not reach them.
  std::vector<std::string> expected = snapshot(fresh.tags);
  for (std::string& line : expected) {
    if (line == "17=1") line = "17=0";
    if (line == "646=0") line = "646=1";
    if (line == "570=10") line = "570=3";
    if (line == "334=0") line = "334=1";  // created at 0, its default is 1
  }
  // The gamma table keeps its table when the file has no value for it.
  std::vector<std::string> got = snapshot(set.tags);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Copying the expected line takes this one tag out of the comparison below.
    if (got[i].rfind("241=", 0) == 0) got[i] = expected[i];
  }
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
}

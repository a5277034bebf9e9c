// Messages, page images and information objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "src/pipeline/sdk_image.h"
#include "src/pipeline/sdk_information.h"
#include "src/pipeline/sdk_message.h"
#include "support/log_capture.h"
#include "tests/pipeline/probes.h"
#include "vs/src/commands/command_stream.h"

namespace {

using Type = IZelMessage::tagMESSAGE_TYPE;

// CommandAsPointer passes a command through void*, so the static type no longer says what it is
// and the message type alone has to decide whether it is freed.
enum class Payload { Integer, Sense, Stream, Unknown, CommandAsPointer };

// freed_at_destruction is the expected effect of the last Release: a command sets its destroyed
// flag, an IUnknown drops its count to 0. An integer has nothing to free, so its row must say
// false.
struct PayloadCase {
  const char* name;
  Type type;
  Payload payload;
  bool freed_at_destruction;
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

class MessagePayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(MessagePayloadTest, message_frees_exactly_the_payloads_it_owns) {
  const PayloadCase& c = GetParam();
  bool destroyed = false;
  ProbeUnknown unknown;
  // Keeps the command handed over as a bare pointer, because the test has to delete it itself when
  // the message does not.
  CCommand* loose = nullptr;
  IZelMessage* message = nullptr;
  switch (c.payload) {
    case Payload::Integer: message = create_message(c.type, 26LL); break;
    case Payload::Sense: message = create_message(c.type, new ProbeSenseCmd(&destroyed)); break;
    case Payload::Stream: message = create_message(c.type, new ProbeStreamCmd(&destroyed)); break;
    case Payload::Unknown: message = create_message(c.type, static_cast<IUnknown*>(&unknown)); break;
    case Payload::CommandAsPointer:
      loose = new ProbeStreamCmd(&destroyed);
      message = create_message(c.type, static_cast<void*>(loose));
      break;
  }
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->type(), c.type);
  EXPECT_EQ(message->Release(), 0);
  if (c.payload == Payload::Unknown) {
    EXPECT_EQ(unknown.count, c.freed_at_destruction ? 0 : 1);
  } else {
    EXPECT_EQ(destroyed, c.freed_at_destruction);
  }
  // The destroyed flag has to be asked first: for MID_INFO and MID_ERROR the message has deleted
  // the command, and a second delete would be a double free. The page_start row is the one that
  // gets here with the flag still false.
  if (loose && !destroyed) delete loose;
}

// The three CommandAsPointer rows pass the same payload under different types: MID_INFO and
// MID_ERROR free it, MID_PAGE_START leaves it alone. A new row needs a unique name of letters,
// digits and underscores, since it becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MessagePayloadTest,
    ::testing::Values(PayloadCase{"error_code", IZelMessage::MID_ERROR, Payload::Integer, false},
                      PayloadCase{"error_sense", IZelMessage::MID_ERROR, Payload::Sense, true},
                      PayloadCase{"image_chunk", IZelMessage::MID_IMAGE, Payload::Stream, true},
                      PayloadCase{"image_object", IZelMessage::MID_IMAGE, Payload::Unknown, true},
                      PayloadCase{"info_command_pointer", IZelMessage::MID_INFO, Payload::CommandAsPointer, true},
                      PayloadCase{"error_command_pointer", IZelMessage::MID_ERROR, Payload::CommandAsPointer, true},
                      PayloadCase{"page_start_pointer_kept", IZelMessage::MID_PAGE_START,
                                  Payload::CommandAsPointer, false}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

// A get with true as its second argument hands the payload to the caller and empties the message.
// The probe's count, still 1 after the message is gone, shows that no reference was given back.
TEST(Message, detached_image_is_not_released_by_the_message) {
  ProbeUnknown image;
  IZelMessage* message = create_message(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(&image));
  void* payload = nullptr;
  ASSERT_EQ(message->get(&payload, true), 0);
  EXPECT_EQ(payload, &image);
  void* again = &image;
  EXPECT_EQ(message->get(&again, false), 0);
  EXPECT_EQ(again, nullptr) << "the message forgot its payload";
  message->Release();
  EXPECT_EQ(image.count, 1);
}

TEST(Message, get_without_detach_and_with_null_out_keeps_the_payload) {
  bool destroyed = false;
  IZelMessage* message = create_message(IZelMessage::MID_ERROR, new ProbeSenseCmd(&destroyed));
  EXPECT_EQ(message->get(nullptr, true), -1);
  void* payload = nullptr;
  EXPECT_EQ(message->get(&payload, false), 0);
  EXPECT_NE(payload, nullptr);
  message->Release();
  EXPECT_TRUE(destroyed) << "a null out must not detach the payload";
}

// The number travels in the pointer value itself and is read back through intptr_t, which keeps
// the sign of -1. 0x7fffffffffff has 47 one bits: cut to 32 bits it would come back as -1, so it
// catches a narrowing on the way.
TEST(Message, integer_payloads_come_back_with_their_sign_and_count_references) {
  for (long long code : {0LL, 1LL, 26LL, -1LL, 0x7fffffffffffLL}) {
    IZelMessage* message = create_message(IZelMessage::MID_ERROR, code);
    void* payload = nullptr;
    message->get(&payload, false);
    EXPECT_EQ(static_cast<long long>(reinterpret_cast<intptr_t>(payload)), code);
    EXPECT_EQ(message->AddRef(), 2);
    EXPECT_EQ(message->Release(), 1);
    EXPECT_EQ(message->QueryInterface(0, &payload), -1);
    EXPECT_EQ(message->Release(), 0);
  }
  IZelMessage* empty = create_message(IZelMessage::MID_BATCH_START, nullptr);
  // Points at itself merely to be non-null, so the nullptr below shows that detach wrote the empty
  // payload.
  void* payload = &payload;
  empty->detach(&payload);
  EXPECT_EQ(payload, nullptr);
  empty->Release();
}

// The array index is the numeric message type, so reordering the types breaks this test. -1 and 11
// are the first values outside 0 to 10 on either side and get no name.
TEST(Message, type_names_cover_the_eleven_types_and_nothing_else) {
  const char* const expected[] = {"MID_BATCH_START", "MID_ERROR",    "MID_PAGE_START", "MID_IMAGE_START",
                                  "MID_IMAGE",       "MID_IMAGE_END", "MID_INFO_START", "MID_INFO",
                                  "MID_INFO_END",    "MID_PAGE_END",  "MID_BATCH_END"};
  for (long type = 0; type <= 10; ++type) EXPECT_STREQ(message_type_name(type), expected[type]);
  EXPECT_EQ(message_type_name(-1), nullptr);
  EXPECT_EQ(message_type_name(11), nullptr);
}

// Images.

TEST(Image, negative_size_only_shrinks_the_recorded_size) {
  // A negative shrink is an upper limit on the recorded size: 500 with -100 becomes 100, while 50
  // with -100 stays 50. A 0 changes nothing.
  struct Case {
    long size;
    long shrink;
    long expected;
  };
  for (const Case& c : {Case{50, -100, 50}, Case{500, -100, 100}, Case{500, 0, 0}, Case{100, -100, 100}}) {
    CVSKVDSDKImage* image = create_vskvdsdk_image();
    image->size(c.size);
    unsigned char* buffer = image->img();
    ASSERT_NE(buffer, nullptr);
    image->size(c.shrink);
    EXPECT_EQ(image->size(), c.expected) << c.size << " " << c.shrink;
    EXPECT_EQ(image->img(), buffer) << "the buffer is kept";
    image->Release();
  }
}

// The bytes needed are sync * h, times spp when rgb_order is 1. If they fit the buffer, the height
// is stored and the size becomes that product; if not, both stay as they were. Compressed images
// and images without a buffer just take the height.
TEST(Image, height_fits_the_size_to_the_lines_or_changes_nothing) {
  struct Case {
    const char* name;
    long sync, spp, rgb_order, size, comptype, h;
    long expected_height, expected_size;
  };
  // With sync 100, spp 3 and h 10, separate planes need 3000 bytes: refused with 2000, cut to 3000
  // with 4000. Interleaved needs 1000 whatever spp is. In the overflow row 2^62 * 4 is 2^64, which
  // wraps to 0 in 64 bits and would seem to fit if the product were not checked.
  const Case cases[] = {
      {"planes_need_more_than_buffer", 100, 3, 1, 2000, 0, 10, 0, 2000},
      {"planes_fit", 100, 3, 1, 4000, 0, 10, 10, 3000},
      {"interleaved_ignores_spp", 100, 3, 0, 2000, 0, 10, 10, 1000},
      {"exact_fit", 100, 1, 0, 1000, 0, 10, 10, 1000},
      {"negative_height_ignored", 100, 1, 0, 1000, 0, -5, 0, 1000},
      {"overflowing_product_ignored", 0x4000000000000000L, 1, 0, 1000, 0, 4, 0, 1000},
      {"compressed_just_stores", 100, 3, 1, 10, 1, 500, 500, 10},
      {"no_buffer_just_stores", 100, 3, 1, 0, 0, 500, 500, 0},
  };
  for (const Case& c : cases) {
    CVSKVDSDKImage* image = create_vskvdsdk_image();
    image->sync(c.sync);
    image->spp(c.spp);
    image->rgb_order(c.rgb_order);
    image->comptype(c.comptype);
    if (c.size > 0) image->size(c.size);
    // Has to come after the other setters, because the fit is worked out from their values at this
    // moment.
    image->height(c.h);
    EXPECT_EQ(image->height(), c.expected_height) << c.name;
    EXPECT_EQ(image->size(), c.expected_size) << c.name;
    image->Release();
  }
}

TEST(Image, clone_copies_geometry_and_data_into_its_own_buffer) {
  CVSKVDSDKImage* source = create_vskvdsdk_image();
  source->width(7);
  source->sync(21);
  source->spp(3);
  source->bps(8);
  source->xdpi(300);
  source->ydpi(200);
  // Being compressed matters for height(2) below: uncompressed, with rgb_order 1, the image would
  // need 21 * 3 * 2 = 126 bytes, more than the 42 it has, and the height would be refused.
  source->comptype(1);
  source->compinfo(75);
  source->rgb_order(1);
  source->size(42);
  source->height(2);
  for (int i = 0; i < 42; ++i) source->img()[i] = static_cast<unsigned char>(i * 3);

  CVSKVDSDKImage* copy = clone_vskvdsdk_image(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width(), 7);
  EXPECT_EQ(copy->height(), 2);
  EXPECT_EQ(copy->sync(), 21);
  EXPECT_EQ(copy->spp(), 3);
  EXPECT_EQ(copy->bps(), 8);
  EXPECT_EQ(copy->xdpi(), 300);
  EXPECT_EQ(copy->ydpi(), 200);
  EXPECT_EQ(copy->comptype(), 1);
  EXPECT_EQ(copy->compinfo(), 75);
  // The one field here that does not carry over: the source has 1, the clone 0.
  EXPECT_EQ(copy->rgb_order(), 0);
  EXPECT_EQ(copy->size(), 42);
  EXPECT_NE(copy->img(), source->img());
  EXPECT_EQ(std::memcmp(copy->img(), source->img(), 42), 0);
  source->Release();
  copy->img()[41] = 1;  // still its own after the source is gone
  copy->Release();

  CVSKVDSDKImage* empty = zelsdk_create_vskvdsdk_image();
  EXPECT_EQ(zelsdk_clone_vskvdsdk_image(empty), nullptr);
  EXPECT_EQ(clone_vskvdsdk_image(nullptr), nullptr);
  empty->Release();
}

// attach takes over the caller's reference to the source and does not add one. That is why the
// test needs its own AddRef: without it the second attach would destroy the source while the test
// still reads its count.
TEST(Image, attached_source_lends_its_data_and_is_released_once) {
  CVSKVDSDKImage* source = create_vskvdsdk_image();
  source->size(64);
  source->AddRef();  // the test keeps one reference to watch the count
  CVSKVDSDKImage* view = create_vskvdsdk_image();
  view->attach(source, 32);
  EXPECT_EQ(view->img(), source->img());
  EXPECT_EQ(view->size(), 32);

  // A second attach of another source releases the first.
  CVSKVDSDKImage* other = create_vskvdsdk_image();
  other->size(16);
  view->attach(other, 16);
  // The source went from 2 to 1 when the view let go of it, so this AddRef answers 2 and the
  // Release after it restores 1.
  EXPECT_EQ(source->AddRef(), 2) << "the view gave the first source back";
  source->Release();
  EXPECT_EQ(view->img(), other->img());
  view->Release();  // releases other; never frees the shared buffer itself
  EXPECT_EQ(source->Release(), 0);
}

TEST(Image, adopted_buffers_are_freed_as_they_were_obtained) {
  // Under the address sanitizer a mismatched free fails this test.
  CVSKVDSDKImage* from_malloc = create_vskvdsdk_image();
  // The last argument says how the buffer was obtained: true for malloc, so it ends in free, false
  // for new[], so it ends in delete[].
  from_malloc->attach(static_cast<char*>(std::malloc(10)), 10, true);
  EXPECT_EQ(from_malloc->size(), 10);
  from_malloc->Release();

  CVSKVDSDKImage* from_new = create_vskvdsdk_image();
  from_new->attach(new char[10], 10, false);
  from_new->attach(new char[20], 20, false);  // the first one is freed here
  from_new->size(30);                         // and the second one here
  EXPECT_EQ(from_new->size(), 30);
  from_new->Release();

  CVSKVDSDKImage* source = create_vskvdsdk_image();
  source->size(8);
  // Keeps the source alive after the view drops it, so that its img() can still be compared below.
  source->AddRef();
  CVSKVDSDKImage* view = create_vskvdsdk_image();
  view->attach(source, 8);
  view->size(4);  // leaves the shared buffer to its owner
  EXPECT_NE(view->img(), source->img());
  EXPECT_EQ(source->Release(), 0);
  view->Release();
}

// Information objects.

CStreamCmd* page_reply(long identification, unsigned char marker) {
  CStreamCmd* reply = new CStreamCmd(CStreamCmd::DT_PAGE_INFORMATION, 0);
  reply->transfer_identification(static_cast<short>(identification));
  reply->data()[0] = static_cast<char>(marker);
  return reply;
}

// Asks for a stored reply and returns its first data byte. The query starts with 0xEE there, and
// information answers 0 with or without a match, so getting 0xEE back is the sign that nothing was
// found.
unsigned char query_marker(CZelImageInformationCmd* information, long identification) {
  CStreamCmd query(CStreamCmd::DT_PAGE_INFORMATION, 0);
  query.transfer_identification(static_cast<short>(identification));
  query.data()[0] = static_cast<char>(0xEE);
  EXPECT_EQ(information->information(999, &query), 0);
  return static_cast<unsigned char>(query.data()[0]);
}

TEST(InformationCmd, same_reply_replaces_and_another_identification_is_added) {
  CZelImageInformationCmd* information = create_vskvdsdk_information_cmd();
  information->set(page_reply(0, 0x11));
  information->set(page_reply(1, 0x22));
  information->set(page_reply(0, 0x33));  // replaces the first
  EXPECT_EQ(query_marker(information, 0), 0x33);
  EXPECT_EQ(query_marker(information, 1), 0x22);
  EXPECT_EQ(query_marker(information, 2), 0xEE) << "no match leaves the query as it was";

  CStreamCmd other_type(CStreamCmd::DT_EJECT, 0);
  other_type.data()[0] = 0x44;
  EXPECT_EQ(information->information(0, &other_type), 0);
  EXPECT_EQ(other_type.data()[0], 0x44);
  information->Release();  // deletes every stored reply (checked by the leak sanitizer)
}

TEST(InformationCmd, null_query_is_logged) {
  vkt_test::clear_captured_logs();
  CZelImageInformationCmd* information = create_vskvdsdk_information_cmd();
  EXPECT_EQ(information->information(0, nullptr), 0);
  information->Release();
  const auto lines = vkt_test::captured_log(vkt_test::LogSource::sdk);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0], "p is NULL");
}

// Two tags with id 508 are stored, 1 and then 0, and the lookup gives 1. This is the opposite of
// the command replies above, where a later one replaces the earlier.
TEST(InformationTag, first_tag_of_an_id_wins_and_unknown_ids_write_nothing) {
  CZelImageInformationTag* information = create_vskvdsdk_information_tag();
  information->set(create_longtag(508, 1));
  information->set(create_longtag(508, 0));
  information->set(create_longtag(353, 1));
  information->set(create_ascitag(653, "jam"));
  long long value = -7;
  EXPECT_EQ(information->information(508, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(information->information(353, &value), 0);
  EXPECT_EQ(value, 1);
  // Reset to a value no tag holds, because an unknown id also answers 0 and the untouched -7 is
  // what gives it away.
  value = -7;
  EXPECT_EQ(information->information(578, &value), 0);
  EXPECT_EQ(value, -7);
  char text[16] = "xxxxxxxxxxxxxxx";
  information->information(653, text);
  EXPECT_STREQ(text, "jam");
  information->Release();
}

// kTextCapacity counts the terminating zero, so a text 50 characters too long comes back with
// capacity - 1 characters.
TEST(VolatileTag, texts_are_cut_to_the_tag_capacity) {
  const std::size_t capacity = CZelVolatileKvdTagAsci::kTextCapacity;
  const std::string long_text(capacity + 50, 'e');
  IKvdTag* tag = create_ascitag(653, long_text.c_str());
  // 64 bytes larger than the capacity, so a small overrun would land inside this string and show
  // as a changed '#' at out[capacity].
  std::string out(capacity + 64, '#');
  ASSERT_EQ(tag->get(&out[0]), 0);
  EXPECT_EQ(std::strlen(out.c_str()), capacity - 1);
  EXPECT_EQ(out[capacity], '#') << "nothing written past the capacity";
  tag->Release();

  IKvdTag* unset = new CZelVolatileKvdTagAsci(1);
  char small[4] = "abc";
  unset->get(small);
  EXPECT_STREQ(small, "");
  unset->set(0);
  unset->get(small);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(unset->get(nullptr), -1);
  unset->Release();
}

// The value is set to -9 before the calls that do nothing, so the last get can show that none of
// them changed it. Some of these answer -1, while save, restore, flush and update answer 0.
TEST(VolatileTag, only_id_get_and_set_do_anything) {
  IKvdTag* tag = create_longtag(578, 5);
  EXPECT_EQ(tag->id(), 578);
  long long value = 0;
  EXPECT_EQ(tag->get(&value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(tag->set(-9), 0);
  tag->get(&value);
  EXPECT_EQ(value, -9);
  long flag = 0;
  EXPECT_EQ(tag->get_default(&value), -1);
  EXPECT_EQ(tag->set_default(), -1);
  EXPECT_EQ(tag->change_default(3LL), -1);
  EXPECT_EQ(tag->choice_flag(&flag), -1);
  EXPECT_EQ(tag->choice_count(&flag), -1);
  EXPECT_EQ(tag->choice(0, &value), -1);
  EXPECT_EQ(tag->choice_flag(), 0);
  EXPECT_EQ(tag->save_value(nullptr, nullptr), -1);
  EXPECT_EQ(tag->change_default(static_cast<KvdRestoreValueProc>(nullptr), nullptr), -1);
  EXPECT_EQ(tag->restore_value(nullptr, nullptr), -1);
  EXPECT_EQ(tag->save(), 0);
  EXPECT_EQ(tag->restore(), 0);
  EXPECT_EQ(tag->flush(), 0);
  EXPECT_EQ(tag->update(nullptr), 0);
  tag->get(&value);
  EXPECT_EQ(value, -9) << "none of them touched the value";
  EXPECT_EQ(tag->Release(), 0);
}

}  // namespace

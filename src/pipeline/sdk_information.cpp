// Information objects and the volatile tags they carry.
#include "src/pipeline/sdk_information.h"

#include <cstdint>
#include <cstring>

#include "src/base/zellogwrite.h"
#include "vs/src/commands/command_stream.h"

namespace {

bool same_reply(const CStreamCmd& a, const CStreamCmd& b) {
  return a.operation_code() == b.operation_code() && a.transfer_data_type() == b.transfer_data_type() &&
         a.transfer_identification() == b.transfer_identification();
}

}  // namespace

long CZelImageInformationCmd::QueryInterface(long, void**) { return -1; }

CZelImageInformationCmd::~CZelImageInformationCmd() {
  for (CStreamCmd* reply : m_replies) delete reply;
}

void CZelImageInformationCmd::set(CStreamCmd* reply) {
  if (!reply) return;
  for (CStreamCmd*& stored : m_replies) {
    // Storing the same object twice must neither delete it nor append it again, hence the pointer
    // comparisons. A replacement goes into the old reply's place, so the order is kept.
    if (stored != reply && same_reply(*stored, *reply)) {
      delete stored;
      stored = reply;
      return;
    }
    if (stored == reply) return;
  }
  m_replies.push_back(reply);
}

// Returns 0 whether or not a reply matched; without a match the caller's query keeps its contents.
// The cast is unchecked, so value must point to a CStreamCmd.
long CZelImageInformationCmd::information(long, void* value) {
  if (!value) {
    SDKWriteLog("p is NULL");
    return 0;
  }
  CStreamCmd* query = static_cast<CStreamCmd*>(value);
  for (CStreamCmd* stored : m_replies) {
    if (same_reply(*stored, *query)) {
      *query = *stored;
      break;
    }
  }
  return 0;
}

long CZelImageInformationTag::QueryInterface(long, void**) { return -1; }

CZelImageInformationTag::~CZelImageInformationTag() {
  for (IKvdTag* tag : m_tags) tag->Release();
}

// Duplicate ids are kept, but information() stops at the first: after two tags with id 5, the
// later one is never read.
void CZelImageInformationTag::set(IKvdTag* tag) {
  if (tag) m_tags.push_back(tag);
}

long CZelImageInformationTag::information(long id, void* value) {
  for (IKvdTag* tag : m_tags) {
    if (tag->id() == id) {
      // The result of get() is not passed on, so the caller sees 0 here too.
      tag->get(value);
      break;
    }
  }
  return 0;
}

long CZelVolatileKvdTagBase::QueryInterface(long, void**) { return -1; }

int CZelVolatileKvdTagLong::get(void* value) {
  if (!value) return -1;
  *static_cast<long long*>(value) = m_value;
  return 0;
}

int CZelVolatileKvdTagLong::set(long long value) {
  m_value = value;
  return 0;
}

int CZelVolatileKvdTagAsci::get(void* value) {
  if (!value) return -1;
  // The extra byte is the terminating NUL, so value needs room for the text length plus one.
  std::memcpy(value, m_text.c_str(), m_text.size() + 1);
  return 0;
}

int CZelVolatileKvdTagAsci::set(long long value) {
  const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(value));
  // The text is copied, so the caller's buffer may go away afterwards. strnlen stops at the bound,
  // so a longer text is cut and not read to its end.
  m_text.assign(text ? text : "", text ? strnlen(text, kTextCapacity - 1) : 0);
  return 0;
}

CZelImageInformationCmd* create_vskvdsdk_information_cmd() { return new CZelImageInformationCmd(); }

CZelImageInformationTag* create_vskvdsdk_information_tag() { return new CZelImageInformationTag(); }

IKvdTag* create_longtag(int id, long value) {
  CZelVolatileKvdTagLong* tag = new CZelVolatileKvdTagLong(id);
  tag->set(value);
  return tag;
}

IKvdTag* create_ascitag(int id, const char* text) {
  CZelVolatileKvdTagAsci* tag = new CZelVolatileKvdTagAsci(id);
  // The pointer travels as an integer because the tag interface's set() takes only a long long.
  tag->set(reinterpret_cast<intptr_t>(text));
  return tag;
}

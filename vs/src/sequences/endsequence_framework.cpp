#include "vs/src/sequences/endsequence_framework.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "src/base/global_apis.h"
#include "src/pipeline/page_buffer_pool.h"
#include "src/pipeline/sdk_image.h"
#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/interface/vs_log.h"
#include "src_ip/sdk_jpeg.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/sequences/jpeg_line_count.h"
#include "vs/src/commands/sense2vs_error.h"
#include "vs/src/settings/settings_framework.h"

namespace {

constexpr long kJfifHeaderSize = 20;  // start of image and the JFIF block
// Leading bytes of a joined duplex stream kept in one piece, so that its
// frame header is set as in the joined stream.
constexpr long kDuplexHeadBytes = 64 * 1024;
// Page buffers kept for reuse: the sides of two duplex sheets.
constexpr long kPooledPages = 4;
constexpr long kSenseWithErrorText = 64;
// get_image's answer for a page that gave no image.
constexpr long kNoImageReadNext = 16;
constexpr long kDefaultSheetsBuiltAtOnce = 0;
// How long get_image waits for the oldest sheet before it looks at the
// queue again.
constexpr std::chrono::milliseconds kReadAheadPoll{1};

long message_side(IZelMessage* message) {
  void* payload = nullptr;
  message->get(&payload, false);
  return static_cast<long>(reinterpret_cast<intptr_t>(payload));
}

// Writes into a buffer, cutting whatever would go past its end.
class BoundedWriter {
 public:
  BoundedWriter(unsigned char* buffer, long capacity) : m_buffer(buffer), m_capacity(capacity) {}
  void put(const void* bytes, long count) {
    const long room = m_capacity - m_length;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memcpy(m_buffer + m_length, bytes, static_cast<std::size_t>(count));
    m_length += count;
  }

 private:
  unsigned char* m_buffer;
  long m_capacity;
  long m_length = 0;
};

// Bytes of a chunk the device really delivered: its transfer length, never
// more than its data block holds.
long chunk_length(const CStreamCmd& chunk) {
  const long length = chunk.transfer_length();
  const long capacity = chunk.data_capacity();
  return length < capacity ? length : capacity;
}

// The fresh start of image and JFIF block that opens a joined stream.
void jfif_header(unsigned char header[kJfifHeaderSize], long xdpi, long ydpi) {
  const unsigned char bytes[kJfifHeaderSize] = {
      0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x01,
      static_cast<unsigned char>(xdpi >> 8), static_cast<unsigned char>(xdpi),
      static_cast<unsigned char>(ydpi >> 8), static_cast<unsigned char>(ydpi), 0x00, 0x00};
  std::memcpy(header, bytes, kJfifHeaderSize);
}

// The joined image's geometry as stream_list2image sets it.
void set_stream_geometry(CVSKVDSDKImage* image, CWindow& window, long mud, bool duplex) {
  const long width = window.width() * window.xdpi() / mud;
  const long spp = window.spp();
  long height = window.length() * window.ydpi() / mud;
  if (duplex) height *= 2;
  image->width(width);
  image->spp(spp);
  image->sync(width * spp);
  image->bps(window.bps());
  image->xdpi(window.xdpi());
  image->ydpi(window.ydpi());
  image->rgb_order(spp == 3 ? 1 : 0);
  image->comptype(1);
  image->height(height);
}

}  // namespace

CVSKVDSDKImage* stream_list2image(std::vector<CStreamCmd*>& chunks, CWindow& window, long mud, bool duplex) {
  if (mud <= 0) mud = CMode::kDefaultMud;
  long total = 18;
  for (CStreamCmd* chunk : chunks) total += chunk_length(*chunk);
  vs_log("total_size:%ld", total);

  CVSKVDSDKImage* image = create_vskvdsdk_image();
  if (image) {
    set_stream_geometry(image, window, mud, duplex);
    image->size(total);
    if (!image->img()) {
      image->Release();
      image = nullptr;
    }
  }
  if (image) {
    unsigned char header[kJfifHeaderSize];
    jfif_header(header, window.xdpi(), window.ydpi());
    BoundedWriter out(image->img(), image->size());
    out.put(header, kJfifHeaderSize);
    bool first = true;
    for (CStreamCmd* chunk : chunks) {
      const long length = chunk_length(*chunk);
      if (first) {
        // The fresh header takes the place of the chunk's own start of image.
        if (length > 2) out.put(chunk->data() + 2, length - 2);
        first = false;
      } else {
        out.put(chunk->data(), length);
      }
    }
    set_jpeg_frame_height(image->img(), image->size(), image->height());
    set_jpeg_frame_width(image->img(), image->size(), image->width());
  }
  for (CStreamCmd* chunk : chunks) delete chunk;
  chunks.clear();
  return image;
}

long split_duplex_chunks(std::vector<CStreamCmd*>& chunks, CWindow& window, long mud, IZelImage** front,
                         IZelImage** back) {
  *front = nullptr;
  *back = nullptr;
  if (mud <= 0) mud = CMode::kDefaultMud;
  long total = 18;
  for (CStreamCmd* chunk : chunks) total += chunk_length(*chunk);
  // A first chunk of at most its start of image leaves the joined stream
  // short of its size: only the joined form gives those bytes.
  if (chunks.empty() || chunk_length(*chunks.front()) <= 2) return 1;

  // The joined stream as pieces: its head copied (the frame header is set
  // there, as in the joined stream), then the chunks' remaining bytes.
  std::vector<unsigned char> head(static_cast<std::size_t>(std::min(total, kDuplexHeadBytes)));
  const long head_size = static_cast<long>(head.size());
  jfif_header(head.data(), window.xdpi(), window.ydpi());
  std::vector<JpegSpan> spans;
  spans.reserve(chunks.size() + 1);
  spans.push_back(JpegSpan{head.data(), head_size});
  long filled = kJfifHeaderSize;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const long skip = i == 0 ? 2 : 0;  // the fresh header replaces the start of image
    const unsigned char* data = reinterpret_cast<const unsigned char*>(chunks[i]->data()) + skip;
    const long length = chunk_length(*chunks[i]) - skip;
    if (length <= 0) continue;
    const long to_head = std::min(length, head_size - filled);
    if (to_head > 0) {
      std::memcpy(head.data() + filled, data, static_cast<std::size_t>(to_head));
      filled += to_head;
    }
    const long kept = std::max(0L, to_head);
    if (length > kept) spans.push_back(JpegSpan{data + kept, length - kept});
  }
  const unsigned char* sof = searchSOF(head.data(), head_size);
  // The joined stream's frame header would be set beyond the head.
  if (head_size < total && (!sof || (sof - head.data()) + 9 > head_size)) return 1;

  vs_log("total_size:%ld", total);
  CVSKVDSDKImage* geometry = create_vskvdsdk_image();
  set_stream_geometry(geometry, window, mud, true);
  set_jpeg_frame_height(head.data(), head_size, geometry->height());
  set_jpeg_frame_width(head.data(), head_size, geometry->width());
  const long answer =
      zelsdk_separate_jpeg(spans.data(), static_cast<long>(spans.size()), geometry, front, back, nullptr);
  geometry->Release();
  for (CStreamCmd* chunk : chunks) delete chunk;
  chunks.clear();
  return answer == 0 ? 0 : -1;
}

CFrameworkEndSequence::CFrameworkEndSequence(IMessageQueue* queue, CSettingsFramework* settings)
    : m_queue(queue), m_settings(settings), m_pool(new CPageBufferPool(kPooledPages)) {
  const long at_once = zelsdk_get_private_profile_int("KVDP", "KVDP_BUILD_SHEETS", kDefaultSheetsBuiltAtOnce);
  m_builds = std::make_unique<CSheetBuilds>(settings, m_pool, at_once);
}

CFrameworkEndSequence::~CFrameworkEndSequence() {
  m_builds.reset();
  m_pool->close();
  m_pool->Release();
  if (m_front_info) m_front_info->Release();
  if (m_back_info) m_back_info->Release();
  if (m_front) m_front->Release();
  if (m_back) m_back->Release();
}

long CFrameworkEndSequence::QueryInterface(long, void**) { return -1; }
long CFrameworkEndSequence::AddRef() { return ++m_ref; }
long CFrameworkEndSequence::Release() {
  const long left = --m_ref;
  if (left == 0) delete this;
  return left;
}

void CFrameworkEndSequence::replace_front(IZelImage* page) {
  if (m_front) m_front->Release();
  m_front = page;
}

void CFrameworkEndSequence::replace_back(IZelImage* page) {
  if (m_back) m_back->Release();
  m_back = page;
}

long CFrameworkEndSequence::on_batch_start(IZelMessage*) {
  vs_log("CFrameworkEndSequence::on_batch_start()");
  return 0;
}

long CFrameworkEndSequence::on_page_start(IZelMessage* message) {
  vs_log("CFrameworkEndSequence::on_page_start()");
  if (message_side(message) != 0) return 0;
  m_reading = std::make_unique<SheetParts>();
  m_reading->front_info = create_vskvdsdk_information_cmd();
  m_reading->back_info = create_vskvdsdk_information_cmd();
  return 0;
}

long CFrameworkEndSequence::on_image_start(IZelMessage*) {
  vs_log("CFrameworkEndSequence::on_image_start()");
  return 0;
}

long CFrameworkEndSequence::on_image(IZelMessage* message) {
  void* payload = nullptr;
  message->detach(&payload);
  if (!payload) return 0;
  if (!m_reading) m_reading = std::make_unique<SheetParts>();
  m_reading->chunks.push_back(static_cast<CStreamCmd*>(payload));
  return 0;
}

long CFrameworkEndSequence::on_image_end(IZelMessage*) {
  vs_log("CFrameworkEndSequence::on_image_end()");
  return 0;
}

long CFrameworkEndSequence::on_info_start(IZelMessage*) {
  vs_log("CFrameworkEndSequence::on_info_start()");
  return 0;
}

long CFrameworkEndSequence::on_info(IZelMessage* message) {
  vs_log("CFrameworkEndSequence::on_info()");
  void* payload = nullptr;
  message->detach(&payload);
  if (!payload) return 0;
  auto* reply = static_cast<CStreamCmd*>(payload);
  // A page start of side 0 makes the objects; information before any page
  // start gets fresh ones rather than being lost.
  if (!m_reading) m_reading = std::make_unique<SheetParts>();
  if (!m_reading->front_info) m_reading->front_info = create_vskvdsdk_information_cmd();
  if (!m_reading->back_info) m_reading->back_info = create_vskvdsdk_information_cmd();
  if (m_reading->front_info) m_reading->front_info->set(static_cast<CStreamCmd*>(reply->clone()));
  if (m_reading->back_info)
    m_reading->back_info->set(reply);
  else
    delete reply;
  return 0;
}

long CFrameworkEndSequence::on_info_end(IZelMessage*) {
  vs_log("CFrameworkEndSequence::on_info_end()");
  return 0;
}

long CFrameworkEndSequence::on_page_end(IZelMessage* message) {
  if (message_side(message) != 0) return 0;
  if (!m_reading) m_reading = std::make_unique<SheetParts>();
  m_builds->start(std::move(m_reading));
  return 0;
}

long CFrameworkEndSequence::on_error(IZelMessage* message) {
  vs_log("CFrameworkEndSequence::on_error()");
  void* payload = nullptr;
  message->get(&payload, false);
  if (!payload) return 0;
  auto* sense = static_cast<CSenseCmd*>(payload);
  if (sense->allocation_length() == kSenseWithErrorText) {
    const char* text = sense->string_of_error();
    vs_log("hardware says %s", text);
    m_settings->last_scanner_error_string(text);
  }
  m_error = sense2vs3_error(*sense);
  vs_log("m_error %d", static_cast<int>(m_error));
  return 0;
}

long CFrameworkEndSequence::on_batch_end(IZelMessage*) {
  vs_log("CFrameworkEndSequence::on_batch_end()");
  m_batch_ended = true;
  // Sheets still building take fresh buffers from now on.
  m_pool->close();
  return 0;
}
bool CFrameworkEndSequence::may_read_ahead() {
  return m_error == 0 && !m_batch_ended && m_builds->room() && m_queue;
}

void CFrameworkEndSequence::take_built_sheet() {
  std::unique_ptr<SheetParts> sheet = m_builds->take_oldest();
  if (!sheet) return;
  replace_front(sheet->front);
  replace_back(sheet->back);
  sheet->front = sheet->back = nullptr;
  if (m_front_info) m_front_info->Release();
  if (m_back_info) m_back_info->Release();
  m_front_info = sheet->front_info;
  m_back_info = sheet->back_info;
  sheet->front_info = sheet->back_info = nullptr;
  if (sheet->error != 0) {
    m_error = sheet->error;
    m_builds->drop_all();
  }
}

long CFrameworkEndSequence::get_image(IZelImage** out) {
  vs_log("CFrameworkEndSequence::get_image() start");
  // A sheet that gave no image leaves the next one to hand out.
  while (!m_front && !m_back && !m_builds->empty()) {
    // While the oldest sheet builds, the next one is read as its messages
    // come, only those already queued: a device that waits for the
    // application before it feeds a sheet must not hold one that is built.
    if (!m_builds->oldest_built() && may_read_ahead()) {
      if (m_queue->count() > 0) {
        vs_log("CFrameworkEndSequence::get_image() end: read ahead");
        return kEndSequenceReadQueued;
      }
      m_builds->wait_for_oldest(kReadAheadPoll);
      continue;
    }
    take_built_sheet();
  }
  long answer = 0;
  if (m_front) {
    *out = m_front;
    m_front = nullptr;
  } else if (m_back) {
    *out = m_back;
    m_back = nullptr;
  } else {
    // Nothing held and no error: this page gave no image, the runner reads
    // on (a stored 0 would hand out success without an image).
    answer = m_error != 0 ? m_error : kNoImageReadNext;
  }
  vs_log("CFrameworkEndSequence::get_image() end %d", static_cast<int>(answer));
  return answer;
}

long CFrameworkEndSequence::get_information(long, void* out) {
  vs_log("CFrameworkEndSequence::get_information() start");
  auto** target = static_cast<IZelImageInformation**>(out);
  if (m_front_info) {
    if (target) *target = m_front_info;
    else m_front_info->Release();
    m_front_info = nullptr;
  } else {
    if (target) *target = m_back_info;
    else if (m_back_info) m_back_info->Release();
    m_back_info = nullptr;
  }
  vs_log("CFrameworkEndSequence::get_information() end");
  return 0;
}

IEndSequence* end_sequence(IMessageQueue* queue, IUnknown* settings) {
  return new (std::nothrow) CFrameworkEndSequence(queue, static_cast<CSettingsFramework*>(settings));
}

/*
 * Runs the image processing stage between two message queues. proc collects the image and
 * information of each side in slots, and the end of a page starts the work on them; the result
 * leaves as a newly built series of page messages. Normally each side is handled alone, and a
 * duplex front may run on a second thread while its back arrives. With punch hole removal or
 * folio, both sides wait for the end of the back and are handled together. In either case the
 * front leaves before the back, and a lost image leaves as an error message.
 */
#include "kvdcore/src/sequences/ipsequence_kvd.h"

#include <cstdint>
#include <string>
#include <thread>

#include "border/kvd_parameter_ids.h"
#include "src/base/global_apis.h"
#include "kvdcore/src/sequences/ipsequence_kvd_steps.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "src/base/zellogwrite.h"
#include "vs/src/commands/command_stream.h"
#include "src/pipeline/page_buffer_pool.h"
#include "src/pipeline/sdk_information.h"

namespace {

// Also stands in for a missing side: with a 200 dpi front and no back, the comparison in
// on_page_end2 yields 300.
constexpr long kDetectionStartDpi = 300;
// Working copies of the page steps kept between sides: the whole-page
// copies of edge emphasis that the two sides of a sheet make at once.
constexpr long kWorkingBuffers = 2;
// Threads the sides of a sheet may pass their steps on.
constexpr int kDefaultThreads = 2;

bool is_colour(IZelImage* image) { return image && image->bps() * image->spp() == 24; }

// The fallback is stored before the call, so it remains the answer if get writes nothing.
long read(CTagsWrapper& view, int id, long fallback) {
  long long value = fallback;
  view.get(id, &value);
  return static_cast<long>(value);
}

// The side number travels as the payload pointer's own value, 1 for front and 0 for back, so it is
// converted and never dereferenced.
long side_of(IZelMessage* message) {
  void* payload = nullptr;
  message->get(&payload, false);
  return static_cast<long>(reinterpret_cast<intptr_t>(payload));
}

// The start of a back side, or a message within a page side.
bool may_frame_a_back(IZelMessage* message) {
  switch (message->type()) {
    // A new front answers false, which makes proc send out a front still being processed before
    // the next sheet touches the slots.
    case IZelMessage::MID_PAGE_START: return side_of(message) == 0;
    case IZelMessage::MID_IMAGE_START:
    case IZelMessage::MID_IMAGE:
    case IZelMessage::MID_IMAGE_END:
    case IZelMessage::MID_INFO_START:
    case IZelMessage::MID_INFO:
    case IZelMessage::MID_INFO_END:
    case IZelMessage::MID_PAGE_END: return true;
    default: return false;
  }
}

}  // namespace

CIPSequenceKvd::CIPSequenceKvd(IMessageQueue* in, IMessageQueue* out, CSettingsKvd* settings,
                               CIPPageOperations& operations)
    : m_in(in), m_out(out), m_settings(settings), m_ops(operations), m_view(settings ? settings->tags() : nullptr) {
  m_folio_resolution = getlong(KVDP_ID_XRESOLUTION, 0);
  m_view.folio = getlong(KVDP_ID_FOLIO, 0) != 0;
  const int threads = zelsdk_get_private_profile_int("KVDP", "KVDP_IP_THREADS", kDefaultThreads);
  // A count of 1 keeps both sides on the thread that runs proc; zero and negative settings are
  // raised to it.
  m_threads = threads < 1 ? 1 : threads;
}

CIPSequenceKvd::~CIPSequenceKvd() {
  // Only what arrived but was never processed or replaced is still in the slots here.
  for (IZelImage* image : {m_front, m_back})
    if (image) image->Release();
  for (IZelImageInformation* info : {m_front_info, m_back_info})
    if (info) info->Release();
}

long CIPSequenceKvd::Release() {
  // The count is kept in a local because the member no longer exists after the delete.
  const long count = --m_ref;
  if (count == 0) delete this;
  return count;
}

long CIPSequenceKvd::getlong(int id, long fallback) {
  long long value = fallback;
  m_view.get(id, &value);
  return static_cast<long>(value);
}

std::string CIPSequenceKvd::last_error() const { return m_settings ? m_settings->last_error_message() : ""; }

void CIPSequenceKvd::push(IZelMessage::tagMESSAGE_TYPE type, long long payload) {
  m_out->push(create_message(type, payload));
}

void CIPSequenceKvd::push(IZelMessage::tagMESSAGE_TYPE type, IUnknown* payload) {
  m_out->push(create_message(type, payload));
}

void CIPSequenceKvd::push_error(long long code) { push(IZelMessage::MID_ERROR, code); }

// Sends one side in the order in which proc itself expects a page. The image and information go
// along with their messages, and the callers do not touch either afterwards.
void CIPSequenceKvd::push_page(IZelImage* image, long long side, IZelImageInformation* information) {
  push(IZelMessage::MID_PAGE_START, side);
  push(IZelMessage::MID_IMAGE_START, side);
  push(IZelMessage::MID_IMAGE, static_cast<IUnknown*>(image));
  push(IZelMessage::MID_IMAGE_END, side);
  push(IZelMessage::MID_INFO_START, side);
  push(IZelMessage::MID_INFO, static_cast<IUnknown*>(information));
  push(IZelMessage::MID_INFO_END, side);
  push(IZelMessage::MID_PAGE_END, side);
}

// The side fact runs opposite to the side number of the messages: emit_side passes 0 for a front
// and 1 for a back.
IZelImageInformation* CIPSequenceKvd::page_information(long side_fact, long blank) {
  CZelImageInformationTag* information = create_vskvdsdk_information_tag();
  information->set(create_longtag(KVDP_ID_LAST_PAGE_SIDE, side_fact));
  information->set(create_longtag(KVDP_ID_BLANK_PAGE, blank));
  information->set(create_longtag(KVDP_ID_BLANK_PAGE_COPY, blank));
  return information;
}

long CIPSequenceKvd::proc() {
  WriteLog("CIPSequenceKvd::proc() start");
  if (!m_in) WriteLog("m_pprev is NULL");
  if (!m_out) WriteLog("m_pnext is NULL");
  if (!m_in || !m_out) return -1;
  // The page steps' working copies reuse the batch's buffers.
  struct CloseAtEnd {
    CPageBufferPool* pool;
    ~CloseAtEnd() {
      pool->close();
      pool->Release();
    }
  } working{new CPageBufferPool(kWorkingBuffers)};
  // Declared after the pool's guard, so it is destroyed first, before the pool is closed and
  // released.
  const CWorkingPoolScope bound(working.pool);
  // front_body binds the same pool on the second thread through this member.
  m_working = working.pool;
  m_duplex = getlong(KVDP_ID_FEEDER, 0) != 0;
  const bool sides_at_once = m_threads > 1 && m_duplex && m_ops.sides_at_once();
  WriteLog("KVDP_IP_THREADS:%ld%s", m_threads, sides_at_once ? " (front and back at once)" : "");

  const bool punch_hole = getlong(KVDP_ID_PUNCH_HOLE_REMOVAL, 0) != 0;
  const bool folio = getlong(KVDP_ID_FOLIO, 0) != 0;
  if (punch_hole) WriteLog("KVDP_PUNCH_HOLE_REMOVAL:on");
  if (folio) WriteLog("KVDP_FOLIO:on");
  // Either option needs both sides of the sheet, so the end of a page goes to on_page_end2 for the
  // whole batch.
  const bool pairs = punch_hole || folio;

  for (;;) {
    IZelMessage* message = nullptr;
    m_in->pop(&message);
    if (!message) {
      // Only a queue whose semaphore could not be opened answers empty.
      std::this_thread::yield();
      continue;
    }
    // The type is read now because several cases release the message or pass it on.
    const long type = message->type();
    const char* name = message_type_name(type);
    if (type != IZelMessage::MID_BATCH_END) WriteLog("IZelMessage::%s", name ? name : "?");
    void* payload = nullptr;
    // A front on the second thread goes out before anything but its back.
    if (!may_frame_a_back(message)) finish_front();
    switch (type) {
      case IZelMessage::MID_BATCH_START: m_out->push(message); break;
      case IZelMessage::MID_ERROR: {
        // The error text goes out as an information block ahead of the error message it belongs
        // to.
        CZelImageInformationTag* information = create_vskvdsdk_information_tag();
        information->set(create_ascitag(KVDP_ID_LAST_ERROR_MESSAGE, last_error().c_str()));
        push(IZelMessage::MID_INFO_START, 0LL);
        push(IZelMessage::MID_INFO, static_cast<IUnknown*>(information));
        push(IZelMessage::MID_INFO_END, 0LL);
        m_out->push(message);
        break;
      }
      case IZelMessage::MID_PAGE_START:
        m_side = side_of(message);
        WriteLog("IZelMessage::MID_PAGE_START:%s", m_side != 0 ? "front" : "back");
        message->Release();
        break;
      case IZelMessage::MID_IMAGE: {
        // The slot is a reference, so the assignment below fills m_front or m_back. An image left
        // from before is released first, and detach takes the new one out of the message before
        // the message is released.
        IZelImage*& slot = pending(m_side);
        if (slot) slot->Release();
        message->detach(&payload);
        slot = static_cast<IZelImage*>(static_cast<IUnknown*>(payload));
        message->Release();
        break;
      }
      case IZelMessage::MID_INFO: {
        IZelImageInformation*& slot = information(m_side);
        if (slot) slot->Release();
        message->detach(&payload);
        slot = static_cast<IZelImageInformation*>(static_cast<IUnknown*>(payload));
        message->Release();
        break;
      }
      case IZelMessage::MID_IMAGE_START:
      case IZelMessage::MID_IMAGE_END:
      case IZelMessage::MID_INFO_START:
      case IZelMessage::MID_INFO_END: message->Release(); break;
      case IZelMessage::MID_PAGE_END:
        if (pairs) {
          on_page_end2(message);
        } else {
          on_page_end(message);
        }
        break;
      // The batch end arrives here, as would any type without a case of its own. may_frame_a_back
      // answers false for these, so the second thread has been joined before the working pool is
      // let go.
      default:
        WriteLog("IZelMessage::MID_BATCH_END");
        m_out->push(message);
        m_working = nullptr;
        WriteLog("CIPSequenceKvd::proc() end");
        return 0;
    }
  }
}

void CIPSequenceKvd::image_process(CTagsWrapper& view, IZelImage** image) {
  CIPImageSteps steps(view, m_ops);
  steps.image_process(image, m_folio_resolution);
}

// Looks for the double feed in the eject status kept with the side's information; a side without
// information counts as none. The slot keeps its content after the page end, so a front emitted
// late still finds its own information.
bool CIPSequenceKvd::is_doublefeed(long side) {
  IZelImageInformation* info = information(side);
  if (!info) return false;
  CStreamCmd eject(CStreamCmd::DT_EJECT, 0);
  info->information(0, &eject);
  return eject.doublefeed();
}

// Takes one side through gap correction, colour detection, the page steps and the blank test, in
// that order. The job is given only on the second thread. The steps may replace the image or leave
// none, so callers must go on with the returned pointer.
IZelImage* CIPSequenceKvd::process_side(CTagsWrapper& view, IZelImage* image, long side, long* blank, FrontJob* job) {
  if (is_colour(image)) m_ops.colorgapcorrect(image);
  const bool toned = detect_colormode(view, image);
  if (job) {
    // Publishing straight after the detection means that a back needing the tone waits for the
    // front's detection, not for all its steps.
    job->publish_tone();
  } else if (!toned && side != 1 && m_front_job) {
    // One thread would have left the tone of the front's detection here.
    m_front_job->take_tone(view);
  }
  // Window 1 selects the front's settings and -1 the back's. The selector returns to 0 afterwards,
  // so the blank page settings below are read from window 0.
  view.set(KVDP_ID_WINDOW_SELECTOR, side == 1 ? 1 : -1);
  image_process(view, &image);
  view.set(KVDP_ID_WINDOW_SELECTOR, 0);
  *blank = 0;
  if (!image) return nullptr;
  if (read(view, KVDP_ID_DETECT_BLANKPAGE, 0) != 0 || read(view, KVDP_ID_SKIPBLANKPAGE, 0) != 0) {
    long found = 0;
    // Only a successful test may call a page blank.
    if (m_ops.detect_blankpage(image, read(view, KVDP_ID_SKIPBLANKPAGEPARAM, 0), &found) == 0)
      *blank = found != 0 ? 1 : 0;
  }
  return image;
}

void CIPSequenceKvd::emit_side(IZelImage* image, long side, long blank) {
  if (!image) {
    push_error(-1);
    WriteLog("error");
    return;
  }
  const bool front = side == 1;
  IZelImageInformation* information = page_information(front ? 0 : 1, blank);
  auto* facts = static_cast<CZelImageInformationTag*>(information);
  const bool doublefeed = is_doublefeed(side);
  // A blank front hands the double feed mark on to its back. With a blank front and a back that is
  // not blank, both carry the mark; with a front that is not blank, only the front does. The flag
  // serves one back and is then cleared.
  if (front) {
    facts->set(create_longtag(KVDP_ID_MULTI_FED, doublefeed ? 1 : 0));
    m_back_carries_doublefeed = blank != 0;
  } else if (m_back_carries_doublefeed) {
    if (blank == 0) facts->set(create_longtag(KVDP_ID_MULTI_FED, doublefeed ? 1 : 0));
    m_back_carries_doublefeed = false;
  }
  if (doublefeed) facts->set(create_ascitag(KVDP_ID_LAST_ERROR_MESSAGE, last_error().c_str()));
  push_page(image, front ? 1 : 0, information);
}

// The first call wins. front_body calls this again at its end, which changes nothing if the
// detection has already published.
void CIPSequenceKvd::FrontJob::publish_tone() {
  std::lock_guard<std::mutex> hold(tone_lock);
  if (toned) return;
  tone[0] = view.brightness_front;
  tone[1] = view.brightness_back;
  tone[2] = view.contrast_front;
  tone[3] = view.contrast_back;
  toned = true;
  tone_known.notify_all();
}

void CIPSequenceKvd::FrontJob::take_tone(CTagsWrapper& to) {
  std::unique_lock<std::mutex> hold(tone_lock);
  // The condition is checked under the lock, so a tone published before this wait is not missed.
  // The wait ends only because front_body publishes even after an exception.
  tone_known.wait(hold, [this] { return toned; });
  to.brightness_front = tone[0];
  to.brightness_back = tone[1];
  to.contrast_front = tone[2];
  to.contrast_back = tone[3];
}

void* CIPSequenceKvd::front_body(void* argument) {
  auto* job = static_cast<FrontJob*>(argument);
  const CWorkingPoolScope bound(job->stage->m_working);
  try {
    job->image = job->stage->process_side(job->view, job->image, 1, &job->blank, job);
  } catch (...) {
    // A step that fails this way loses the page: the side becomes an error.
    job->image = nullptr;
  }
  job->publish_tone();  // a front that failed before its detection keeps its tone
  return nullptr;
}

// On failure the job is dropped, so finish_front will not join a thread that never ran, and
// on_page_end goes on with the same image.
bool CIPSequenceKvd::start_front(IZelImage* image) {
  m_front_job.reset(new FrontJob(this, m_view, image));
  if (m_front_thread.start(front_body, m_front_job.get())) return true;
  WriteLog("the second IP thread could not be started: the front is processed here");
  m_front_job.reset();
  return false;
}

// Joins before reading the job, because the second thread writes the image and the blank result
// until it ends. Moving the job out makes a further call do nothing, and the page is sent from
// proc's thread.
void CIPSequenceKvd::finish_front() {
  if (!m_front_job) return;
  m_front_thread.join();
  std::unique_ptr<FrontJob> job = std::move(m_front_job);
  emit_side(job->image, 1, job->blank);
}

void CIPSequenceKvd::on_page_end(IZelMessage* message) {
  message->Release();
  const long side = m_side;
  IZelImage* image = pending(side);
  // The slot is emptied because the image now belongs to the processing; otherwise the next image
  // message would release it.
  pending(side) = nullptr;
  // A duplex front goes to the second thread while its back comes.
  const bool beside = side == 1 && image && m_threads > 1 && m_duplex && m_ops.sides_at_once();
  if (beside && start_front(image)) return;
  long blank = 0;
  // For a back this runs while the front may still be busy on the other thread. finish_front then
  // waits for the front and sends it, which keeps front before back even if the back was done
  // sooner.
  IZelImage* done = process_side(m_view, image, side, &blank);
  finish_front();
  emit_side(done, side, blank);
}

void CIPSequenceKvd::on_page_end2(IZelMessage* message) {
  const long side = side_of(message);
  message->Release();
  // The end of a front only leaves its image in the slot; the work for the sheet starts at the end
  // of the back.
  if (side != 0) return;

  // The front alone decides whether gap correction is made, for both sides.
  if (is_colour(m_front)) {
    m_ops.colorgapcorrect(m_front);
    if (m_back) m_ops.colorgapcorrect(m_back);
  }
  detect_colormode(m_view, pending(m_side));
  if (getlong(KVDP_ID_AUTORESOLUTION, 0) != 0) {
    long front_dpi = kDetectionStartDpi;
    long back_dpi = kDetectionStartDpi;
    if (m_front) m_ops.detect_resolution(m_front, &front_dpi);
    if (m_back) m_ops.detect_resolution(m_back, &back_dpi);
    // Both sides are processed with the higher value: a 200 dpi front and a 400 dpi back give 400.
    m_folio_resolution = front_dpi > back_dpi ? front_dpi : back_dpi;
  }

  IZelImage* front = m_front;
  IZelImage* back = m_back;
  m_front = nullptr;
  m_back = nullptr;
  // The window and m_side are switched together before each side's steps, then the window returns
  // to 0 for the settings read below.
  select_window(1);
  m_side = 1;
  if (front) image_process(m_view, &front);
  select_window(-1);
  m_side = 0;
  if (back) image_process(m_view, &back);
  select_window(0);
  // The sheet needs both sides from here on, so losing one drops the other and sends a single
  // error for the two.
  if (!front || !back) {
    if (front) front->Release();
    if (back) back->Release();
    push_error(-1);
    WriteLog("error:%d %s", __LINE__, __FILE__);
    return;
  }

  const bool detect_blank = getlong(KVDP_ID_DETECT_BLANKPAGE, 0) != 0;
  if (m_view.folio) {
    // The joined page lands in the first side passed; the second is
    // consumed. A join that fails leaves both: the first goes on alone.
    IZelImage** first = &front;
    IZelImage** second = &back;
    long type = 0;
    // The option chooses which side comes first and the join type. Option 3 gives front first with
    // type 1, 4 gives back first with type 0, 5 gives back first with type 1, and 2 falls to the
    // default of front first with type 0.
    switch (getlong(KVDP_ID_FOLIO_OPTION, 0)) {
      case 1:
      case 3: type = 1; break;
      case 4:
        first = &back;
        second = &front;
        break;
      case 5:
        first = &back;
        second = &front;
        type = 1;
        break;
      default: break;
    }
    m_ops.folio(first, second, type);
    IZelImage* joined = *first;
    // Still set only if the join did not consume it, so it is released here and not sent.
    if (*second) (*second)->Release();
    *first = nullptr;
    *second = nullptr;

    // The folio flag is down only while the joined page is rotated. It must be raised again,
    // because the next sheet's branch above depends on it.
    m_view.folio = false;
    CIPImageSteps(m_view, m_ops).rotate(&joined);
    m_view.folio = true;

    long blank = 0;
    if (detect_blank || getlong(KVDP_ID_SKIPBLANKPAGE, 0) != 0) {
      long found = 0;
      if (m_ops.detect_blankpage(joined, getlong(KVDP_ID_SKIPBLANKPAGEPARAM, 0), &found) == 0)
        blank = found != 0 ? 1 : 0;
    }
    const bool doublefeed = is_doublefeed(0);
    auto* facts = static_cast<CZelImageInformationTag*>(page_information(0, blank));
    facts->set(create_longtag(KVDP_ID_MULTI_FED, doublefeed ? 1 : 0));
    if (doublefeed) facts->set(create_ascitag(KVDP_ID_LAST_ERROR_MESSAGE, last_error().c_str()));
    // The joined page goes out as a front, and no back follows it for this sheet.
    push_page(joined, 1, facts);
  } else {
    long front_blank = 0;
    long back_blank = 0;
    if (detect_blank) {
      long found = 0;
      if (m_ops.detect_blankpage(front, getlong(KVDP_ID_SKIPBLANKPAGEPARAM, 0), &found) == 0)
        front_blank = found != 0 ? 1 : 0;
      // Reset so that the front's result cannot count for the back.
      found = 0;
      if (m_ops.detect_blankpage(back, getlong(KVDP_ID_SKIPBLANKPAGEPARAM, 0), &found) == 0)
        back_blank = found != 0 ? 1 : 0;
    }
    auto* front_facts = static_cast<CZelImageInformationTag*>(page_information(0, front_blank));
    front_facts->set(create_longtag(KVDP_ID_MULTI_FED, is_doublefeed(1) ? 1 : 0));
    auto* back_facts = static_cast<CZelImageInformationTag*>(page_information(1, back_blank));
    back_facts->set(create_longtag(KVDP_ID_MULTI_FED, is_doublefeed(0) ? 1 : 0));
    push_page(front, 1, front_facts);
    push_page(back, 0, back_facts);
  }
  WriteLog("IZelMessage::MID_PAGE_END");
}

// Settles the colour mode of a page and loads the brightness and contrast that go with it into the
// view. Answers false only when the result fits no window; the view then keeps its earlier tone,
// which process_side may replace with the front's.
bool CIPSequenceKvd::detect_colormode(CTagsWrapper& view, IZelImage* image) {
  // A negative value means not yet looked up. The setting is read once per view, and later pages
  // only start again from 24-bit colour.
  if (view.detect < 0) {
    view.set(KVDP_ID_WINDOW_SELECTOR, 0);
    view.detect = read(view, KVDP_ID_DETECT_PAGETYPE, 0) > 0 ? 1 : 0;
  } else {
    view.spp = 3;
    view.bps = 8;
  }
  if (view.detect == 0) return true;

  auto real = [&view](int id) {
    long long value = 0;
    view.get_passed_through(id, &value);
    return static_cast<long>(value);
  };
  // Settled once per view. Kind 0 distinguishes colour, gray and black-and-white; otherwise the
  // depth of window 2 decides, 8 bits giving kind 1 for colour or gray and any other depth kind 2
  // for colour or black-and-white.
  if (view.detect_kind < 0) {
    view.set(KVDP_ID_WINDOW_SELECTOR, 3);
    if (real(KVDP_ID_DETECT_PAGETYPE) != 0) {
      view.detect_kind = 0;
    } else {
      view.set(KVDP_ID_WINDOW_SELECTOR, 2);
      view.detect_kind = real(KVDP_ID_BITSPERSAMPLE) == 8 ? 1 : 2;
    }
    // Only kinds 0 and 2 can end in black-and-white, so only they load the text method and the
    // halftone, from window 3 and window 2 respectively.
    if (view.detect_kind != 1) {
      view.method = real(KVDP_ID_TEXTMODE_METHOD);
      view.halftone = real(KVDP_ID_DITHER);
    }
    view.set(KVDP_ID_WINDOW_SELECTOR, 0);
  }

  long spp = 3;
  long bps = 8;
  // Without an image the page counts as colour, as it does after a failed detection.
  if (image) {
    const long level = real(KVDP_ID_COLOR_SATURATION_LEVEL);
    const long proportion = real(KVDP_ID_PROPORTION_OF_COLOR);
    long result = -1;
    switch (view.detect_kind) {
      case 1: result = m_ops.detect_color_gray(image, level, proportion, &spp, &bps); break;
      case 2: result = m_ops.detect_color_bw(image, level, proportion, &spp, &bps); break;
      default:
        result = m_ops.detect_color_gray_bw(image, level, proportion, real(KVDP_ID_GRAY_SATURATION_LEVEL),
                                            real(KVDP_ID_PROPORTION_OF_GRAY), &spp, &bps);
        break;
    }
    // A failed detection keeps the page in colour.
    if (result != 0) {
      spp = 3;
      bps = 8;
    }
  }
  view.spp = spp;
  view.bps = bps;

  // Picks the window whose tone applies. With one sample of one bit, kind 0 takes window 3 but
  // kind 2 takes window 2, because with two outcomes window 2 holds the one that is not colour.
  long window = 0;
  if (spp == 3 && bps == 8) {
    window = 1;
  } else if (view.detect_kind != 0) {
    if (bps == 8 || bps == 1) window = 2;
  } else if (spp == 1 && bps == 8) {
    window = 2;
  } else if (spp == 1 && bps == 1) {
    window = 3;
  }
  if (window == 0) return false;
  view.set(KVDP_ID_WINDOW_SELECTOR, window);
  view.brightness_front = real(KVDP_ID_BRIGHTNESS);
  view.contrast_front = real(KVDP_ID_CONTRAST);
  // The negative number selects the back's settings of the same window: for window 2 the front
  // tone comes from 2 and the back tone from -2.
  view.set(KVDP_ID_WINDOW_SELECTOR, -window);
  view.brightness_back = real(KVDP_ID_BRIGHTNESS);
  view.contrast_back = real(KVDP_ID_CONTRAST);
  view.set(KVDP_ID_WINDOW_SELECTOR, 0);
  return true;
}

// Only creates the stage; the work starts when proc is called, and Release deletes the object once
// its count reaches 0.
IMidSequence* ip_sequence(IMessageQueue* in, IMessageQueue* out, IUnknown* settings) {
  return new CIPSequenceKvd(in, out, CSettingsKvd::from(settings), ip_page_operations());
}

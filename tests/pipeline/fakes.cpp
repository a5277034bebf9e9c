// The stage factories of the pipeline, made by the test and handed to the
// runners in fake_stages().
#include "tests/pipeline/fakes.h"

#include "src/pipeline/sdk_image.h"

// Created on first use and shared by the whole test binary, so the settings of one test last until
// they are reset.
StageFactories& stage_factories() {
  static StageFactories factories;
  return factories;
}

namespace {

IScanSequence* make_scan_sequence(const char* side, IMessageQueue* queue, IUnknown* scanner, IUnknown* settings,
                                  IUnknown* tags, IUnknown* limiter) {
  // The arguments are recorded before the decision to make anything, so a test can check them even
  // when it asked for nullptr.
  StageFactories& f = stage_factories();
  f.made = side;
  f.queue = queue;
  f.scanner = scanner;
  f.settings = settings;
  f.tags = tags;
  f.limiter = limiter;
  return f.make_scan_sequence ? new FakeScanSequence(queue, f.scan_body) : nullptr;
}

}  // namespace

IScanSequence* scan_sequence_kvd(IMessageQueue* queue, IUnknown* scanner, IUnknown* settings, IUnknown* tags,
                                 IUnknown* limiter) {
  return make_scan_sequence("kvd", queue, scanner, settings, tags, limiter);
}

// The connector lands in the scanner slot, and the two unused arguments in tags and limiter.
IScanSequence* scan_sequence_vs(IMessageQueue* queue, IUnknown* connector, IUnknown* settings, IUnknown* unused1,
                                IUnknown* unused2) {
  return make_scan_sequence("vs", queue, connector, settings, unused1, unused2);
}

IEndSequence* end_sequence(IMessageQueue* queue, IUnknown* settings) {
  StageFactories& f = stage_factories();
  return f.make_end_sequence ? f.make_end_sequence(queue, settings) : nullptr;
}

long RecordingEndSequence::get_image(IZelImage** out) {
  calls.push_back("get_image");
  long answer = 1;
  // With answers {0, 1} the first call hands out a fresh image the caller must release, and the
  // second answers 1 and leaves *out alone, as do further calls on the empty list.
  if (!answers.empty()) {
    answer = answers.front();
    answers.erase(answers.begin());
  }
  if (answer == 0) *out = create_vskvdsdk_image();
  return answer;
}

const CStageFactories& fake_stages() {
  static CStageFactories stages = [] {
    // The empty braces zero the stages not set below.
    CStageFactories fakes{};
    fakes.scan_sequence_kvd = scan_sequence_kvd;
    fakes.scan_sequence_vs = scan_sequence_vs;
    fakes.end_sequence = end_sequence;
    return fakes;
  }();
  return stages;
}

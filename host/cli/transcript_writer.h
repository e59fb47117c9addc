// The visit transcript: one JSON object per line, in the order the calls
// returned (so a service call made inside an entry point comes before the
// entry point's own line):
//   {"entry":"PLUGPROCESS","handle":1,"result":1}
//   {"service":"HostAddListString","no":8,"handle":1,"item":118,"text":"..."}
// Texts are JSON strings whose code points are the text's bytes.
#pragma once

#include <ostream>

#include "host/cli/visit_recorder.h"

namespace host {

class TranscriptWriter : public VisitRecorder {
 public:
  explicit TranscriptWriter(std::ostream& out) : out_(out) {}

  void entryCalled(const alchemw::ServiceCall& call) override;
  void serviceCalled(const alchemw::ServiceCall& call) override;
  bool wantsServiceCalls() const override { return true; }
  void hostProblem(std::string_view what) override;

 private:
  std::ostream& out_;
};

}  // namespace host

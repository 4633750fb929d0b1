// Threads kept for splitting a scan into parts: started when first needed and kept for the
// process, so a search pays neither for starting threads nor for ending them (an ended thread's
// stack is unmapped, which every core of the process feels). The caller's own thread takes the
// parts no crew thread has taken by the time it waits, so a scan finishes even while the crew is
// busy with other scans, or has no threads at all. A thread that comes free takes a part of the
// newest job first.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace qv::index {

// The crew's threads: one for each core besides the caller's, at least two and at most eight
// (a scan is bound by memory, which more threads than that read little faster, if at all).
std::size_t scan_crew_size();

// One scan under way, split into parts.
class ScanJob {
 public:
  // Hands `parts` calls of `part` (with 0 … parts-1, each once, on any thread, several at once)
  // to the crew and returns at once.
  ScanJob(std::size_t parts, std::function<void(std::size_t)> part);
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;
  ~ScanJob();  // wait()

  // Runs the parts not yet taken on this thread, then waits until every part is done; what the
  // parts wrote is then seen by this thread.
  void wait();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace qv::index

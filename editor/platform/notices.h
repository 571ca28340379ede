// Internal-inconsistency notices. They are queued while an operation runs
// (possibly inside a paint), each text at most once until delivered, and the
// shell shows them afterwards. What a paint finds wrong every later paint
// finds again: such texts are posted to be shown once for good.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace norvale {

class NoticeQueue {
 public:
  // Queues the text unless the same text is already waiting.
  void Post(const std::string& text);
  // Queues the text only the first time it is posted this way.
  void PostOnce(const std::string& text);
  // Hands out the waiting texts in the order posted and empties the queue.
  std::vector<std::string> TakeAll();
  bool IsEmpty() const { return pending_.empty(); }
  const std::vector<std::string>& Pending() const { return pending_; }

 private:
  std::vector<std::string> pending_;
  std::set<std::string> postedOnce_;
};

}  // namespace norvale

/*
 * Post drops a text only while it is waiting; PostOnce remembers its texts even after TakeAll
 * empties the queue, so repeats stay out.
 */
#include "notices.h"

#include <algorithm>
#include <utility>

namespace norvale {

void NoticeQueue::Post(const std::string& text) {
  if (std::find(pending_.begin(), pending_.end(), text) == pending_.end()) pending_.push_back(text);
}

void NoticeQueue::PostOnce(const std::string& text) {
  if (postedOnce_.insert(text).second) Post(text);
}

std::vector<std::string> NoticeQueue::TakeAll() { return std::exchange(pending_, {}); }

}  // namespace norvale

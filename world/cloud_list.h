// The other clouds of the latest game state, as a chain of Cloud records
// between two sentinels, and the numbers of the latest two states.
//
// The list owns both sentinels and every element: records come in through the
// ordered inserts as std::unique_ptr and leave through popAt the same way; the
// `next` links inside the chain never own. Single-threaded.
#ifndef KELVANOR_WORLD_CLOUD_LIST_H_
#define KELVANOR_WORLD_CLOUD_LIST_H_

#include <cstdint>
#include <memory>

#include "world/cloud.h"

namespace kelvanor {

class Connection;

class CloudList {
 public:
  // Empty, with both state numbers 0.
  CloudList();
  // Frees every element and both sentinels.
  ~CloudList();

  CloudList(const CloudList&) = delete;
  CloudList& operator=(const CloudList&) = delete;

  // `previousStateNumber` takes the current number, which becomes `n`.
  void setStateNumber(std::int32_t n);
  std::int32_t getStateNumber() const { return stateNumber; }
  std::int32_t getPreviousStateNumber() const { return previousStateNumber; }
  std::int32_t getCount() const { return count; }

  // Links `cloud` in front of the first element whose vapour is not smaller,
  // so among equal vapour the later insert stands first.
  // REQUIRES: `cloud` is in no list.
  void insertByVapour(std::unique_ptr<Cloud> cloud);

  // Links `cloud` in front of the first element whose score is not greater,
  // so among equal scores the later insert stands first.
  // REQUIRES: `cloud` is in no list.
  void insertByScore(std::unique_ptr<Cloud> cloud);

  // Unlinks the element at `position`, counted from 1 (any position below 1
  // means the first), and hands it out. Null, with the list unchanged, when
  // there is no such element. The record's `next` is left as it was.
  std::unique_ptr<Cloud> popAt(std::int32_t position);

  // Frees every element; the sentinels and both state numbers stay.
  void clear();

  // print() of every element, front to back.
  void printAll() const;

  // The first element, or null when the list is empty; the walk goes on with
  // Cloud::getNext() until it returns end(). Borrowed: valid until the list
  // changes.
  const Cloud* first() const { return head->getNext() == tail ? nullptr : head->getNext(); }
  const Cloud* end() const { return tail; }

  // Scores every element against `own` and rebuilds the list by descending
  // score (strategy/strategy.cpp).
  // REQUIRES: `own` is not in this list and must remain live for the call.
  void rescore(const Cloud* own);

  // Takes the best target and, if its score is above 40, steers toward it;
  // the target goes back to the front (strategy/strategy.cpp).
  void act(Connection& connection, const Cloud* own);

 private:
  Cloud* head;
  Cloud* tail;
  std::int32_t count;
  std::int32_t stateNumber;
  std::int32_t previousStateNumber;
};

}  // namespace kelvanor

#endif  // KELVANOR_WORLD_CLOUD_LIST_H_

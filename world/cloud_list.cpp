/*
 * Keeps clouds in a singly linked list between two sentinels, so inserting and removing need no
 * special case for an empty list or either end. The list owns its linked nodes: inserts release
 * the unique_ptr into it, and popAt hands one back. The order holds only while the same insert
 * function is used throughout.
 */
#include "world/cloud_list.h"

namespace kelvanor {

CloudList::CloudList()
    : head(new Cloud), tail(new Cloud), count(0), stateNumber(0), previousStateNumber(0) {
  head->setNext(tail);
}

CloudList::~CloudList() {
  // Starts at head and runs to null, so both sentinels are freed too.
  Cloud* node = head;
  while (node != nullptr) {
    Cloud* next = node->getNext();
    delete node;
    node = next;
  }
}

void CloudList::setStateNumber(std::int32_t n) {
  previousStateNumber = stateNumber;
  stateNumber = n;
}

void CloudList::insertByVapour(std::unique_ptr<Cloud> cloud) {
  Cloud* prev = head;
  Cloud* cur = head->getNext();
  // Ascending; an equal vapour stops the walk, so the newcomer goes before its equals.
  while (cur != tail && cloud->getVapour() > cur->getVapour()) {
    prev = cur;
    cur = cur->getNext();
  }
  // Must precede release(), which empties `cloud`.
  cloud->setNext(cur);
  prev->setNext(cloud.release());
  ++count;
}

void CloudList::insertByScore(std::unique_ptr<Cloud> cloud) {
  Cloud* prev = head;
  Cloud* cur = head->getNext();
  // Descending, again with the newcomer ahead of equal scores.
  while (cur != tail && cur->getScore() > cloud->getScore()) {
    prev = cur;
    cur = cur->getNext();
  }
  cloud->setNext(cur);
  prev->setNext(cloud.release());
  ++count;
}

std::unique_ptr<Cloud> CloudList::popAt(std::int32_t position) {
  Cloud* prev = head;
  Cloud* cur = head->getNext();
  // Positions count from 1, and anything lower also gives the first cloud. Past the end the result
  // is null.
  for (std::int32_t counter = 1; counter < position && cur != tail; ++counter) {
    prev = cur;
    cur = cur->getNext();
  }
  if (cur == tail) return nullptr;
  prev->setNext(cur->getNext());
  --count;
  return std::unique_ptr<Cloud>(cur);
}

void CloudList::clear() {
  Cloud* cur = head->getNext();
  while (cur != tail) {
    Cloud* next = cur->getNext();
    delete cur;
    cur = next;
  }
  count = 0;
  // Relinks the sentinels, which stay allocated, so the list can be filled again.
  head->setNext(tail);
}

void CloudList::printAll() const {
  for (const Cloud* cur = head->getNext(); cur != tail; cur = cur->getNext()) cur->print();
}

}  // namespace kelvanor

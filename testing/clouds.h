// Helpers for tests that need Cloud records and a view of a CloudList.
#ifndef KELVANOR_TESTING_CLOUDS_H_
#define KELVANOR_TESTING_CLOUDS_H_

#include <memory>
#include <string>
#include <vector>

#include "world/cloud.h"
#include "world/cloud_list.h"

namespace kelvanor {
namespace testing_support {

// A cloud parsed from a field text such as "30 40 0 0 100".
inline std::unique_ptr<Cloud> makeCloud(const std::string& fields, CloudKind kind = RAINCLOUD) {
  std::vector<char> text(fields.begin(), fields.end());
  text.push_back('\0');
  return std::make_unique<Cloud>(text.data(), kind);
}

// The elements of `list`, front to back; borrowed.
inline std::vector<const Cloud*> elementsOf(const CloudList& list) {
  std::vector<const Cloud*> elements;
  for (const Cloud* cur = list.first(); cur != nullptr && cur != list.end(); cur = cur->getNext()) {
    elements.push_back(cur);
  }
  return elements;
}

inline std::vector<float> vapoursOf(const CloudList& list) {
  std::vector<float> vapours;
  for (const Cloud* cloud : elementsOf(list)) vapours.push_back(cloud->getVapour());
  return vapours;
}

}  // namespace testing_support
}  // namespace kelvanor

#endif  // KELVANOR_TESTING_CLOUDS_H_

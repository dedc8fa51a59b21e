// Settings values of each kind, for the tests that write them into the
// settings database (nvutils::SettingsDatabase) on either backend.
#pragma once

#include <cstdint>
#include <string>

#include "nvutils/SettingsDatabase.h"

namespace testsupport {

inline nvutils::SettingValue BinaryValue(const std::string& bytes) {
  nvutils::SettingValue value;
  value.kind = nvutils::ValueKind::Binary;
  value.bytes = bytes;
  return value;
}

inline nvutils::SettingValue NumberValue(uint32_t number) {
  nvutils::SettingValue value;
  value.kind = nvutils::ValueKind::Number;
  value.number = number;
  return value;
}

inline nvutils::SettingValue TextValue(const std::string& text) {
  nvutils::SettingValue value;
  value.kind = nvutils::ValueKind::Text;
  value.bytes = text;
  return value;
}

}  // namespace testsupport

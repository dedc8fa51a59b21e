// The record file that the recording browsers write, on both platforms: each
// launch is a run of NUL-terminated "name=value" fields closed by an "end"
// field, appended as the browser starts.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The whole records of `data`, each built by `take(record, name, value)` for
// its fields in order; a record still being written at the end is left out.
template <typename Record, typename Take>
std::vector<Record> ParseLaunchRecords(const std::string& data, Take take) {
  std::vector<Record> records;
  Record current;
  std::size_t from = 0;
  while (from < data.size()) {
    const std::size_t end = data.find('\0', from);
    if (end == std::string::npos) break;
    const std::string field = data.substr(from, end - from);
    from = end + 1;
    if (field == "end") {
      records.push_back(current);
      current = Record();
      continue;
    }
    const std::size_t equals = field.find('=');
    take(current, field.substr(0, equals),
         equals == std::string::npos ? std::string() : field.substr(equals + 1));
  }
  return records;
}

}  // namespace testsupport

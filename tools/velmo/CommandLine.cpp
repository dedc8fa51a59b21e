// Reads a velmo command line into options and operands.
#include "tools/velmo/CommandLine.h"

namespace velmocli {
namespace {

const OptionSpec kHelp = {"help", 'h', false};

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  if (name == kHelp.longName) return &kHelp;
  for (const OptionSpec& spec : specs) {
    if (name == spec.longName) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
  if (name == kHelp.shortName) return &kHelp;
  for (const OptionSpec& spec : specs) {
    if (spec.shortName != 0 && name == spec.shortName) return &spec;
  }
  return nullptr;
}

bool IsNegativeNumber(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
}

// Records one option; false on a repeat.
bool Take(const OptionSpec& spec, const std::string& value, CommandLine* line, std::string* error) {
  if (&spec == &kHelp) {
    line->help = true;
    return true;
  }
  if (line->Has(spec.longName)) {
    *error = std::string("--") + spec.longName + " given twice";
    return false;
  }
  line->options.emplace_back(spec.longName, value);
  return true;
}

}  // namespace

bool CommandLine::Has(const std::string& longName) const { return Value(longName) != nullptr; }

const std::string* CommandLine::Value(const std::string& longName) const {
  for (const auto& option : options) {
    if (option.first == longName) return &option.second;
  }
  return nullptr;
}

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                      bool stopAtOperand, CommandLine* line, std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      line->operands.insert(line->operands.end(), args.begin() + i + 1, args.end());
      return true;
    }
    if (arg.size() < 2 || arg[0] != '-' || IsNegativeNumber(arg)) {
      if (stopAtOperand) {
        line->operands.insert(line->operands.end(), args.begin() + i, args.end());
        return true;
      }
      line->operands.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name =
          arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec* spec = FindLong(specs, name);
      if (spec == nullptr) {
        *error = "unknown option '--" + name + "'";
        return false;
      }
      std::string value;
      if (equals != std::string::npos) {
        if (!spec->takesValue) {
          *error = "--" + name + " takes no value";
          return false;
        }
        value = arg.substr(equals + 1);
      } else if (spec->takesValue) {
        if (i + 1 == args.size()) {
          *error = "--" + name + " needs a value";
          return false;
        }
        value = args[++i];
      }
      if (!Take(*spec, value, line, error)) return false;
      continue;
    }
    // One or more short options; one that takes a value takes the rest of
    // the word, or the next word.
    for (std::size_t j = 1; j < arg.size(); ++j) {
      const OptionSpec* spec = FindShort(specs, arg[j]);
      if (spec == nullptr) {
        *error = std::string("unknown option '-") + arg[j] + "'";
        return false;
      }
      std::string value;
      if (spec->takesValue) {
        if (j + 1 < arg.size()) {
          value = arg.substr(j + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          *error = std::string("-") + arg[j] + " needs a value";
          return false;
        }
        j = arg.size();
      }
      if (!Take(*spec, value, line, error)) return false;
    }
  }
  return true;
}

}  // namespace velmocli

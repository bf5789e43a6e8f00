// Everything the program knows of one test besides its class, in one place beside the class:
// its slot and names, the beginnings of its labels, its presets section, its panel on the
// parameter page, and its parameters: each control's key, kind, range and initial value and how
// its value reaches the field of the run configuration that the test reads. Settings
// (conversion, effective parameters, presets), --set, --list-tests and the window's panels are
// walks over these descriptors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "battery/slots.h"
#include "core/run_config.h"
#include "core/test_thread.h"

namespace zorvalin {

using TestFactory = std::unique_ptr<TESTthd> (*)(const TestEnvironment&);

struct ValidationContext;   // battery/parameter_checks.h
// A test's checks of its parameters: the errors they found (the test is disabled then).
using ParameterCheck = int (*)(ValidationContext&);

// The shortest sequence, in bits, for which a test's own rule in RunTest gives at least one
// sub-test at the run's configuration (its parameters and N); none when no length does. Only
// tests whose RunTest may append nothing have one; the run's checks hold the other rules.
using MinimumBits = std::optional<uint64_t> (*)(const RunConfig&, const std::filesystem::path& program_dir);

enum class ControlKind {
  spin,          // a number
  unit,          // a "b"/"k"/"M" choice (selection 0, 1, 2) scaling the control before it
  exponent,      // a spin button whose value v stands for 2^v
  twice,         // a spin button whose value v stands for 2*v
  text,          // a decimal text field (AMLS "Max blks")
  check,         // a check box, 0 or 1
  choice,        // a choice list, the selection index
};

// How a control's value becomes the value of its field in the run configuration.
enum class Conversion {
  none,           // a unit choice: the control before it reads it
  as_is,          // the value itself
  by_unit,        // times 1024 per step of the unit choice right after the control, saturating
                  // at 4,294,967,295
  megabits,       // a count of Mbits as bits, saturating like a unit choice
  power_of_two,   // 2^v
  twice,          // 2 v
  decimal_text,   // the control's text read as an unsigned decimal (leading digits, saturating)
};

// A whole-number field of the run configuration: Group is the test's parameter structure in
// RunConfig, Member the field in it.
struct ConfigField {
  int64_t (*get)(const RunConfig&) = nullptr;
  void (*set)(RunConfig&, int64_t) = nullptr;
  explicit operator bool() const { return get != nullptr; }
};

template <auto Group, auto Member>
constexpr ConfigField field() {
  return {[](const RunConfig& c) { return static_cast<int64_t>((c.*Group).*Member); },
          [](RunConfig& c, int64_t v) {
            auto& target = (c.*Group).*Member;
            target = static_cast<std::remove_reference_t<decltype(target)>>(v);
          }};
}

// Where a control's value goes, and the name under which summaries and shard files report the
// field ("rmin_bits" where the unit has been applied); a unit choice has none.
struct Binding {
  ConfigField field;
  Conversion conversion = Conversion::none;
  const char* reported_as = nullptr;   // nullptr: the control's key
};

struct ControlSpec {
  const char* label;
  const char* key;
  ControlKind kind;
  int min;
  int max;
  int initial;
  Binding binding;
  const char* tooltip = nullptr;
  const char* initial_text = nullptr;   // shown at start when it differs from "%d" of initial
  const char* choices = nullptr;        // a choice list's items, "|" between them
};

struct TestDescriptor {
  int slot = 0;
  const char* name = nullptr;         // display name, used in messages, tables and the report
  const char* class_name = nullptr;   // the class's short upper-case name ("PERM"), a name users give
  const char* enable_key = nullptr;   // nullptr for BDAY, GCD and SOB, which have no enable box
  const char* section = nullptr;      // presets section; nullptr for tests without parameters
  TestFactory factory = nullptr;      // nullptr while the test class is not part of this build
  // The beginnings of its sub-tests' labels in the report ("Runs up|Runs dn"), "|"-separated.
  const char* label_stems = nullptr;
  const char* detects = nullptr;           // one line: what a failure of the test points to
  MinimumBits minimum_bits = nullptr;      // its own length rule, if it has one
  // The designed minimum of observations below which a sub-test is left out or gives the short
  // marker, so that its p-values stay uniform at any N (one line), if the test has one.
  const char* sub_test_minimum = nullptr;
  // Its panel on the parameter page: the enable box's text (nullptr: no panel) and tooltip.
  const char* panel_label = nullptr;
  const char* panel_tooltip = nullptr;
  std::span<const ControlSpec> controls = {};
  // The controls' places on the panel when they stand in more than one group or in another
  // order than `controls`: keys in screen order, "|" between groups; nullptr: as listed.
  const char* panel_layout = nullptr;
  // Its checks before construction: of its parameters, then of the length n against them and N.
  ParameterCheck check_parameters = nullptr;
  ParameterCheck check_length = nullptr;
};

// Tooltips that several tests' controls share.
inline constexpr const char* kBlockBits = "Block size [bits].";
inline constexpr const char* kWalkLength = "Walk length.";

template <typename Test>
std::unique_ptr<TESTthd> make_test(const TestEnvironment& env) {
  return std::make_unique<Test>(env);
}

}  // namespace zorvalin

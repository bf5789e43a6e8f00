/*
 * Turns a run, its result tables and an optional assessment into one JSON document. For a finished
 * run, summary_run_of reduces the StartRequest to a SummaryRun; summary_json then assembles the
 * document from run_object, subtest_object and verdict_object. Keys keep the order in which they
 * are inserted, because the ordered nlohmann type is used. A missing figure of a sub-test or panel
 * row becomes null, with the reason under the same field name in a markers object beside it.
 */
#include "outputs/json_summary.h"

#include <nlohmann/json.hpp>

#include "battery/battery_table.h"
#include "outputs/skipped_json.h"
#include "core/version.h"
#include "sources/bit_file_reader.h"
#include "sources/bit_selection.h"
#include "sources/generator_library.h"

namespace zorvalin::outputs {
namespace {

using json = nlohmann::ordered_json;

// The order of the tests decides: standard input first, then a generator library, and only then
// does a * or ? in the path turn a file into a file series.
const char* source_kind(const std::string& source) {
  if (source == kStandardInputPath) return "standard input";
  if (is_generator_path(source)) return "generator library";
  return source.find_first_of("*?") == std::string::npos ? "file" : "file series";
}

// A figure of the summary: the number, or null with the reason in `markers`.
void put(json& object, json& markers, const char* field, double value, const char* why_missing) {
  // A non-null reason wins over the value, which is then not written at all. The field itself is
  // present either way, so readers can rely on the key.
  if (why_missing) {
    object[field] = nullptr;
    markers[field] = why_missing;
  } else {
    object[field] = value;
  }
}

// The reason a p-value is missing: the "fail" marker (-1), or `otherwise` for other negatives.
const char* missing(double p, const char* otherwise) {
  if (p >= 0) return nullptr;
  // The exact comparison works because -1 is stored as a marker and is not the result of a
  // calculation.
  return p == -1 ? "fail" : otherwise;
}

json run_object(const SummaryInput& in) {
  const SummaryRun& run = in.run;
  json tests = json::array();
  for (const TestRecord& test : run.tests) {
    json parameters = json::object();
    for (const auto& [name, value] : test.parameters) parameters[name] = value;
    tests.push_back({{"name", test.name}, {"slot", test.slot}, {"parameters", parameters}});
  }
  const bool generator = is_generator_path(run.source);
  // For bit_order the first match counts: a generator comes before an active selection, and
  // msb_first is looked at only when neither applies.
  json object = {{"source", run.source == kStandardInputPath ? kStandardInputName : run.source},
          {"source_kind", source_kind(run.source)},
          {"sequence_length", run.sequence_length},
          {"sequences_requested", run.requested},
          {"sequences_tested", run.tested},
          {"stopped", run.stopped},
          {"bit_order", generator                ? "generator words"
                        : run.selection.active() ? "little-endian words"
                        : run.msb_first          ? "msb"
                                                 : "lsb"},
          {"started", in.started},
          {"ended", in.ended},
          {"tests", tests}};
  // The objects for selection, skipped tests and a partial merge are added only when they apply;
  // their absence means there was none.
  if (run.selection.active())
    object["selection"] = {{"word_bits", run.selection.word_bits},
                           {"drop", run.selection.drop},
                           {"keep", run.selection.keep},
                           {"text", selection_text(run.selection)}};
  if (!run.skipped.empty()) object["skipped"] = skipped_tests_json(run.skipped);
  if (run.partial) {
    // Within this block the array hides the function missing() of the same name. Its ranges
    // include both ends.
    json missing = json::array();
    for (const auto& [first, last] : run.partial->missing) missing.push_back({{"first", first}, {"last", last}});
    object["partial"] = {{"missing", missing}, {"note", run.partial->text}};
  }
  return object;
}

json subtest_object(const FinalValues::Subtest& s) {
  json object = {{"label", s.label}, {"count", s.valid}, {"fail_marker", s.fail_marker}};
  json markers = json::object();
  // This reason takes precedence over the sign of the value, so with one valid p-value KS and AD
  // are null whatever they hold. The minimum and maximum need just one value and are still given
  // then.
  const char* too_few = s.valid < 2 ? "fewer than 2 valid p-values" : nullptr;
  // With 2 or more values a KS or AD of -1 is an underflowed tail: the fail marker.
  put(object, markers, "ks", s.ks, too_few ? too_few : missing(s.ks, "fail"));
  put(object, markers, "ad", s.ad, too_few ? too_few : missing(s.ad, "fail"));
  put(object, markers, "bino", s.bino, missing(s.bino, "cannot be computed"));
  const char* none = s.valid == 0 ? "no valid p-value" : nullptr;
  put(object, markers, "pv_min", s.pv_min, none);
  put(object, markers, "pv_max", s.pv_max, none);
  if (!markers.empty()) object["markers"] = markers;
  return object;
}

// A p-value, or null for the fail marker (-1).
json pvalue_or_null(double p) { return p >= 0 ? json(p) : json(nullptr); }

// Writes the assessment as it stands, without judging anything again. When nothing was judged, the
// result is "none" and the worst sub-test, its measure and its p-value are null.
json verdict_object(const Assessment& a, bool sets_exit_status) {
  const Verdict& v = a.worst;
  json subtests = json::array();
  for (const OutsideSubtest& o : a.outside)
    subtests.push_back({{"label", o.subtest->label},
                        {"pvalue", pvalue_or_null(o.value)},
                        {"fail_marker", o.value < 0},
                        {"failed", o.failed}});
  json panel = json::array();
  for (const OutsidePanelValue& p : a.panel_outside)
    panel.push_back({{"statistic", p.statistic}, {"column", p.column}, {"pvalue", p.value}, {"failed", p.failed}});
  // Both branches of these conditionals are wrapped in json because a conditional expression needs
  // a common type, which a string and nullptr do not give.
  return {{"threshold", a.thresholds.fail},
          {"result", !v.judged ? "none" : v.failed ? "fail" : "pass"},
          {"worst", v.judged ? json(v.subject) : json(nullptr)},
          {"measure", v.judged ? json(v.measure) : json(nullptr)},
          {"pvalue", v.judged ? pvalue_or_null(v.pvalue) : json(nullptr)},
          {"grade", grade_name(a.grade)},
          {"suspicious_below", a.thresholds.suspicious},
          {"sets_exit_status", sets_exit_status},
          {"subtests_judged", a.judged},
          {"subtests_failed", a.failed},
          {"subtests_suspicious", a.suspicious},
          {"outside", subtests},
          {"panel_outside", panel},
          {"panel_missing", a.panel_missing.empty() ? json(nullptr) : json(a.panel_missing)}};
}

}  // namespace

// The returned list fills SummaryRun by position, so it must follow the order of the struct's
// fields. The nullopt stands for the partial merge, which a run of its own does not have.
SummaryRun summary_run_of(const StartRequest& run) {
  const RunConfig& config = run.config_used;
  // With 40 earlier sequences and 60 asked for now, 100 are reported as requested.
  const int requested = run.earlier_sequences() + run.run.count;   // a resumed run's earlier ones included
  return {config.input_path, config.seq_length, requested, run.sequences_tested, run.stopped, config.msb_first,
          test_records(config, run.tests_run), std::nullopt, run.skipped, config.selection};
}

std::string summary_json(const SummaryInput& in) {
  json subtests = json::array();
  for (const FinalValues::Subtest& s : in.tables->finals.subtests) subtests.push_back(subtest_object(s));
  json panel = json::array();
  for (const FinalValues::PanelRow& row : in.tables->finals.panel) {
    json object = {{"statistic", row.name}};
    json markers = json::object();
    // In the panel any negative value is reported as "err", unlike the sub-tests, where -1 means
    // "fail".
    put(object, markers, "ks", row.ks, row.ks < 0 ? "err" : nullptr);
    put(object, markers, "ad", row.ad, row.ad < 0 ? "err" : nullptr);
    if (!markers.empty()) object["markers"] = markers;
    panel.push_back(object);
  }
  json document = {{"format", kSummaryFormat},
                   {"program", kProgramName},
                   {"version", kProgramVersion},
                   {"run", run_object(in)},
                   {"subtests", subtests},
                   {"panel", panel}};
  // The assessment may be null and then gives no verdict object. The flag passed along tells
  // whether a --fail-below value was given, not whether the run failed.
  if (in.assessment) document["verdict"] = verdict_object(*in.assessment, in.fail_below.has_value());
  if (!in.views.empty()) {
    json views = json::array();
    for (const SummaryView& v : in.views) {
      json view = {{"view", v.name},
                   {"take", v.take},
                   {"grade", v.grade.empty() ? json(nullptr) : json(v.grade)},
                   {"summary", v.summary.empty() ? json(nullptr) : json(v.summary)}};
      // The reason is added as a key only when there is one, while grade and summary are present
      // in each view and null when empty.
      if (!v.not_tested.empty()) view["not_tested"] = v.not_tested;
      views.push_back(view);
    }
    document["views"] = views;
  }
  // Invalid UTF-8 in a name (a source path in another encoding) is replaced by U+FFFD rather
  // than refused: the summary is written whatever the names hold.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace zorvalin::outputs
